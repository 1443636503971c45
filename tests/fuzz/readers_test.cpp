// Mutation fuzzing of the two readers of outside TOML: preset files and the settings file.
// Deterministic (fixed seed), bounded, and seeded with the program's own files plus the
// corpus folder; the mutations include repeating a piece thousands of times, the shape that
// once overflowed the parser's stack. ZINTU_FUZZ_ITERATIONS sets the count per reader.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/read.hpp"
#include "config/store.hpp"
#include "preset/preset.hpp"
#include "preset/preset_file.hpp"
#include "util/log.hpp"
#include "util/xorshift.hpp"

namespace zintu {
namespace {

std::vector<std::string> corpus_files(const char* folder) {
    std::vector<std::string> out;
    const auto dir = std::filesystem::path(ZINTU_FUZZ_CORPUS) / folder;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        out.push_back(ss.str());
    }
    return out;
}

std::size_t iterations() {
    const char* v = std::getenv("ZINTU_FUZZ_ITERATIONS");
    if (v && *v) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(v, &end, 10);
        if (end && *end == '\0' && n > 0) return static_cast<std::size_t>(std::min<unsigned long long>(n, 100000000ULL));
    }
    return 20000;
}

class Mutator {
public:
    explicit Mutator(std::vector<std::string> seeds) : seeds_(std::move(seeds)) {}

    std::string next() {
        std::string s = seeds_[pick(seeds_.size())];
        const int rounds = 1 + static_cast<int>(pick(4));
        for (int r = 0; r < rounds; ++r) mutate(s);
        return s;
    }

private:
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : xorshift32(state_) % n; }

    void mutate(std::string& s) {
        static const char* kTokens[] = {"[",  "]",   "[[", "]]", ".",    "=",  "\"", "'",   "\"\"\"", "'''",
                                        "{",  "}",   ",",  "\n", "#",    "a.", "\\", "nan", "inf",    "1e400",
                                        "-0", "0x1", "\xff", "\xc3", "\r\n", " ",  "\t", "[a]", "a = 1", "\\u00"};
        const std::size_t at = pick(s.size() + 1);
        switch (pick(7)) {
            case 0:  // flip a bit
                if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
                break;
            case 1:  // insert a token
                s.insert(at, kTokens[pick(std::size(kTokens))]);
                break;
            case 2: {  // delete a run
                const std::size_t len = std::min(s.size() - std::min(at, s.size()), 1 + pick(16));
                s.erase(std::min(at, s.size()), len);
                break;
            }
            case 3: {  // repeat a short piece many times: deep keys, long arrays, nested tables
                if (s.empty()) break;
                const std::size_t from = pick(s.size());
                const std::string piece = s.substr(from, 1 + pick(4));
                const std::size_t times = 1 + pick(pick(2) ? 40 : 40000);
                std::string rep;
                rep.reserve(piece.size() * times);
                for (std::size_t i = 0; i < times && rep.size() < 70000; ++i) rep += piece;
                s.insert(from, rep);
                break;
            }
            case 4: {  // splice in part of another seed
                const std::string& other = seeds_[pick(seeds_.size())];
                if (other.empty()) break;
                const std::size_t from = pick(other.size());
                s.insert(at, other.substr(from, 1 + pick(64)));
                break;
            }
            case 5:  // a random byte
                s.insert(at, 1, static_cast<char>(pick(256)));
                break;
            default:  // cut the tail
                s.resize(at);
                break;
        }
    }

    std::vector<std::string> seeds_;
    std::uint32_t state_ = 0x9e3779b9u;
};

// The readers must answer every input with a value or an error; a crash ends the test
// program, and ASan/UBSan builds (scripts/test --sanitize) catch the quieter faults.
void fuzz(std::vector<std::string> seeds, const std::function<void(const std::string&)>& read) {
    log::init();  // reader warnings go to the usual sink, off by level below
    spdlog::set_level(spdlog::level::off);
    Mutator m(std::move(seeds));
    const std::size_t n = iterations();
    for (std::size_t i = 0; i < n; ++i) read(m.next());
}

TEST(Fuzz, PresetReader) {
    std::vector<std::string> seeds = corpus_files("preset");
    for (VisualMode mode : kAllVisualModes)
        seeds.push_back(preset_file_text(builtin_preset(mode, VisualCfg::mode_defaults(mode))));
    std::size_t ok = 0;
    fuzz(std::move(seeds), [&](const std::string& text) { ok += parse_preset(text).has_value(); });
    EXPECT_GT(ok, 0u) << "the mutations should leave some files readable";
}

TEST(Fuzz, SettingsReader) {
    std::vector<std::string> seeds = corpus_files("config");
    seeds.push_back(config_text(Config{}));
    std::size_t ok = 0;
    fuzz(std::move(seeds), [&](const std::string& text) { ok += parse_config_text(text, "config.toml").has_value(); });
    EXPECT_GT(ok, 0u) << "the mutations should leave some files readable";
}

}  // namespace
}  // namespace zintu
