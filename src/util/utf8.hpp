#pragma once
// Byte-level UTF-8: decoding with replacement, encoding, and making outside text valid.
#include <cstddef>
#include <string>
#include <string_view>

namespace zintu::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t cp;
    std::size_t len;  // bytes of the sequence; 1 for a byte that starts no well-formed sequence
};

// The code point at s[i] (i < s.size()); a byte that does not start a well-formed
// sequence decodes as U+FFFD of length 1.
Decoded decode_at(std::string_view s, std::size_t i);

// As decode_at, but an ill-formed sequence decodes as one U+FFFD as long as its maximal
// subpart (the lead byte and the continuation bytes that could still follow it), as standard
// decoders do: "\xE2\x82" is one replacement, and the valid character after a broken lead
// byte is kept.
Decoded decode_standard_at(std::string_view s, std::size_t i);

// Each maximal subpart of an ill-formed sequence becomes one U+FFFD; the rest is kept.
std::string replace_ill_formed(std::string_view in);

// Appends the UTF-8 form of a valid code point.
void append(std::string& out, char32_t cp);

// Every byte that does not start a well-formed sequence becomes U+FFFD; the rest is kept.
std::string repair(std::string_view in);

// ISO 8859-1 text (X11's STRING type) as UTF-8.
std::string from_latin1(std::string_view in);

}  // namespace zintu::utf8
