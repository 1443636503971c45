#pragma once
// Failed saves on the status line: every failure is said, so a save that keeps failing stays
// said for as long as the user keeps changing things; the first save of that kind that works
// again takes its notice away.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace zintu::app {

enum class SaveKind : std::uint8_t { Settings = 0, PresetEdit = 1 };

class SaveNotices {
public:
    struct Outcome {
        std::optional<std::string> show;       // a failure to say now
        std::optional<std::string> withdrawn;  // the notice a save that worked again takes away
    };

    // The outcome of a save of `kind`: `failure` none when written, else its status text.
    Outcome note(SaveKind kind, const std::optional<std::string>& failure) {
        std::optional<std::string>& last = last_[static_cast<std::size_t>(kind)];
        if (failure) {
            last = failure;
            return {failure, std::nullopt};
        }
        return {std::nullopt, std::exchange(last, std::nullopt)};
    }

private:
    std::array<std::optional<std::string>, 2> last_{};
};

}  // namespace zintu::app
