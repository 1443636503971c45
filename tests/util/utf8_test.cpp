#include <gtest/gtest.h>

#include <string>

#include "util/unicode.hpp"
#include "util/utf8.hpp"

using namespace zintu;

namespace {
const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD
}

TEST(Utf8, RepairReplacesOnlyTheBadBytes) {
    struct Case { std::string in, out; } cases[] = {
        {"", ""},
        {"añ€😀", "añ€😀"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},           // a real U+FFFD stays one
        {"a\xff" "b", "a" + kBad + "b"},
        {"\xc3", kBad},                               // cut short at the end
        {"\xc3" "a", kBad + "a"},                     // lead without continuation
        {"\x80\xbf", kBad + kBad},                    // stray continuations
        {"\xc0\xaf", kBad + kBad},                    // overlong '/'
        {"\xe0\x80\xaf", kBad + kBad + kBad},         // overlong three-byte
        {"\xed\xa0\x80", kBad + kBad + kBad},         // surrogate
        {"\xf4\x90\x80\x80", kBad + kBad + kBad + kBad},  // above U+10FFFF
        {"\xf5\x80\x80\x80", kBad + kBad + kBad + kBad},
        {"caf\xe9", "caf" + kBad},
    };
    for (const auto& c : cases) {
        const std::string got = utf8::repair(c.in);
        EXPECT_EQ(got, c.out) << c.in;
        EXPECT_TRUE(unicode::valid_utf8(got)) << c.in;
    }
}

TEST(Utf8, EachMaximalSubpartOfABrokenSequenceIsOneReplacement) {
    struct Case { std::string in, out; } cases[] = {
        {"añ€😀", "añ€😀"},
        {"\xEF\xBF\xBD", kBad},                       // a real U+FFFD stays one
        {"mal\xc3(x", "mal" + kBad + "(x"},            // the character after the lead is kept
        {"\xe2\x82", kBad},                            // a cut "€" is one subpart
        {"\xe2\x82x", kBad + "x"},
        {"\xf0\x9f\x8e", kBad},                        // a cut emoji
        {"\xf0\x9f\x8e\xf0\x9f\x8e\x89", kBad + "🎉"},
        {"\x80\xbf", kBad + kBad},                      // stray continuations
        {"\xc0\xaf", kBad + kBad},                      // C0 starts nothing
        {"\xe0\x80\xaf", kBad + kBad + kBad},          // E0 takes no 80..9F
        {"\xed\xa0\x80", kBad + kBad + kBad},          // a surrogate: ED takes no A0..BF
        {"\xf4\x90\x80\x80", kBad + kBad + kBad + kBad},  // above U+10FFFF
        {"\xff" "a", kBad + "a"},
    };
    for (const auto& c : cases) {
        const std::string got = utf8::replace_ill_formed(c.in);
        EXPECT_EQ(got, c.out) << c.in;
        EXPECT_TRUE(unicode::valid_utf8(got)) << c.in;
    }
}

TEST(Utf8, DecodeAndAppendRoundTrip) {
    for (char32_t cp : {U'\0', U'a', U'\u00e9', U'\u07ff', U'\u0800', U'\uffff', U'\U00010000', U'\U0010ffff'}) {
        std::string s;
        utf8::append(s, cp);
        const auto d = utf8::decode_at(s, 0);
        EXPECT_EQ(d.cp, cp);
        EXPECT_EQ(d.len, s.size());
    }
    const std::string mixed = "x\xff";
    EXPECT_EQ(utf8::decode_at(mixed, 1).cp, utf8::kReplacement);
    EXPECT_EQ(utf8::decode_at(mixed, 1).len, 1u);
}

TEST(Utf8, Latin1BecomesUtf8) {
    EXPECT_EQ(utf8::from_latin1("caf\xe9"), "caf\u00e9");
    EXPECT_EQ(utf8::from_latin1("\x80\xff"), "\u0080\u00ff");
    EXPECT_EQ(utf8::from_latin1("plain"), "plain");
}
