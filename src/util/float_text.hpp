#pragma once
// Shortest round-trip decimal text in positional form (never an exponent):
// "420.0", "0.55", "0.0000001", "30000000000.0", "-0.0", "nan", "inf", "-inf".
#include <string>

namespace zintu {

// Shortest text that reads back as the same 32-bit value.
std::string float_text(float v);
// Shortest text that reads back as the same 64-bit value.
std::string float_text(double v);

// Narrows a 64-bit value to the nearest 32-bit one: beyond the 32-bit range an
// infinity of the same sign, NaN stays NaN (a plain cast of a huge value is undefined).
float narrow_to_f32(double v);

}  // namespace zintu
