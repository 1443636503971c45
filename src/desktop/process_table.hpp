#pragma once
// The running processes: id, executable name and parent id.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace zintu::desktop {

struct ProcessInfo {
    uint32_t pid = 0;
    std::string exe_name;           // basename of the executable, else the kernel's short name
    std::optional<uint32_t> parent; // none for the roots of the tree
    // The names ps and top show where they differ from exe_name: the kernel's short name
    // and the base name of the first argument (a link such as paplay -> pacat).
    std::vector<std::string> other_names{};
    bool operator==(const ProcessInfo&) const = default;
};

// Whether the user's `name` names this process (see program_named).
bool process_named(const ProcessInfo& process, std::string_view name);

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // Reads the table afresh; on failure the previous list stays.
    virtual Result<void> refresh() = 0;
    // The list of the last successful refresh, in a stable order (ascending pid for /proc).
    virtual const std::vector<ProcessInfo>& processes() const = 0;
    // Whether a process with this id runs now (a zombie does not count).
    virtual bool alive(uint32_t pid) const = 0;
    // The executable name of one process read now; none when it cannot be read.
    virtual std::optional<std::string> exe_name(uint32_t pid) const = 0;
};

// The table read from a procfs mount (normally "/proc").
class ProcProcessTable final : public ProcessTable {
public:
    explicit ProcProcessTable(std::filesystem::path root = "/proc");
    Result<void> refresh() override;
    const std::vector<ProcessInfo>& processes() const override { return list_; }
    bool alive(uint32_t pid) const override;
    std::optional<std::string> exe_name(uint32_t pid) const override;

    // One process read now; none when it is gone, has ended (a zombie) or is unreadable.
    std::optional<ProcessInfo> read_one(uint32_t pid) const;

private:
    std::filesystem::path root_;
    std::vector<ProcessInfo> list_;
};

// A fresh snapshot from /proc (what a one-off lookup needs).
Result<std::vector<ProcessInfo>> snapshot_processes();

}  // namespace zintu::desktop
