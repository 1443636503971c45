/*
 * Turns arbitrary bytes into valid UTF-8: repair_utf8 keeps each well-formed sequence and replaces
 * each bad byte, while latin1_to_utf8 re-encodes every input byte as its own code point.
 */
#pragma once
// Text from outside (window properties, process names) made into valid UTF-8.
#include <string>
#include <string_view>

namespace zintu::capture {

// Every byte that does not start a well-formed sequence becomes U+FFFD.
inline std::string repair_utf8(std::string_view in) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        size_t len = 0;
        char32_t min = 0;
        // Lead bytes 0xC0, 0xC1, those above 0xF4, and lone continuation bytes keep len 0, so they
        // fail below.
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, min = 0x10000;
        bool ok = len > 0 && i + len <= in.size();
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(in[i + k]);
            ok = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Rejects overlong forms (lead 0xE0 then 0x80 0x80 gives 0, below min 0x800), values past
        // U+10FFFF and surrogates.
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            out.append(kReplacement);
            // Only one byte is skipped, so a valid sequence that starts inside a broken one is
            // still kept.
            ++i;
        }
    }
    return out;
}

// X11's STRING type is ISO 8859-1.
inline std::string latin1_to_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (unsigned char c : in) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // Bytes 0x80 to 0xFF need two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace zintu::capture
