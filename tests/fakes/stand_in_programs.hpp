#pragma once
// Scripts that stand in for the desktop's programs (zenity, kdialog, xdg-open), in a folder that
// is made the only one on PATH for the scope, so the real programs are never found.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/env_guard.hpp"

namespace zintu::test {

// `text` as one word for sh, whatever bytes it holds (newlines included).
inline std::string sh_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

class StandInPrograms {
public:
    explicit StandInPrograms(const std::filesystem::path& dir) : dir_(dir), bin_(dir / "bin") {
        std::filesystem::create_directories(bin_);
        env_.set("PATH", bin_.string());
    }

    const std::filesystem::path& bin() const { return bin_; }

    // A program that records its arguments (one a line) in `<dir>/<name>.args`, then runs `body`.
    void script(const std::string& name, const std::string& body) {
        const std::filesystem::path p = bin_ / name;
        std::ofstream(p) << "#!/bin/sh\n"
                         << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << sh_quote((dir_ / (name + ".args")).string())
                         << "\n"
                         << body << "\n";
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    }

    std::vector<std::string> args_of(const std::string& name) const {
        std::ifstream in(dir_ / (name + ".args"));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // A zenity running `body` with the separator it was given in $sep (its own default "|"
    // otherwise).
    void zenity(const std::string& body) {
        script("zenity", "sep='|'\nfor a in \"$@\"; do case \"$a\" in --separator=*) sep=\"${a#--separator=}\";; esac; done\n" +
                             body);
    }

    // A zenity that answers with `files` as the real one prints them: joined by its separator and
    // ended by one newline.
    void zenity_answering(const std::vector<std::string>& files) {
        std::string body;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (i > 0) body += "printf '%s' \"$sep\"\n";
            body += "printf '%s' " + sh_quote(files[i]) + "\n";
        }
        zenity(body + "printf '\\n'");
    }

    // A kdialog that answers with `files`, each on a line of its own.
    void kdialog_answering(const std::vector<std::string>& files) {
        std::string body;
        for (const auto& f : files) body += "printf '%s\\n' " + sh_quote(f) + "\n";
        script("kdialog", body);
    }

private:
    std::filesystem::path dir_;
    std::filesystem::path bin_;
    EnvGuard env_;
};

}  // namespace zintu::test
