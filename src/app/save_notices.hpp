#pragma once
// Which failed saves reach the status line: each kind once, until a save of that kind works
// again, so a slider dragged on a full disk does not flood it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zintu::app {

enum class SaveKind : std::uint8_t { Settings = 0, PresetEdit = 1 };

class SaveNotices {
public:
    // The text to show for the outcome of a save (`failure` none: written; else the logged
    // text): the failure's text the first time since that kind last worked, else none.
    std::optional<std::string> note(SaveKind kind, const std::optional<std::string>& failure) {
        bool& failing = failing_[static_cast<std::size_t>(kind)];
        const bool first = failure && !failing;
        failing = failure.has_value();
        return first ? failure : std::nullopt;
    }

private:
    std::array<bool, 2> failing_{};
};

}  // namespace zintu::app
