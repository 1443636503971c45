/*
 * Advances the Alchemy scene one frame. alchemy_style_step keeps, picks or blends a motion style
 * from ALCHEMY_STYLES. alchemy_scene turns that style, the audio bands, the pulse and the energy
 * into the feedback block, then appends lobed rings, an optional beat star and orbiting sparks to
 * the vertex list. The style state, hue and random generator live in AlchemyState and carry over
 * between frames. alchemy_scene advances `phase` before it calls the style step, and the step's
 * timer depends on that order. Every angle taken from the growing scene clock is formed in double
 * and reduced before float trigonometry.
 */
#include "render/scene_alchemy.hpp"

#include <algorithm>
#include <cmath>

#include "render/scene_math.hpp"
#include "util/xorshift.hpp"

namespace zintu::render {

namespace {

constexpr float kTau = 6.28318530717958647692f;

// Blends each motion column linearly, from a at s = 0 to b at s = 1.
AlchemyStyle mix_styles(const AlchemyStyle& a, const AlchemyStyle& b, float s) {
    auto m = [s](float x, float y) { return x + (y - x) * s; };
    AlchemyStyle o;
    o.smear_x = m(a.smear_x, b.smear_x);
    o.smear_y = m(a.smear_y, b.smear_y);
    o.zoom = m(a.zoom, b.zoom);
    o.rotation = m(a.rotation, b.rotation);
    o.swirl = m(a.swirl, b.swirl);
    o.warp_amp = m(a.warp_amp, b.warp_amp);
    o.warp_freq = m(a.warp_freq, b.warp_freq);
    // The fold count cannot blend: it flips halfway through.
    o.kaleido = s < 0.5f ? a.kaleido : b.kaleido;
    o.blur = m(a.blur, b.blur);
    o.radial_blur = m(a.radial_blur, b.radial_blur);
    return o;
}

// Scales only the colour channels by k and keeps alpha at 1, so k sets brightness, not opacity.
Rgba scaled(Rgbf c, float k) { return {c.r * k, c.g * k, c.b * k, 1.0f}; }

}  // namespace

AlchemyStyle alchemy_style_step(AlchemyState& st, float dt, bool beat, bool kaleido_allowed, float mode_time) {
    // The kaleidoscope is current but no longer allowed, so a switch starts at once without
    // waiting for the timer or a beat.
    const bool stuck = !kaleido_allowed && st.from_style == kKaleidoStyle;
    const bool running = st.blend.has_value();
    bool advance;
    // Once the timer runs out the style switches whether or not there is a beat. A blend already
    // running advances every frame, so it never freezes halfway.
    if (st.phase > st.switch_after) {
        advance = true;
    } else if (beat) {
        advance = running || st.phase > 6.0f || stuck;
    } else {
        advance = running || stuck;
    }
    // When no switch happens, the current style's columns come back unchanged.
    if (!advance) return ALCHEMY_STYLES[st.from_style];

    if (!running) {
        const std::size_t n = ALCHEMY_STYLES.size();
        std::size_t candidate;
        // Draws again until the candidate differs from the current style and is not a disallowed
        // kaleidoscope; at least three of the five styles always qualify. The modulo keeps the
        // index below n even if the float product rounds up to n.
        do {
            candidate = static_cast<std::size_t>(static_cast<float>(n) * xorshift_uniform(st.rng)) % n;
        } while (candidate == st.from_style || (candidate == kKaleidoStyle && !kaleido_allowed));
        st.to_style = candidate;
        st.blend = 0.0f;
    }

    // Dividing by 1.5 makes a blend last 1.5 s of frame time, e.g. 90 frames of 1/60 s.
    const float b = *st.blend + dt / 1.5f;
    // When the blend ends, the target becomes current and phase restarts. The next timer is drawn
    // between 0.83 and 1.17 times mode_time, e.g. 9.96 to 14.04 phase units for a mode_time of 12.
    if (b >= 1.0f) {
        st.from_style = st.to_style;
        st.blend.reset();
        st.phase = 0.0f;
        st.switch_after = mode_time * (0.83f + 0.34f * xorshift_uniform(st.rng));
        return ALCHEMY_STYLES[st.from_style];
    }
    st.blend = b;
    // Smoothstep eases both ends of the blend: b = 0.25 gives s = 0.15625, and b = 0.5 gives 0.5.
    const float s = b * b * (3.0f - 2.0f * b);
    return mix_styles(ALCHEMY_STYLES[st.from_style], ALCHEMY_STYLES[st.to_style], s);
}

void alchemy_scene(AlchemyState& alchemy, double& last_time, std::vector<float>& bands, const FxInput& in,
                   std::vector<LineVertex>& vertices, FeedbackParams& feedback) {
    const AudioFeatures& features = in.features;
    const VisualCfg& cfg = in.cfg;
    const float w = in.width;
    const float h = in.height;
    const double time = in.time;
    resample_bins(features.bands, 3, bands);
    const float bass = at_or_zero(bands, 0);
    const float mid = at_or_zero(bands, 1);
    const float treble = at_or_zero(bands, 2);

    const float dt = clamped_dt(time, last_time);
    last_time = time;
    // The phase rate has a floor of 0.1, so the style timer still runs when the speed setting is
    // zero or negative.
    alchemy.phase += std::max(cfg.alchemy_speed, 0.1f) * dt;
    const AlchemyStyle st =
        alchemy_style_step(alchemy, dt, features.beat, cfg.alchemy_kaleido, cfg.alchemy_mode_time);

    // Feedback values.
    const float fs = std::min(6.0f, 60.0f * dt) * cfg.alchemy_speed;
    const float pc = std::clamp(features.pulse, 0.0f, 1.0f);
    const float M = cfg.alchemy_motion;
    const float dh = (0.002f + 0.012f * treble) * cfg.color_cycle * fs;
    alchemy.hue = frac(alchemy.hue + dh);

    // The scene clock scaled by the speed grows for ever: it is kept in double and every
    // angle taken from it is reduced before single-precision trigonometry.
    const double T = time * static_cast<double>(cfg.alchemy_speed);

    FeedbackParams p = fresh_feedback_block();
    p.time = feedback_wave_time(T);
    // fs is the 60 fps frame factor times the speed, so it equals the speed at 60 fps. The
    // per-frame zoom is raised to fs to keep the zoom per second the same at any frame rate: style
    // 0's 1.01 with M = 1, silence and fs = 2 gives 1.0201.
    p.zoom = std::pow(1.0f + M * ((st.zoom - 1.0f) + 0.004f * bass + 0.008f * pc), std::max(fs, 0.0f));
    // Mid adds rotation in the direction the style already turns; a style with zero rotation is
    // pushed the positive way.
    p.rotation = M * (st.rotation + 0.005f * mid * (st.rotation < 0.0f ? -1.0f : 1.0f)) * fs;
    p.swirl = st.swirl * fs;
    // The warp amplitude follows the frame factor but stops at twice its 60 fps value.
    p.warp_amp = st.warp_amp * std::min(fs, 2.0f);
    p.warp_freq = st.warp_freq;
    p.kaleido = st.kaleido;
    p.blur = st.blur;
    // The trail persistence is per 60 fps frame and is raised to the number of such frames this
    // one spans. Silence multiplies it by 0.9, so the trail dies away faster.
    p.fade = std::pow(cfg.alchemy_trail, std::max(60.0f * dt, 0.0f)) * (features.silent ? 0.9f : 1.0f);
    // Gives the pass the same hue step dh, which is a fraction of a turn, in radians.
    p.hue_shift = dh * kTau;
    p.inject = 0.55f;
    p.radial_blur = st.radial_blur;
    p.smear[0] = st.smear_x * fs;
    feedback = p;

    // Geometry.
    const float m = std::min(w, h);
    const float R = m * cfg.alchemy_size;
    const float E = std::clamp(features.energy, 0.0f, 1.0f);
    const float cx = w / 2.0f;
    const float cy = h / 2.0f;
    const bool custom = cfg.color_mode == ColorMode::Custom;
    auto col = [&](float c) { return custom ? custom_cycle_color(cfg, c) : scene_gradient(c); };

    // A complexity of 0 still draws one ring.
    const std::uint32_t rings = std::max<std::uint32_t>(cfg.alchemy_complexity, 1);
    const float squash_turn = reduce_angle(0.4 * T);
    const float ripple_turn = reduce_angle(3.0 * T);
    const float ring_half = 0.8f + 0.7f * E;
    const float A1 = (1.4f * mid + 0.3f) * 0.05f * R;
    const float A2 = 0.35f * treble * A1;
    for (std::uint32_t i = 0; i < rings; ++i) {
        const float u = static_cast<float>(i) / static_cast<float>(rings);
        // The base radius runs from 0.1 R for ring 0 towards 0.34 R for the last ring and swells
        // with bass and pulse.
        const float ri = (0.1f + 0.24f * u) * R * (1.0f + 0.5f * bass + 0.2f * pc);
        // Odd rings spin the other way, and later rings spin faster.
        const double spin = static_cast<double>(0.35f + 0.2f * static_cast<float>(i)) * T * (i % 2 ? -1.0 : 1.0);
        const float spin_a = reduce_angle(spin);
        const float turn = reduce_angle(0.3 * spin);
        // The vertical squash lies between 0.7 and 1.0, and its phase is offset per ring.
        const float squash = 0.85f + 0.15f * std::sin(kTau * u + squash_turn);
        const Rgba colour = scaled(col(frac(0.35f * u + alchemy.hue)), 0.45f + 0.5f * E + 0.35f * pc);
        // The lobe counts cycle through 2, 3, 4 and 5 across the rings.
        const float lobes = static_cast<float>(2 + i % 4);
        float px = 0.0f;
        float py = 0.0f;
        // 181 points give 180 segments. At k = 180, theta is tau, and the whole-number lobe and
        // ripple counts bring the outline back to its start, which closes the ring.
        for (int k = 0; k <= 180; ++k) {
            const float theta = static_cast<float>(k) / 180.0f * kTau;
            const float r =
                ri + std::sin(lobes * theta + spin_a) * A1 + std::sin(13.0f * theta - ripple_turn) * A2;
            const float phi = theta + turn;
            const float x = cx + std::cos(phi) * r;
            const float y = cy + std::sin(phi) * r * squash;
            if (k > 0) push_thick_segment(vertices, px, py, x, y, colour, colour, ring_half);
            px = x;
            py = y;
        }
    }

    // The star appears only when the pulse is above 0.05, and it uses the hue opposite the rings.
    if (pc > 0.05f && cfg.alchemy_star) {
        const Rgbf rgb = col(frac(alchemy.hue + 0.5f));
        const Rgba inner = scaled(rgb, 0.9f * pc);
        const Rgba outer = scaled(rgb, 0.1f * pc);
        const float turn = reduce_angle(0.5 * T);
        const float r0 = 0.04f * m;
        const float r1 = r0 + 0.42f * R * pc;
        for (int s = 0; s < 12; ++s) {
            const float theta = static_cast<float>(s) / 12.0f * kTau + turn;
            const float c = std::cos(theta);
            const float sn = std::sin(theta);
            // Each ray fades from bright near the centre to dim at its tip and grows longer with
            // the pulse.
            push_thick_segment(vertices, cx + c * r0, cy + sn * r0, cx + c * r1, cy + sn * r1, inner, outer, 0.8f);
        }
    }

    const float spark_radius = 1.5f + 3.0f * E;
    for (std::uint32_t q = 0; q < cfg.alchemy_particles; ++q) {
        const float fq = static_cast<float>(q);
        const double spin = static_cast<double>(0.5f + 0.12f * fq) * T * (q % 2 ? -1.0 : 1.0);
        // A fixed angle step per spark index spreads the sparks around the centre. Each spark then
        // keeps spinning, in a direction set by the parity of its index.
        const float angle = reduce_angle(static_cast<double>(2.399963f * fq) + spin);
        // frac(0.37 q) scatters the orbit radii between 0.16 R and 0.42 R, before the bass swell.
        const float dist = (0.16f + 0.26f * frac(0.37f * fq)) * R * (1.0f + 0.3f * bass);
        push_disc(vertices, cx + dist * std::cos(angle), cy + dist * std::sin(angle), spark_radius,
                  scaled(col(frac(0.13f * fq + alchemy.hue)), 0.6f + 0.6f * E), 8);
    }
}

}  // namespace zintu::render
