#pragma once
#include <cstdint>

namespace zintu {

// xorshift32 with shifts 13, 17, 5.
inline uint32_t xorshift32(uint32_t& state) {
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

// One step, then a uniform value in [0, 1) from the top 24 bits.
inline float xorshift_uniform(uint32_t& state) {
    return static_cast<float>(xorshift32(state) >> 8) * (1.0f / 16777216.0f);
}

}  // namespace zintu
