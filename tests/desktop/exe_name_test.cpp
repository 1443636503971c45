// Executable names as Linux and stored settings spell them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/exe_name.hpp"

using namespace zintu::desktop;

namespace {

TEST(ExeNames, MatchIgnoringAsciiCaseAndOneExeSuffix) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Spotify.exe", "spotify", true},  {"spotify", "SPOTIFY.EXE", true}, {"Spotify.exe", "spotify.exe", true},
        {"pacat", "pacat", true},          {"spotify.exe.exe", "spotify", false},
        {"spotify.exe.exe", "Spotify.exe", false},  // only one suffix is dropped
        {"spotif", "spotify", false},      {"", ".exe", true},               {"Élan", "élan", false},
        {"exe", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(exe_names_match(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// A program is named by its executable file's name or by one of the names ps shows for it,
// each with the rule above.
TEST(ExeNames, AProgramIsNamedByAnyOfItsNames) {
    const std::vector<std::string> paplay = {"paplay"};
    const std::vector<std::string> none;
    struct Case {
        const char* exe;
        const std::vector<std::string>* others;
        const char* wanted;
        bool named;
    } cases[] = {
        {"pacat", &paplay, "paplay", true},      {"pacat", &paplay, "PAPLAY.exe", true},
        {"pacat", &paplay, "pacat", true},       {"pacat", &paplay, "Pacat.EXE", true},
        {"pacat", &paplay, "parec", false},      {"pacat", &paplay, "paplay.exe.exe", false},
        {"pacat", &none, "paplay", false},       {"pacat", &paplay, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(program_named(c.exe, *c.others, c.wanted), c.named) << c.exe << " / " << c.wanted;
}

}  // namespace
