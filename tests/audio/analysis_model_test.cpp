// The analyser against a plain, step-by-step model of the same arithmetic:
// every output must match bit for bit over a long run of mixed input and
// settings. The analyser takes shortcuts for speed (mirrored columns, quantised
// lookups, skipped work); this keeps them honest.
#include <kiss_fftr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "audio/analysis.hpp"
#include "audio/synthetic.hpp"
#include "preset/visual_cfg.hpp"
#include "util/clock.hpp"

namespace zintu {
namespace {

// std::fmax and std::fmin return the other argument when one is NaN, so a NaN x comes out as lo
// rather than passing through.
float clampf(float x, float lo, float hi) { return std::fmin(std::fmax(x, lo), hi); }

// A negative or NaN r fails the comparison and yields 0, so a rounded -0.3 or a NaN never becomes
// a huge index.
std::size_t to_index(float r) { return r > 0.0f ? static_cast<std::size_t>(r) : 0; }

// Written straight from the formulas, one loop per step, no reuse.
class ModelAnalyzer {
public:
    // Builds three tables once: a periodic Blackman window (0.42 − 0.5·cos 2πu + 0.08·cos 4πu),
    // the FFT bin range of each of the 64 bands, and each band's tilt in dB.
    explicit ModelAnalyzer(Instant created) {
        fft_ = kiss_fftr_alloc(2048, 0, nullptr, nullptr);
        for (int i = 0; i < 2048; ++i) {
            const float u = static_cast<float>(i) / 2048.0f;
            window_[i] = (std::cos(u * 6.2831855f) * -0.5f + 0.42f) + 0.08f * std::cos(u * 12.566371f);
        }
        // Band edge e as an FFT bin: 30 Hz times 533.333^(e/64), times 2048/48000. For example, e
        // = 0 gives 30 Hz, or bin 1.28, and e = 64 gives 16 kHz, or bin 682.7.
        auto x = [](std::size_t e) {
            return ((std::pow(533.3333f, static_cast<float>(e) * 0.015625f) * 30.0f) * 2048.0f) / 48000.0f;
        };
        // Starting at 1 keeps bin 0 out of every band. Each band starts no earlier than the
        // previous end and spans at least one bin. For example, band 0 rounds to 1 for both edges
        // and so becomes [1, 2).
        std::size_t prev_end = 1;
        for (std::size_t b = 0; b < 64; ++b) {
            const std::size_t c = std::min<std::size_t>(to_index(std::round(x(b))), 1023);
            const std::size_t start = std::max(prev_end, c);
            const std::size_t c2 = std::min<std::size_t>(to_index(std::round(x(b + 1))), 1023);
            const std::size_t end = std::min<std::size_t>(std::max(c2, start + 1), 1024);
            ranges_[b] = {start, end};
            prev_end = end;
            const float s = static_cast<float>(start + end);
            // Converts the band's centre bin to Hz, takes octaves above 1 kHz, and adds 4.5 dB per
            // octave. A centre at 2 kHz gets +4.5 and one at 500 Hz gets −4.5.
            tilt_[b] = std::log2((((s * 0.5f) * 48000.0f) / 2048.0f) / 1000.0f) * 4.5f;
        }
        // Starting at the −82 dB floor used for onsets means the first frame's rises are measured
        // from that floor.
        prev_db_.fill(-82.0f);
        // Backdating the last beat by one second lets a beat fire on the first frames without the
        // 130 ms wait.
        last_beat_ = created - std::chrono::seconds(1);
    }
    ~ModelAnalyzer() { kiss_fftr_free(fft_); }
    // fft_ is owned and freed in the destructor, so copies are forbidden to keep one plan from
    // being freed twice.
    ModelAnalyzer(const ModelAnalyzer&) = delete;
    ModelAnalyzer& operator=(const ModelAnalyzer&) = delete;

    // NaN and infinite samples enter the history as 0. At most the newest 16384 samples are kept,
    // oldest dropped first.
    void push(const std::vector<float>& samples) {
        for (float x : samples) {
            history_.push_back(std::isfinite(x) ? x : 0.0f);
            if (history_.size() > 16384) history_.pop_front();
        }
    }

    // The frame holds the newest min(history, 2048) samples, right-aligned with zeros in front.
    // For example, 500 samples fill frame[1548..2047].
    AudioFeatures analyze(float dt, const VisualCfg& p, Instant now) {
        std::array<float, 2048> frame{};
        const std::size_t m = std::min<std::size_t>(history_.size(), 2048);
        for (std::size_t i = 0; i < m; ++i) frame[2048 - m + i] = history_[history_.size() - m + i];

        // Peak and RMS cover the whole padded frame, and RMS always divides by 2048, so a short
        // history reads quieter.
        float pk = 0.0f;
        for (float x : frame) pk = std::fmax(pk, std::fabs(x));
        float sumsq = 0.0f;
        for (float x : frame) sumsq = sumsq + x * x;
        const float rms = std::sqrt(sumsq / 2048.0f);

        // One-pole follower: at dt = 1/60 it moves 1 − e^(−0.2) ≈ 18% of the way to the new RMS.
        level_ = (1.0f - std::exp(-12.0f * dt)) * (rms - level_) + level_;
        // Counts seconds spent below the 0.0015 RMS gate and resets on any louder frame. It
        // reports silent after 0.35 s.
        silence_ = rms < 0.0015f ? silence_ + dt : 0.0f;
        // Fast attack toward a higher peak, otherwise an exponential fall of e^(−1.6) per second.
        if (pk > peak_) {
            peak_ = (1.0f - std::exp(-30.0f * dt)) * (pk - peak_) + peak_;
        } else {
            peak_ = std::exp(-1.6f * dt) * peak_;
        }

        // Windowed real FFT of 2048 points. Of its 1025 outputs only bins 0–1023 are used, with
        // magnitudes divided by 2048.
        std::array<float, 2048> input;
        for (int i = 0; i < 2048; ++i) input[i] = frame[i] * window_[i];
        std::array<kiss_fft_cpx, 1025> out;
        kiss_fftr(fft_, input.data(), out.data());
        std::array<float, 1024> mag;
        for (int k = 0; k < 1024; ++k) mag[k] = std::hypot(out[k].r, out[k].i) / 2048.0f;

        // Per-frame blend: s = 1 freezes the smoothed spectrum, s = 0 takes the new magnitudes as
        // they are.
        const float s = clampf(p.spectrum_smoothing, 0.0f, 1.0f);
        for (int k = 0; k < 1024; ++k) smoothed_[k] = smoothed_[k] * s + mag[k] * (1.0f - s);

        const float f = clampf(p.freq_influence, 0.0f, 1.0f);
        std::array<float, 1024> spectrum;
        // Mirrored columns: column c shows bin |c − 512|, so column 512 holds bin 0 and both edges
        // hold high bins. −110 dB maps to 0 and −20 dB to 1, quantised to steps of 1/255, then
        // scaled by the influence.
        for (int c = 0; c < 1024; ++c) {
            const int bin = c <= 512 ? 512 - c : c - 512;
            const float v = clampf((std::log10(smoothed_[bin] + 1e-12f) * 20.0f + 110.0f) / 90.0f, 0.0f, 1.0f);
            spectrum[c] = (std::round(v * 255.0f) / 255.0f) * f;
        }

        // The smoothing factor is per 1/120 s. At a = 0.5 and dt = 1/60, keep is 0.25, and a = 1
        // freezes the wave.
        const float a = clampf(p.smoothing, 0.0f, 1.0f);
        const float keep = std::pow(a, 120.0f * dt);
        const float g = std::fmax(p.gain, 0.0f);
        std::array<float, 1024> wave;
        for (int i = 0; i < 1024; ++i) {
            // Uses the newer half of the frame, quantised to 8 bits as a byte waveform would be,
            // then centred at q = 128. For example, q = 255 gives about 0.694 and q = 0 gives
            // −0.7.
            const float x = clampf(frame[1024 + i] * g, -1.0f, 1.0f);
            const float q = clampf(std::round((x * 0.5f + 0.5f) * 255.0f), 0.0f, 255.0f);
            const float target = (q * 0.0078125f - 1.0f) * 0.7f;
            wave_state_[i] = (target - wave_state_[i]) * (1.0f - keep) + wave_state_[i];
            // Each wave point is lifted by the spectrum column with the same index.
            wave[i] = (spectrum[i] + 1.0f) * wave_state_[i];
        }

        // Capping at 0.999 keeps the bands moving even when smoothing is 1, unlike the wave.
        const float keep2 = std::pow(std::fmin(std::fmax(p.smoothing, 0.0f), 0.999f), 120.0f * dt);
        for (int b = 0; b < 64; ++b) {
            const auto [start, end] = ranges_[b];
            const std::size_t end2 = std::min<std::size_t>(end, 1024);
            float v = 0.0f;
            if (start < end2) {
                float sum = 0.0f;
                for (std::size_t k = start; k < end2; ++k) sum = sum + smoothed_[k] * smoothed_[k];
                const float mean = sum / static_cast<float>(end2 - start);
                // Mean power of the band's bins in dB plus the tilt, mapped so −82 dB gives 0 and
                // −37 dB gives 1. A band with no bins stays at 0.
                v = clampf(((std::log10(mean + 1e-20f) * 10.0f + tilt_[b]) + 82.0f) / 45.0f, 0.0f, 1.0f);
            }
            levels_[b] = (v - levels_[b]) * (1.0f - keep2) + levels_[b];
        }

        float level_sum = 0.0f;
        for (float l : levels_) level_sum = level_sum + l;
        // 0.015625 is 1/64. The band average follows slowly, at 0.5 per second.
        const float mean_level = level_sum * 0.015625f;
        band_average_ = (1.0f - std::exp(-0.5f * dt)) * (mean_level - band_average_) + band_average_;
        // The cap of 0.9 keeps the divisor below at 0.1 or more.
        const float floor = std::fmin(band_average_ * 0.75f, 0.9f);
        bool hot = false;
        std::vector<float> bands(64);
        for (int b = 0; b < 64; ++b) {
            // If any band would exceed 0.95 after auto gain, the frame is hot.
            const float raw = std::fmax((levels_[b] - floor) / (1.0f - floor), 0.0f) * auto_gain_;
            hot = hot || raw > 0.95f;
            bands[b] = clampf(raw, 0.0f, 1.0f);
        }
        // A hot frame cuts gain by 1.32·dt, about 2.2% at 60 fps, and ends the fast phase for
        // good. Until then, audible frames grow gain 100 times faster than afterwards.
        if (hot) {
            auto_gain_ = auto_gain_ * ((66.0f * dt) * -0.02f + 1.0f);
            fast_gain_ = false;
        } else if (rms >= 0.0015f) {
            auto_gain_ = auto_gain_ * ((66.0f * dt) * (fast_gain_ ? 0.1f : 0.001f) + 1.0f);
        }
        auto_gain_ = std::fmin(std::fmax(auto_gain_, 0.05f), 20.0f);

        // Arguments are Hz × 2048, so dividing by 48000 gives the bin. For example, 150 Hz gives
        // 6.4, which rounds to 6. A result of 0 is moved to 1 to skip DC.
        auto bin = [](float n) {
            const std::size_t b = std::min<std::size_t>(to_index(std::round(n / 48000.0f)), 1023);
            return b == 0 ? std::size_t{1} : b;
        };
        // These give bins 1, 6, 64 and 213 for 30, 150, 1500 and 5000 Hz.
        const std::size_t b30 = bin(61440.0f), b150 = bin(307200.0f), b1500 = bin(3072000.0f),
                          b5000 = bin(10240000.0f);
        float lowsum = 0.0f, highsum = 0.0f;
        for (std::size_t k = 0; k < 1024; ++k) {
            // Spectral flux: only dB rises count, floored at −82. Every bin updates its previous
            // value, even outside both ranges.
            const float db = std::fmax(std::log10(mag[k] + 1e-9f) * 20.0f, -82.0f);
            const float d = std::fmax(db - prev_db_[k], 0.0f);
            prev_db_[k] = db;
            if (b30 <= k && k < b150) {
                lowsum = lowsum + d;
            } else if (b1500 <= k && k < b5000) {
                highsum = highsum + d;
            }
        }
        // Onset is the mean rise over the low bins plus 0.6 times the mean rise over the high
        // bins.
        const float onset = (highsum * 0.6f) / static_cast<float>(std::max<std::size_t>(b5000 - b1500, 1)) +
                            lowsum / static_cast<float>(std::max<std::size_t>(b150 - b30, 1));

        // 286720 is 140 × 2048, so bass averages raw magnitudes over bins [1, 6). −60 dB maps to 0
        // and 0 dB to 1, rising at 40 per second and falling at 8.
        const std::size_t lo = std::max<std::size_t>(to_index(std::round(61440.0f / 48000.0f)), 1);
        const std::size_t hi =
            std::max(std::min<std::size_t>(to_index(std::round(286720.0f / 48000.0f)), 1024), lo + 1);
        float bass_sum = 0.0f;
        for (std::size_t k = lo; k < hi; ++k) bass_sum = bass_sum + mag[k];
        const float t = clampf((std::log10(bass_sum / static_cast<float>(hi - lo) + 1e-9f) * 20.0f + 60.0f) / 60.0f,
                               0.0f, 1.0f);
        bass_ = (1.0f - std::exp((t > bass_ ? -40.0f : -8.0f) * dt)) * (t - bass_) + bass_;

        // Keeps the last 43 onsets. The mean and population deviation include the current value.
        if (onsets_.size() == 43) onsets_.pop_front();
        onsets_.push_back(onset);
        float sum = 0.0f;
        for (float o : onsets_) sum = sum + o;
        const float mean = sum / static_cast<float>(onsets_.size());
        float var = 0.0f;
        for (float o : onsets_) var = var + (o - mean) * (o - mean);
        const float stddev = std::sqrt(var / static_cast<float>(onsets_.size()));

        const float bs = clampf(p.beat_sensitivity, 0.0f, 1.0f);
        // Sensitivity 0 needs 1.9 deviations above the mean, and 1 needs 0.8, always plus 0.15. A
        // beat also needs onset > 0.6, audible RMS and more than 130 ms since the last beat.
        const float threshold = mean + ((bs * -1.1f) + 1.9f) * stddev + 0.15f;
        const bool beat = rms >= 0.0015f && onset > 0.6f && onset > threshold && now > last_beat_ &&
                          now - last_beat_ > std::chrono::milliseconds(130);
        if (beat) {
            last_beat_ = now;
            pulse_ = 1.0f;
        } else {
            pulse_ = std::exp(-5.5f * dt) * pulse_;
        }
        // Energy tracks four times the level. Only the reported value is clamped, while the state
        // may exceed 1.
        energy_ = (1.0f - std::exp(-10.0f * dt)) * (level_ * 4.0f - energy_) + energy_;

        AudioFeatures r;
        r.wave.assign(wave.begin(), wave.end());
        r.spectrum.assign(spectrum.begin(), spectrum.end());
        r.bands = bands;
        r.bass = bass_;
        r.level = level_;
        r.peak = peak_;
        r.energy = clampf(energy_, 0.0f, 1.0f);
        r.pulse = pulse_;
        r.beat = beat;
        r.silent = silence_ > 0.35f;
        return r;
    }

    float auto_gain() const { return auto_gain_; }
    // Valid only after analyze has run at least once, since onsets_ is empty before that.
    float onset() const { return onsets_.back(); }

private:
    kiss_fftr_cfg fft_;
    std::array<float, 2048> window_{};
    std::array<std::pair<std::size_t, std::size_t>, 64> ranges_{};
    std::array<float, 64> tilt_{};
    std::array<float, 64> levels_{};
    std::array<float, 1024> smoothed_{};
    std::array<float, 1024> prev_db_{};
    std::array<float, 1024> wave_state_{};
    std::deque<float> history_;
    std::deque<float> onsets_;
    Instant last_beat_;
    // silence_ starts at 1 s, so a quiet start reports silent on the first frame. fast_gain_ stays
    // true until the first hot frame.
    float auto_gain_ = 1.0f, band_average_ = 0.0f, bass_ = 0.0f, level_ = 0.0f, energy_ = 0.0f, peak_ = 0.0f;
    float silence_ = 1.0f, pulse_ = 0.0f;
    bool fast_gain_ = true;
};

::testing::AssertionResult same_bits(const std::vector<float>& got, const std::vector<float>& want) {
    // Comparing bit patterns makes −0.0 differ from 0.0 and a NaN match only an identical NaN. A
    // size mismatch fails first.
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "size " << got.size();
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(want[i])) {
            return ::testing::AssertionFailure() << "index " << i << ": " << got[i] << " vs " << want[i];
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_bits(float got, float want) {
    if (std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(want)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " vs " << want;
}

// The seed is shared by reference, so successive calls continue one sequence. The top 24 bits map
// to [−1, 1) and are then scaled by amp.
std::vector<float> lcg_noise(std::size_t n, float amp, std::uint32_t& seed) {
    std::vector<float> out(n);
    for (auto& x : out) {
        seed = seed * 1664525u + 1013904223u;
        x = amp * (static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f);
    }
    return out;
}

// The model is created at the clock's current instant, so both start from the same backdated last
// beat.
TEST(AudioAnalyzerModel, EveryOutputMatchesTheStepByStepArithmetic) {
    ManualClock clock;
    AudioAnalyzer analyzer(clock);
    ModelAnalyzer model(clock.now());

    struct Settings {
        float freq_influence, smoothing, gain, spectrum_smoothing, beat_sensitivity;
    };
    // In range, at the edges and outside the ranges the analysis clamps to.
    const Settings settings[] = {
        {1.0f, 0.5f, 1.0f, 0.5f, 0.5f},   {0.7f, 0.0f, 2.5f, 0.0f, 0.0f},  {0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {1.3f, -0.2f, -1.0f, 1.4f, -0.5f}, {0.4f, 0.95f, 0.3f, 0.85f, 2.0f}, {1.0f, 0.999f, 8.0f, -0.3f, 0.7f},
    };
    // dt changes every 7 steps and the settings every 40, so each setting meets several frame
    // rates.
    const float dts[] = {1.0f / 60.0f, 0.001f, 0.1f, 0.033f, 1.0f / 144.0f};

    double synth_time = 0.0;
    std::uint32_t synth_rng = kSynthSeed;
    std::uint32_t noise_seed = 99;
    int beats = 0;
    for (int step = 0; step < 900; ++step) {
        const float dt = dts[(step / 7) % std::size(dts)];
        const Settings& s = settings[(step / 40) % std::size(settings)];
        VisualCfg p;
        p.freq_influence = s.freq_influence;
        p.smoothing = s.smoothing;
        p.gain = s.gain;
        p.spectrum_smoothing = s.spectrum_smoothing;
        p.beat_sensitivity = s.beat_sensitivity;

        // Phases: synthetic music, silence, loud noise, a whisper, sparse
        // spikes with non-finite samples, then music again.
        std::vector<float> batch;
        // 900 steps make six phases of 150. Phase 5 falls to the last branch and plays music
        // again.
        const int phase = step / 150;
        // Every eleventh step pushes nothing, so the same history is analysed twice. Otherwise dt
        // = 0.001 pushes 48 samples and dt = 0.1 pushes 4800.
        const std::size_t n = step % 11 == 0 ? 0 : static_cast<std::size_t>(std::round(48000.0f * dt));
        if (phase == 1) {
            batch.assign(n, 0.0f);
        } else if (phase == 2) {
            batch = lcg_noise(n, 0.95f, noise_seed);
        } else if (phase == 3) {
            batch = lcg_noise(n, 0.0008f, noise_seed);
        } else if (phase == 4) {
            batch.assign(n, 0.0f);
            // Even multiples of 97 get −3 and odd ones get 40, both outside [−1, 1]. One NaN in
            // the middle must be read as 0 by both sides.
            for (std::size_t i = 0; i < n; i += 97) batch[i] = (i / 97) % 2 ? 40.0f : -3.0f;
            if (!batch.empty()) batch[batch.size() / 2] = std::numeric_limits<float>::quiet_NaN();
        } else {
            batch.resize(n);
            generate_synthetic(synth_time, synth_rng, batch);
        }
        analyzer.push_samples(batch);
        model.push(batch);
        // The clock moves before both analyses, so the analyzer's clock and the model's instant
        // agree for the 130 ms rule.
        clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<float>(dt)));

        const AudioFeatures got = analyzer.analyze(dt, AnalysisSettings::from(p));
        const AudioFeatures want = model.analyze(dt, p, clock.now());
        ASSERT_TRUE(same_bits(got.wave, want.wave)) << "wave, step " << step;
        ASSERT_TRUE(same_bits(got.spectrum, want.spectrum)) << "spectrum, step " << step;
        ASSERT_TRUE(same_bits(got.bands, want.bands)) << "bands, step " << step;
        ASSERT_TRUE(same_bits(got.bass, want.bass)) << "bass, step " << step;
        ASSERT_TRUE(same_bits(got.level, want.level)) << "level, step " << step;
        ASSERT_TRUE(same_bits(got.peak, want.peak)) << "peak, step " << step;
        ASSERT_TRUE(same_bits(got.energy, want.energy)) << "energy, step " << step;
        ASSERT_TRUE(same_bits(got.pulse, want.pulse)) << "pulse, step " << step;
        // ASSERT stops at the first step that differs, which keeps the reported step the earliest
        // divergence.
        ASSERT_EQ(got.beat, want.beat) << "step " << step;
        ASSERT_EQ(got.silent, want.silent) << "step " << step;
        ASSERT_TRUE(same_bits(analyzer.auto_gain(), model.auto_gain())) << "step " << step;
        ASSERT_TRUE(same_bits(analyzer.onset(), model.onset())) << "onset, step " << step;
        beats += got.beat;
    }
    // The run exercised the beat rule, not only its "no" branch.
    EXPECT_GT(beats, 5);
}

}  // namespace
}  // namespace zintu
