/*
 * Decodes, encodes and repairs UTF-8 one sequence at a time. decode_at yields a code point with
 * its byte length, or U+FFFD of length 1. decode_standard_at widens that failure to the maximal
 * subpart, so one broken sequence gives one replacement; replace_ill_formed walks the text with
 * it. repair walks with decode_at instead, so it gives one replacement per bad byte. append
 * encodes a code point back and is shared by all three writers; from_latin1 also uses it, since
 * each Latin-1 byte equals its code point.
 */
#include "util/utf8.hpp"

namespace zintu::utf8 {

Decoded decode_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A stray continuation byte or one of F8..FF.
        return {kReplacement, 1};
    }
    if (i + len > s.size()) return {kReplacement, 1};
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {kReplacement, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    // `min` rejects overlong forms: C0 80 decodes to 0, below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kReplacement, 1};
    return {cp, len};
}

Decoded decode_standard_at(std::string_view s, std::size_t i) {
    const Decoded d = decode_at(s, i);
    // Only failures are reworked; a real U+FFFD is three bytes long, so length 1 always means a
    // failure.
    if (!(d.len == 1 && d.cp == kReplacement)) return d;
    // The bytes allowed after each lead byte (Unicode's table of well-formed sequences): the
    // second byte's range depends on the lead, the others are 80..BF.
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // A lead byte absent from the table leaves len at 0, so the loop below does not run and the
    // replacement is one byte long.
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
    else if (b0 == 0xE0) len = 3, lo = 0xA0;
    else if (b0 == 0xED) len = 3, hi = 0x9F;
    else if (b0 >= 0xE1 && b0 <= 0xEF) len = 3;
    else if (b0 == 0xF0) len = 4, lo = 0x90;
    else if (b0 == 0xF4) len = 4, hi = 0x8F;
    else if (b0 >= 0xF1 && b0 <= 0xF3) len = 4;
    std::size_t n = 1;
    // "\xE2\x82A": 82 lies in 80..BF, but 'A' stops the loop at n = 2, so two bytes become one
    // U+FFFD and 'A' is decoded next.
    for (; n < len && i + n < s.size(); ++n) {
        const auto b = static_cast<unsigned char>(s[i + n]);
        // E0 9F fails at n = 1 because 9F is below A0, so only E0 is replaced, and 9F is handled
        // next on its own.
        if (b < (n == 1 ? lo : 0x80) || b > (n == 1 ? hi : 0xBF)) break;
    }
    return {kReplacement, n};
}

std::string replace_ill_formed(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const Decoded d = decode_standard_at(in, i);
        append(out, d.cp);
        i += d.len;
    }
    return out;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string repair(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const Decoded d = decode_at(in, i);
        // A well-formed U+FFFD in the input is three bytes long, so len 1 means a bad byte.
        if (d.len == 1 && d.cp == kReplacement) append(out, kReplacement);
        else out.append(in.substr(i, d.len));
        i += d.len;
    }
    return out;
}

std::string from_latin1(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    // Each byte value is its code point: 0xE9 gives C3 A9.
    for (unsigned char c : in) append(out, c);
    return out;
}

}  // namespace zintu::utf8
