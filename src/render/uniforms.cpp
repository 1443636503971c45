/*
 * Fills the bloom blur's weight table: level r with radius R gives each tap k below R the normal
 * density at k with deviation R, 0.39894·exp(−k²/2R²)/R (R = 3: k = 0 gives 0.1330, k = 1 gives
 * 0.1258), and leaves taps k ≥ R at zero.
 */
#include "render/uniforms.hpp"

#include <cmath>

namespace zintu::render {

std::array<float, kBlurWeightCount> blur_weights() {
    std::array<float, kBlurWeightCount> w{};
    for (std::size_t r = 0; r < kBlurRadii.size(); ++r) {
        const float R = static_cast<float>(kBlurRadii[r]);
        for (std::size_t k = 0; k < 11; ++k) {
            if (k >= kBlurRadii[r]) continue;
            const float kf = static_cast<float>(k);
            w[11 * r + k] = 0.39894f * std::exp(-0.5f * kf * kf / (R * R)) / R;
        }
    }
    return w;
}

}  // namespace zintu::render
