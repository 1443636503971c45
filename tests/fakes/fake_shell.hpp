/*
 * FakeShellState is shared through a shared_ptr, so the test queues answers and reads the recorded
 * calls while FakeShell serves the code under test. Each call is recorded with its dialog and
 * parent before an answer is taken, so even a cancelled dialog shows up in opens or saves. Answers
 * are popped from the front, one per call.
 */
#pragma once
// In-memory desktop shell: records each dialog and folder request and gives scripted answers.
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace zintu::fakes {

struct FakeShellState {
    struct OpenCall {
        platform::OpenFilesDialog dialog;
        std::optional<std::uint64_t> parent;
    };
    struct SaveCall {
        platform::SaveFileDialog dialog;
        std::optional<std::uint64_t> parent;
    };
    std::vector<OpenCall> opens;
    std::vector<SaveCall> saves;
    std::vector<std::filesystem::path> folders;

    // Answers, used in order; none left is a cancel.
    std::deque<std::vector<std::filesystem::path>> open_answers;
    std::deque<std::optional<std::filesystem::path>> save_answers;
    // The failure open_folder reports; none: success.
    std::optional<std::string> folder_error;
};

class FakeShell final : public platform::Shell {
public:
    explicit FakeShell(std::shared_ptr<FakeShellState> state) : state_(std::move(state)) {}

    std::vector<std::filesystem::path> open_files(const platform::OpenFilesDialog& dialog,
                                                  std::optional<std::uint64_t> parent) override {
        state_->opens.push_back({dialog, parent});
        // An empty queue gives no files, which looks the same as a scripted empty answer.
        if (state_->open_answers.empty()) return {};
        auto answer = std::move(state_->open_answers.front());
        state_->open_answers.pop_front();
        return answer;
    }

    std::optional<std::filesystem::path> save_file(const platform::SaveFileDialog& dialog,
                                                   std::optional<std::uint64_t> parent) override {
        state_->saves.push_back({dialog, parent});
        // A queued nullopt is a cancel too, and it still uses up one answer.
        if (state_->save_answers.empty()) return std::nullopt;
        auto answer = std::move(state_->save_answers.front());
        state_->save_answers.pop_front();
        return answer;
    }

    Result<void> open_folder(const std::filesystem::path& folder) override {
        state_->folders.push_back(folder);
        // The error stays set, so every later call fails as well until the test clears it. The
        // folder is recorded either way.
        if (state_->folder_error) return fail(*state_->folder_error);
        return {};
    }

private:
    std::shared_ptr<FakeShellState> state_;
};

}  // namespace zintu::fakes
