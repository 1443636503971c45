#pragma once
// The spectrum row's 8-bit level of a smoothed magnitude m:
// round(clamp((log10(m + 1e-12) × 20 + 110) / 90, 0, 1) × 255), 0 to 255.
#include <span>

namespace zintu {

// With a logarithm every time.
float spectrum_level_exact(float magnitude);

// The same value from a table of the 255 level boundaries, found once from
// spectrum_level_exact itself. Input close to a boundary, negative or not
// finite takes the exact path, so the two never differ.
float spectrum_level(float magnitude);

// spectrum_level of each input; out has the input's length.
void spectrum_levels(std::span<const float> magnitudes, std::span<float> out);

}  // namespace zintu
