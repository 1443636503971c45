#include "audio/spectrum_level.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

#include "audio/float_ops.hpp"

namespace zintu {
namespace {

using audio_detail::clampf;
using audio_detail::round_nonneg;

float level_of_bits(std::uint32_t bits) { return spectrum_level_exact(std::bit_cast<float>(bits)); }

// Lookup by the top 13 bits of a non-negative float (exponent and 5 mantissa
// bits): a bucket spans less than 1/22 octave, while the levels lie 0.353 dB
// (about 1/17 octave) apart, so a bucket holds at most one boundary.
class LevelTable {
public:
    static constexpr int kShift = 18;
    static constexpr std::size_t kBuckets = std::size_t{1} << (31 - kShift);
    static constexpr std::uint32_t kFiniteEnd = 0x7f800000u;  // +infinity's bits
    // Within this many float steps of a boundary the exact form decides; the
    // rounding error of the logarithm path is a few steps at most.
    static constexpr std::uint32_t kGuard = 1024;

    LevelTable() {
        // Boundary j: the smallest non-negative float whose level is at least j.
        std::array<std::uint32_t, 256> bound{};
        for (int j = 1; j <= 255; ++j) {
            std::uint32_t lo = 0;            // level < j
            std::uint32_t hi = kFiniteEnd - 1;  // level >= j (the largest float gives 255)
            while (hi - lo > 1) {
                const std::uint32_t mid = lo + (hi - lo) / 2;
                if (level_of_bits(mid) >= static_cast<float>(j)) {
                    hi = mid;
                } else {
                    lo = mid;
                }
            }
            bound[j] = hi;
        }
        for (std::size_t b = 0; b < kBuckets; ++b) {
            const std::uint32_t first = static_cast<std::uint32_t>(b << kShift);
            const std::uint32_t last = first + ((1u << kShift) - 1);
            Bucket& e = buckets_[b];
            int below = 0;  // boundaries at or before the bucket's first float
            int inside = 0;
            int guards = 0;
            for (int j = 1; j <= 255; ++j) {
                if (bound[j] <= first) ++below;
                if (bound[j] > first && bound[j] <= last) {
                    ++inside;
                    e.next = bound[j];
                }
                const std::uint32_t g0 = bound[j] > kGuard ? bound[j] - kGuard : 0;
                const std::uint32_t g1 = bound[j] + kGuard;
                if (g0 <= last && g1 >= first) {
                    ++guards;
                    e.guard_lo = g0;
                    e.guard_hi = g1;
                }
            }
            e.base = static_cast<float>(below);
            if (inside > 1 || guards > 1 || first >= kFiniteEnd) {
                e.guard_lo = first;  // not expected: the whole bucket goes the exact way
                e.guard_hi = last;
            }
        }
    }

    float level(float m) const {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(m);
        if (bits >= kFiniteEnd) return spectrum_level_exact(m);  // negative, infinite or NaN
        const Bucket& e = buckets_[bits >> kShift];
        if (bits >= e.guard_lo && bits <= e.guard_hi) return spectrum_level_exact(m);
        return e.base + static_cast<float>(bits >= e.next);
    }

private:
    struct Bucket {
        std::uint32_t next = UINT32_MAX;  // the boundary inside the bucket, if any
        std::uint32_t guard_lo = UINT32_MAX;
        std::uint32_t guard_hi = 0;
        float base = 0.0f;  // the level at the bucket's first float
    };
    std::array<Bucket, kBuckets> buckets_{};
};

}  // namespace

float spectrum_level_exact(float magnitude) {
    const float v = clampf((std::log10(magnitude + 1e-12f) * 20.0f + 110.0f) / 90.0f, 0.0f, 1.0f);
    return round_nonneg(v * 255.0f);
}

namespace {
const LevelTable& level_table() {
    static const std::unique_ptr<const LevelTable> table = std::make_unique<const LevelTable>();
    return *table;
}
}  // namespace

float spectrum_level(float magnitude) { return level_table().level(magnitude); }

void spectrum_levels(std::span<const float> magnitudes, std::span<float> out) {
    const LevelTable& table = level_table();
    for (std::size_t i = 0; i < magnitudes.size(); ++i) out[i] = table.level(magnitudes[i]);
}

}  // namespace zintu
