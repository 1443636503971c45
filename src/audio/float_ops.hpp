#pragma once
// Small 32-bit float helpers of the analysis, exact and branch-free.
#include <cstdint>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace zintu::audio_detail {

// min(max(x, lo), hi) without branches, which audio data mispredicts.
#if defined(__SSE2__)
inline float clampf(float x, float lo, float hi) {
    return _mm_cvtss_f32(_mm_min_ss(_mm_max_ss(_mm_set_ss(x), _mm_set_ss(lo)), _mm_set_ss(hi)));
}
#else
inline float clampf(float x, float lo, float hi) {
    const float y = lo < x ? x : lo;
    return y < hi ? y : hi;
}
#endif

// round() for 0 <= x < 2^23 without a library call: halves go up, as round does.
inline float round_nonneg(float x) {
    const float t = static_cast<float>(static_cast<std::int32_t>(x));
    return t + static_cast<float>(x - t >= 0.5f);
}

}  // namespace zintu::audio_detail
