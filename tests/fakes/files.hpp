#pragma once
// Whole files as text for the tests: read as they are on disk, written with their folders.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace zintu::test {

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file with `text`, creating its folders first.
inline void write_file(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Everything under `root`, by path relative to it: a file's bytes, "<carpeta>" for a folder,
// "<enlace> TARGET" for a link (never followed) and "<especial>" for a FIFO or a device (never
// opened).
inline std::map<std::string, std::string> folder_contents(const std::filesystem::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string rel = e.path().lexically_relative(root).string();
        if (e.is_symlink())
            out[rel] = "<enlace> " + std::filesystem::read_symlink(e.path()).string();
        else if (e.is_directory())
            out[rel] = "<carpeta>";
        else if (!e.is_regular_file())
            out[rel] = "<especial>";
        else
            out[rel] = read_file(e.path());
    }
    return out;
}

}  // namespace zintu::test
