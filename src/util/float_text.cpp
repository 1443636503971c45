/*
 * Writes floats and doubles without an exponent: std::to_chars gives the shortest scientific
 * digits that read back exactly, and positional shifts the decimal point by the exponent. Doubles
 * beyond the float range narrow to FLT_MAX or infinity by round-to-nearest.
 */
#include "util/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zintu {
namespace {

// Expands to_chars' shortest scientific form "d.ddde±x" into positional notation.
std::string positional(const char* begin, const char* end) {
    std::string s(begin, end);
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.erase(0, 1);
    }
    auto epos = s.find('e');
    std::string mant = s.substr(0, epos);
    // For "-1.25e-03" the sign is already stripped, the mantissa is "1.25", exp -3, digits "125"
    // and point -2, giving "0.00125" and then "-0.00125".
    int exp = epos == std::string::npos ? 0 : std::atoi(s.c_str() + epos + 1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    // value = 0.digits × 10^(exp + 1)
    int point = exp + 1;  // digits before the decimal point
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        // For "3e+10": digits "3", point 11, so ten zeros and ".0" follow, giving "30000000000.0".
        out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
    } else {
        // For "1.25e+01": point 2 splits "125" into "12.5".
        out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    return negative ? "-" + out : out;
}

template <class F>
std::string text_of(F v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    return positional(buf, res.ptr);
}

}  // namespace

std::string float_text(float v) { return text_of(v); }
std::string float_text(double v) { return text_of(v); }

float narrow_to_f32(double v) {
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    constexpr double max = std::numeric_limits<float>::max();
    if (v > max || v < -max) {
        // Values that round down to FLT_MAX still narrow to it; beyond that, infinity.
        double limit = max + std::ldexp(1.0, 127 - 24);  // halfway to the next binade step
        // FLT_MAX's last-place step is 2^104, so the limit lies half a step above it; a value
        // exactly there goes to infinity, since ties round to the even neighbour and FLT_MAX's
        // last mantissa bit is odd.
        if (v >= limit) return std::numeric_limits<float>::infinity();
        if (v <= -limit) return -std::numeric_limits<float>::infinity();
        return v > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    }
    return static_cast<float>(v);
}

}  // namespace zintu
