// Executable names as Linux and stored settings spell them.
#include <gtest/gtest.h>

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

}  // namespace
