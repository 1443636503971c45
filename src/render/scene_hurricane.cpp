/*
 * Each frame, hurricane_scene advances two phase clocks by the same bass- and flash-driven step
 * and turns each into a position through hurricane_sphere. It pushes each position onto that
 * sphere's trail ring, then draws the trail as tapering quads under a three-disc body. Lightning
 * bolts spawn on beats or, above 0.55 energy, by chance. jitter_segment builds each bolt by
 * recursive midpoint displacement into a list of segments; bolts are aged by dt and dropped at
 * zero life. Every random draw goes through fx.uniform() in a fixed order, and the frame ends by
 * overwriting the feedback block.
 */
#include "render/scene_hurricane.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/scene_math.hpp"

namespace zintu::render {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr float kTau = 6.28318530717958647692f;

// Plain byte-to-unit conversion without the sRGB decoding of srgb_bytes_to_linear.
Rgbf raw_colour(Rgb c) {
    return {static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f, static_cast<float>(c.b) / 255.0f};
}

// Alpha is always 1; k above 1, such as the bolt core's 1.5, gives channels above 1.
Rgba scaled(Rgbf c, float k) { return {c.r * k, c.g * k, c.b * k, 1.0f}; }

}  // namespace

SpherePlace hurricane_sphere(double P, bool second, float eye, float cx, float cy) {
    const double half = second ? kPi : 0.0;
    // Example: sphere A at P = 0 has every sine at 0, so angle 0, orbit 1.7 × eye and size 0.6,
    // which places it at (cx + 1.7 eye, cy). The reduced base term may be negative after fmod, but
    // it only feeds cos and sin.
    const float angle = reduce_angle(0.9 * P + half) + 0.6f * std::sin(reduce_angle(0.37 * P + half)) +
                        0.8f * std::sin(reduce_angle(0.62 * P));
    const double lean = second ? 1.3 * kPi : 0.0;
    // The wobble sum ranges from −0.1 to 3.5; the floor of 0.15 keeps the sphere from reaching the
    // centre.
    const float orbit =
        eye * std::max(1.7f + 1.3f * std::sin(reduce_angle(0.53 * P + lean)) + 0.5f * std::sin(reduce_angle(1.21 * P + half)),
                       0.15f);
    // Size swings between 0.2 and 1.0 and scales tail width, brightness and disc radii.
    const float size = 0.6f + 0.4f * std::sin(reduce_angle(0.71 * P + half));
    // The orbits are flattened vertically.
    return {cx + std::cos(angle) * orbit, cy + std::sin(angle) * orbit * 0.85f, size};
}

void FxState::jitter_segment(float x0, float y0, float x1, float y1, unsigned depth,
                             std::vector<std::array<float, 4>>& out, bool branch) {
    if (depth == 0) {
        out.push_back({x0, y0, x1, y1});
        return;
    }
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    // Floored at 1 px so that coincident endpoints do not divide by zero.
    const float L = std::max(std::sqrt(dx * dx + dy * dy), 1.0f);
    // Maps a draw u to 2u − 1, so u = 0.75 shifts the midpoint by 0.11 L along the unit normal
    // (−dy, dx)/L.
    const float offset = (2.0f * uniform() - 1.0f) * 0.22f * L;
    const float mx = (x0 + x1) * 0.5f + offset * -dy / L;
    const float my = (y0 + y1) * 0.5f + offset * dx / L;
    // Both halves recurse before the branch draw, so the draws come in this order: this offset,
    // the whole first half, the whole second half, then the branch chance and its two values.
    jitter_segment(x0, y0, mx, my, depth - 1, out, branch);
    jitter_segment(mx, my, x1, y1, depth - 1, out, branch);
    // Branches start only at depth 3 and up on the main path, and they never branch themselves.
    // From kBoltDepth 5 the main path gives 32 segments and branches add at most 8 + 2 × 4 + 4 × 2
    // = 24 more. A bolt therefore has 32 to 56 segments, within the 96 reserved.
    if (depth >= 3 && branch && uniform() < 0.35f) {
        const float a = uniform();
        const float b = uniform();
        // The branch points within ±0.9 rad of the parent direction; its length is 0.3 L to 0.6 L
        // for b from 0 to 1, at two levels less depth.
        const float angle = std::atan2(dy, dx) + (2.0f * a - 1.0f) * 0.9f;
        const float length = L * (0.3f + 0.3f * b);
        jitter_segment(mx, my, mx + std::cos(angle) * length, my + std::sin(angle) * length, depth - 2, out, false);
    }
}

void hurricane_scene(FxState& fx, const FxInput& in, std::vector<LineVertex>& vertices, FeedbackParams& feedback) {
    const AudioFeatures& features = in.features;
    const VisualCfg& cfg = in.cfg;
    const float w = in.width;
    const float h = in.height;
    // fx.bands is reused as scratch storage and afterwards holds 3 values, or none for an empty
    // band list.
    resample_bins(features.bands, 3, fx.bands);
    // A short or empty band list reads as silence in the missing bands.
    const float bass = at_or_zero(fx.bands, 0);
    const float mid = at_or_zero(fx.bands, 1);
    const float treble = at_or_zero(fx.bands, 2);
    const float dt = fx.dt;
    const float flash = fx.flash;

    const float eye = std::min(w, h) * cfg.hurricane_eye;
    const float cx = w / 2.0f;
    const float cy = h / 2.0f;

    // Sphere B stays 7.3 phase units ahead of A.
    const float inc = (0.8f + 0.8f * bass + 3.0f * flash) * dt * cfg.hurricane_sphere_speed;
    // Both phases get the same step, so the gap between them is kept. Example: bass 0.5, no flash,
    // dt 1/60 and speed 1 give (0.8 + 0.4) / 60 = 0.02 per frame.
    fx.sphere_phase_a += inc;
    fx.sphere_phase_b += inc;
    const SpherePlace a = hurricane_sphere(fx.sphere_phase_a, false, eye, cx, cy);
    const SpherePlace b = hurricane_sphere(fx.sphere_phase_b, true, eye, cx, cy);
    fx.trail_a.push_front({a.x, a.y, a.size});
    fx.trail_b.push_front({b.x, b.y, b.size});

    const bool custom = cfg.color_mode == ColorMode::Custom;
    const Rgbf colour_a = custom ? raw_colour(cfg.color_a) : Rgbf{0.55f, 0.85f, 1.0f};
    const Rgbf colour_b = custom ? raw_colour(cfg.color_b) : Rgbf{0.85f, 0.65f, 1.0f};
    const float Z = cfg.hurricane_sphere_size;
    // Tails keep at least a tenth of their width even when the size is 0 or negative and the discs
    // are skipped.
    const float tail_scale = std::max(Z, 0.1f);

    const auto sphere = [&](const TrailRing& trail, SpherePlace s, Rgbf rgb) {
        const std::size_t n = trail.size();
        // q falls from 1 at the head to 2/n at the last drawn segment. D is floored at 2, and a
        // ring of 0 or 1 points draws no tail. Example: n = 40 and size 1 give the head segment
        // brightness 0.9 and half width 3.6 × tail_scale.
        const float D = static_cast<float>(std::max<std::size_t>(n, 2));
        for (std::size_t k = 0; k + 1 < n; ++k) {
            const TrailPoint& p0 = trail[k];
            const TrailPoint& p1 = trail[k + 1];
            const float q = 1.0f - static_cast<float>(k) / D;
            const Rgba c = scaled(rgb, q * 0.9f * p0.size);
            push_thick_segment(vertices, p0.x, p0.y, p1.x, p1.y, c, c, (q * 3.2f * p0.size + 0.4f) * tail_scale);
        }
        if (Z > 0.0f) {
            // Three discs appended largest and dimmest first: a halo that widens with flash, a
            // body at 0.75, and a core at 1.6 in every channel.
            push_disc(vertices, s.x, s.y, ((10.0f + 8.0f * flash) * s.size + 4.0f) * Z, scaled(rgb, 0.18f), 16);
            push_disc(vertices, s.x, s.y, (6.0f * s.size + 1.5f) * Z, scaled(rgb, 0.75f), 14);
            push_disc(vertices, s.x, s.y, (3.0f * s.size + 0.8f) * Z, Rgba{1.6f, 1.6f, 1.6f, 1.0f}, 10);
        }
    };
    sphere(fx.trail_a, a, colour_a);
    sphere(fx.trail_b, b, colour_b);

    // Lightning: the draws from fx.rng come in a fixed order (chance, count, then per bolt its
    // end point from bolt 1 on and its jitter).
    fx.bolt_cooldown -= dt;
    const float bolts = cfg.hurricane_bolts;
    const bool ready = fx.bolt_cooldown <= 0.0f && bolts > 0.0f;
    bool spawn;
    if (features.energy > 0.55f) {
        // This draw happens on every high-energy frame, whether or not a bolt can spawn.
        const float u = fx.uniform();
        spawn = ready && (features.beat || u < 0.04f * bolts);
    } else {
        spawn = ready && features.beat;
    }
    if (spawn) {
        // bolts = 1 gives a 0.12 s gap; the floor of 0.05 caps the gap at 2.4 s.
        fx.bolt_cooldown = 0.12f / std::max(bolts, 0.05f);
        const float u = fx.uniform();
        // resample_bins clamps treble to [0, 1]; treble 0.5 and u 0.3 give 1 + int(1.1) = 2 bolts.
        const int count = 1 + static_cast<int>(std::max(treble + 2.0f * u, 0.0f));
        for (int s = 0; s < count; ++s) {
            // Even bolts start at A and odd ones at B. Bolt 0 joins A to B; later bolts end on a
            // circle of 1.5 to 4 eye radii around the centre.
            const SpherePlace& from = s % 2 == 0 ? a : b;
            float ex = b.x;
            float ey = b.y;
            if (s > 0) {
                const float ra = fx.uniform();
                const float rb = fx.uniform();
                const float reach = (1.5f + 2.5f * rb) * eye;
                ex = cx + std::cos(kTau * ra) * reach;
                ey = cy + std::sin(kTau * ra) * reach;
            }
            Bolt bolt;
            bolt.segments.reserve(96);
            fx.jitter_segment(from.x, from.y, ex, ey, kBoltDepth, bolt.segments, true);
            bolt.life = kBoltLife;
            bolt.max_life = kBoltLife;
            fx.bolts.push_back(std::move(bolt));
        }
    }
    // Aging runs after spawning, so a new bolt already loses this frame's dt. At dt 1/60 its 0.22
    // s life lasts 13 drawn frames.
    for (Bolt& bolt : fx.bolts) bolt.life -= dt;
    std::erase_if(fx.bolts, [](const Bolt& bolt) { return bolt.life <= 0.0f; });

    const Rgbf glow_rgb = custom ? raw_colour(cfg.color_c) : Rgbf{0.6f, 0.55f, 1.0f};
    // The custom core lies halfway between the glow colour and white.
    const Rgbf core_rgb = custom ? Rgbf{0.5f + 0.5f * glow_rgb.r, 0.5f + 0.5f * glow_rgb.g, 0.5f + 0.5f * glow_rgb.b}
                                 : Rgbf{0.9f, 0.92f, 1.0f};
    for (const Bolt& bolt : fx.bolts) {
        // L fades from 1 to 0: the glow dims at a fixed half width of 3, while the core dims and
        // thins from a half width of 1.3 to 0.5.
        const float L = std::clamp(bolt.life / bolt.max_life, 0.0f, 1.0f);
        const Rgba glow = scaled(glow_rgb, 0.18f * L);
        const Rgba core = scaled(core_rgb, 1.5f * L);
        const float core_half = 0.5f + 0.8f * L;
        for (const auto& sg : bolt.segments) {
            push_thick_segment(vertices, sg[0], sg[1], sg[2], sg[3], glow, glow, 3.0f);
            push_thick_segment(vertices, sg[0], sg[1], sg[2], sg[3], core, core, core_half);
        }
    }

    const float f = fx.frame_factor();
    FeedbackParams p = fresh_feedback_block();
    // Each per-frame constant is raised to the frame factor; bass 1 gives a base of 0.993 before
    // that power.
    p.zoom = std::pow(0.996f - 0.003f * bass, f);
    p.rotation = (0.004f + 0.006f * mid) * f;
    p.swirl = 0.015f * cfg.hurricane_swirl * f;
    p.blur = 0.8f;
    // fx_trail 0.9 gives a base of 0.855, and the clamp keeps the base in [0.5, 0.995].
    p.fade = std::pow(std::clamp(0.95f * cfg.fx_trail, 0.5f, 0.995f), f);
    p.inject = 0.6f;
    feedback = p;
}

}  // namespace zintu::render
