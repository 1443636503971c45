// Every quantity here is a 32-bit float and the operations run in the order
// written: the results are meant to be reproducible bit for bit.
#include "audio/analysis.hpp"

#include <algorithm>
#include <cmath>

#include "audio/float_ops.hpp"
#include "audio/spectrum_level.hpp"
#include "preset/visual_cfg.hpp"

namespace zintu {
namespace {

using audio_detail::clampf;
using audio_detail::round_nonneg;

// 1 - exp(c * dt): the share of the distance covered in one step.
float follow(float rate, float dt) { return 1.0f - std::exp(rate * dt); }

// |bin| / 2048 for bins 0 to 1023. The math library's hypotf squares and adds
// in double and rounds the double square root to float; done here inline, two
// bins at a time. A non-finite bin (infinity with NaN differs) asks the library.
void magnitudes_from(const kiss_fft_cpx* out, float* mag) {
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 2 <= AudioAnalyzer::kBins; k += 2) {
        const __m128 v = _mm_loadu_ps(&out[k].r);  // r0 i0 r1 i1
        const __m128d a = _mm_cvtps_pd(v);
        const __m128d b = _mm_cvtps_pd(_mm_movehl_ps(v, v));
        const __m128d a2 = _mm_mul_pd(a, a);
        const __m128d b2 = _mm_mul_pd(b, b);
        const __m128d sum = _mm_add_pd(_mm_unpacklo_pd(a2, b2), _mm_unpackhi_pd(a2, b2));
        const __m128 h = _mm_cvtpd_ps(_mm_sqrt_pd(sum));
        _mm_storel_pi(reinterpret_cast<__m64*>(mag + k), _mm_mul_ps(h, _mm_set1_ps(1.0f / 2048.0f)));
    }
#endif
    for (; k < AudioAnalyzer::kBins; ++k) {
        const double re = out[k].r;
        const double im = out[k].i;
        mag[k] = static_cast<float>(std::sqrt(re * re + im * im)) / 2048.0f;
    }
    for (k = 0; k < AudioAnalyzer::kBins; ++k) {
        if (std::isnan(mag[k])) mag[k] = std::hypot(out[k].r, out[k].i) / 2048.0f;
    }
}

// The largest absolute value, starting from 0; a NaN is passed over.
float peak_of(const std::array<float, AudioAnalyzer::kFftSize>& frame) {
    float pk = 0.0f;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 m0 = _mm_setzero_ps();
    __m128 m1 = _mm_setzero_ps();
    for (; i + 8 <= frame.size(); i += 8) {
        // max(a, m) keeps m when a is NaN.
        m0 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(&frame[i]), abs_mask), m0);
        m1 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(&frame[i + 4]), abs_mask), m1);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_max_ps(m0, m1));
    for (float l : lanes) pk = l > pk ? l : pk;
#endif
    for (; i < frame.size(); ++i) {
        const float a = std::fabs(frame[i]);
        if (a > pk) pk = a;
    }
    return pk;
}

std::size_t round_to_index(float x, std::size_t max) {
    const float r = std::round(x);
    if (!(r > 0.0f)) return 0;
    return std::min(static_cast<std::size_t>(r), max);
}

}  // namespace

AudioAnalyzer::AudioAnalyzer(const Clock& clock) : clock_(&clock) {
    kiss_fftr_cfg cfg = kiss_fftr_alloc(static_cast<int>(kFftSize), 0, nullptr, nullptr);
    if (cfg) fft_ = std::shared_ptr<kiss_fftr_state>(cfg, [](kiss_fftr_state* p) { kiss_fftr_free(p); });
    fft_output_.assign(kFftSize / 2 + 1, kiss_fft_cpx{0.0f, 0.0f});

    // Periodic Blackman window: the denominator is 2048, not 2047.
    for (std::size_t i = 0; i < kFftSize; ++i) {
        const float u = static_cast<float>(i) / 2048.0f;
        window_[i] = (std::cos(u * 6.2831855f) * -0.5f + 0.42f) + 0.08f * std::cos(u * 12.566371f);
    }

    // Band edges spaced logarithmically from 30 Hz to 16 kHz, at least one bin each.
    auto edge_bin = [](std::size_t e) {
        const float x = ((std::pow(533.3333f, static_cast<float>(e) * 0.015625f) * 30.0f) * 2048.0f) / 48000.0f;
        return round_to_index(x, 1023);
    };
    band_ranges_.resize(kBands);
    std::size_t prev_end = 1;
    for (std::size_t b = 0; b < kBands; ++b) {
        const std::size_t start = std::max(prev_end, edge_bin(b));
        const std::size_t end = std::min(std::max(edge_bin(b + 1), start + 1), std::size_t{1024});
        band_ranges_[b] = {start, end};
        prev_end = end;
    }

    // 4.5 dB per octave of the band centre relative to 1 kHz.
    for (std::size_t b = 0; b < kBands; ++b) {
        const float s = static_cast<float>(band_ranges_[b].first + band_ranges_[b].second);
        band_tilt_db_[b] = std::log2((((s * 0.5f) * 48000.0f) / 2048.0f) / 1000.0f) * 4.5f;
    }

    prev_db_.fill(-82.0f);
    last_beat_ = clock_->now() - std::chrono::seconds(1);
}

void AudioAnalyzer::push_samples(std::span<const float> samples) {
    if (samples.size() >= kHistory) {
        history_.clear();
        samples = samples.subspan(samples.size() - kHistory);
    }
    // A NaN or infinity would stay in every smoothed value for good: enter it as silence.
    std::array<float, 1024> chunk;
    while (!samples.empty()) {
        const std::size_t n = std::min(samples.size(), chunk.size());
        for (std::size_t i = 0; i < n; ++i) chunk[i] = std::isfinite(samples[i]) ? samples[i] : 0.0f;
        history_.push_back(std::span<const float>(chunk.data(), n));
        samples = samples.subspan(n);
    }
}

std::size_t AudioAnalyzer::fixed_bin(float n) const {
    const std::size_t bin = round_to_index(n / sample_rate_, 1023);
    return bin == 0 ? 1 : bin;
}

AnalysisSettings AnalysisSettings::from(const VisualCfg& cfg) {
    return {cfg.smoothing, cfg.spectrum_smoothing, cfg.freq_influence, cfg.gain, cfg.beat_sensitivity};
}

AudioFeatures AudioAnalyzer::analyze(float dt, const AnalysisSettings& settings) {
    const float rms = update_frame_levels(dt);
    update_spectrum_row(settings);
    update_wave_row(settings, dt);
    update_bands(settings, dt, rms);
    const float onset = spectral_flux();
    update_bass(dt);
    const bool beat = detect_beat(onset, settings, dt, rms);
    update_energy(dt);
    return snapshot(beat);
}

float AudioAnalyzer::update_frame_levels(float dt) {
    // The newest 2048 samples, zero-padded in front.
    const std::size_t m = std::min(history_.size(), kFftSize);
    std::fill_n(frame_.begin(), kFftSize - m, 0.0f);
    history_.copy_out(history_.size() - m, std::span<float>(frame_.data() + (kFftSize - m), m));

    // The largest value does not depend on the order; the sum must run in index order.
    const float pk = peak_of(frame_);
    float sumsq = 0.0f;
    for (float x : frame_) sumsq = sumsq + x * x;
    const float rms = std::sqrt(sumsq / 2048.0f);

    level_ = follow(-12.0f, dt) * (rms - level_) + level_;
    if (rms < 0.0015f) {
        silence_secs_ = silence_secs_ + dt;
    } else {
        silence_secs_ = 0.0f;
    }
    if (pk > peak_) {
        peak_ = follow(-30.0f, dt) * (pk - peak_) + peak_;
    } else {
        peak_ = std::exp(-1.6f * dt) * peak_;
    }
    return rms;
}

void AudioAnalyzer::update_spectrum_row(const AnalysisSettings& settings) {
    // Transform of the windowed frame.
    for (std::size_t i = 0; i < kFftSize; ++i) fft_input_[i] = frame_[i] * window_[i];
    if (fft_) {
        kiss_fftr(fft_.get(), fft_input_.data(), fft_output_.data());
        magnitudes_from(fft_output_.data(), magnitudes_.data());
    } else {
        magnitudes_.fill(0.0f);
    }

    // Smoothed per step, not per second.
    const float s = clampf(settings.spectrum_smoothing, 0.0f, 1.0f);
    for (std::size_t k = 0; k < kBins; ++k) {
        smoothed_[k] = smoothed_[k] * s + magnitudes_[k] * (1.0f - s);
    }

    // -110 dB .. -20 dB in 255 steps, 0 Hz in the centre.
    // Bins 1 to 511 show on both sides: each value is computed once.
    const float f = clampf(settings.freq_influence, 0.0f, 1.0f);
    std::array<float, 513> levels;
    spectrum_levels(std::span<const float>(smoothed_.data(), levels.size()), levels);
    for (std::size_t bin = 0; bin <= 512; ++bin) {
        const float value = (levels[bin] / 255.0f) * f;
        spectrum_row_[512 - bin] = value;
        if (bin > 0 && bin < 512) spectrum_row_[512 + bin] = value;
    }
}

void AudioAnalyzer::update_wave_row(const AnalysisSettings& settings, float dt) {
    // 8-bit quantised, smoothed per 1/120 s, enlarged by the spectrum row.
    const float a = clampf(settings.smoothing, 0.0f, 1.0f);
    const float keep = std::pow(a, 120.0f * dt);
    const float g = std::max(settings.gain, 0.0f);
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four columns at a time with the same operations in the same order.
    {
        const __m128 vg = _mm_set1_ps(g);
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 minus_one = _mm_set1_ps(-1.0f);
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 c255 = _mm_set1_ps(255.0f);
        const __m128 step = _mm_set1_ps(0.0078125f);
        const __m128 scale = _mm_set1_ps(0.7f);
        const __m128 follow_share = _mm_set1_ps(1.0f - keep);
        for (; i + 4 <= kBins; i += 4) {
            const __m128 x = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(&frame_[1024 + i]), vg), minus_one), one);
            const __m128 y = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(x, half), half), c255);
            const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(y));
            const __m128 r = _mm_add_ps(t, _mm_and_ps(_mm_cmpge_ps(_mm_sub_ps(y, t), half), one));
            const __m128 q = _mm_min_ps(_mm_max_ps(r, _mm_setzero_ps()), c255);
            const __m128 target = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(q, step), one), scale);
            const __m128 state = _mm_loadu_ps(&wave_state_[i]);
            const __m128 next = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(target, state), follow_share), state);
            _mm_storeu_ps(&wave_state_[i], next);
            _mm_storeu_ps(&wave_row_[i], _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(&spectrum_row_[i]), one), next));
        }
    }
#endif
    for (; i < kBins; ++i) {
        const float x = clampf(frame_[1024 + i] * g, -1.0f, 1.0f);
        const float q = clampf(round_nonneg((x * 0.5f + 0.5f) * 255.0f), 0.0f, 255.0f);
        const float target = (q * 0.0078125f - 1.0f) * 0.7f;
        wave_state_[i] = (target - wave_state_[i]) * (1.0f - keep) + wave_state_[i];
        wave_row_[i] = (spectrum_row_[i] + 1.0f) * wave_state_[i];
    }
}

void AudioAnalyzer::update_bands(const AnalysisSettings& settings, float dt, float rms) {
    // Band levels: 45 dB of mean power after the tilt.
    const float keep2 = std::pow(std::min(std::max(settings.smoothing, 0.0f), 0.999f), 120.0f * dt);
    for (std::size_t b = 0; b < kBands; ++b) {
        const auto [start, end] = band_ranges_[b];
        const std::size_t end2 = std::min(end, std::size_t{1024});
        float v = 0.0f;
        if (start < end2) {
            float sum = 0.0f;
            for (std::size_t k = start; k < end2; ++k) sum = sum + smoothed_[k] * smoothed_[k];
            const float mean = sum / static_cast<float>(end2 - start);
            v = clampf(((std::log10(mean + 1e-20f) * 10.0f + band_tilt_db_[b]) + 82.0f) / 45.0f, 0.0f, 1.0f);
        }
        band_levels_[b] = (v - band_levels_[b]) * (1.0f - keep2) + band_levels_[b];
    }

    // Normalisation against a slow average, with the automatic gain.
    float level_sum = 0.0f;
    for (float l : band_levels_) level_sum = level_sum + l;
    const float mean_level = level_sum * 0.015625f;
    band_average_ = follow(-0.5f, dt) * (mean_level - band_average_) + band_average_;
    const float floor = std::min(band_average_ * 0.75f, 0.9f);
    bool hot = false;
    for (std::size_t b = 0; b < kBands; ++b) {
        const float raw = std::max((band_levels_[b] - floor) / (1.0f - floor), 0.0f) * auto_gain_;
        if (raw > 0.95f) hot = true;
        band_output_[b] = clampf(raw, 0.0f, 1.0f);
    }

    // Automatic gain: shrink while saturated, grow with signal, hold in silence.
    if (hot) {
        auto_gain_ = auto_gain_ * ((66.0f * dt) * -0.02f + 1.0f);
        fast_gain_ = false;
    } else if (rms >= 0.0015f) {
        const float r = fast_gain_ ? 0.1f : 0.001f;
        auto_gain_ = auto_gain_ * ((66.0f * dt) * r + 1.0f);
    }
    auto_gain_ = std::min(std::max(auto_gain_, 0.05f), 20.0f);
}

float AudioAnalyzer::spectral_flux() {
    const std::size_t bin30 = fixed_bin(61440.0f);
    const std::size_t bin150 = fixed_bin(307200.0f);
    const std::size_t bin1500 = fixed_bin(3072000.0f);
    const std::size_t bin5000 = fixed_bin(10240000.0f);

    // Rises of the raw magnitudes, low and high ranges. Only the bins of the two ranges
    // count, and a bin's previous level is read by nothing else: the levels of the other
    // bins are not worth a logarithm.
    auto rise = [this](std::size_t k) {
        const float db = clampf(std::log10(magnitudes_[k] + 1e-9f) * 20.0f, -82.0f, INFINITY);
        const float d = clampf(db - prev_db_[k], 0.0f, INFINITY);
        prev_db_[k] = db;
        return d;
    };
    float lowsum = 0.0f;
    float highsum = 0.0f;
    for (std::size_t k = bin30; k < std::min(bin150, kBins); ++k) lowsum = lowsum + rise(k);
    for (std::size_t k = bin1500; k < std::min(bin5000, kBins); ++k) {
        if (bin30 <= k && k < bin150) continue;  // already counted as low
        highsum = highsum + rise(k);
    }
    std::size_t n_low = bin150 > bin30 ? bin150 - bin30 : 0;
    std::size_t n_high = bin5000 > bin1500 ? bin5000 - bin1500 : 0;
    if (n_low == 0) n_low = 1;
    if (n_high == 0) n_high = 1;
    return (highsum * 0.6f) / static_cast<float>(n_high) + lowsum / static_cast<float>(n_low);
}

void AudioAnalyzer::update_bass(float dt) {
    // Mean raw magnitude of 30-140 Hz.
    std::size_t lo = round_to_index(61440.0f / sample_rate_, SIZE_MAX);
    lo = std::max<std::size_t>(lo, 1);
    std::size_t hi = round_to_index(286720.0f / sample_rate_, 1024);
    hi = std::max(hi, lo + 1);
    float bass_sum = 0.0f;
    for (std::size_t k = lo; k < hi && k < kBins; ++k) bass_sum = bass_sum + magnitudes_[k];
    const float bass_mean = bass_sum / static_cast<float>(hi - lo);
    const float t = clampf((std::log10(bass_mean + 1e-9f) * 20.0f + 60.0f) / 60.0f, 0.0f, 1.0f);
    const float c = t > bass_ ? -40.0f : -8.0f;
    bass_ = follow(c, dt) * (t - bass_) + bass_;
}

bool AudioAnalyzer::detect_beat(float onset, const AnalysisSettings& settings, float dt, float rms) {
    // Statistics over the latest 43 onset values, the new one included.
    if (onset_history_.size() == kOnsetHistory) onset_history_.drop_front(1);
    onset_history_.push_back(onset);
    const std::size_t n = onset_history_.size();
    float onset_sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) onset_sum = onset_sum + onset_history_.at(i);
    const float mean = onset_sum / static_cast<float>(n);
    float var_sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float d = onset_history_.at(i) - mean;
        var_sum = var_sum + d * d;
    }
    const float stddev = std::sqrt(var_sum / static_cast<float>(n));

    // A rise well above the recent onsets, at most one per 130 ms.
    const Instant now = clock_->now();
    const float bs = clampf(settings.beat_sensitivity, 0.0f, 1.0f);
    const float threshold = mean + ((bs * -1.1f) + 1.9f) * stddev + 0.15f;
    const auto since_beat = now > last_beat_ ? now - last_beat_ : Instant::duration::zero();
    const bool beat = rms >= 0.0015f && onset > 0.6f && onset > threshold &&
                      since_beat > std::chrono::milliseconds(130);
    if (beat) {
        last_beat_ = now;
        pulse_ = 1.0f;
    } else {
        pulse_ = std::exp(-5.5f * dt) * pulse_;
    }
    return beat;
}

void AudioAnalyzer::update_energy(float dt) {
    // Kept unclamped; the snapshot clamps it.
    energy_ = follow(-10.0f, dt) * (level_ * 4.0f - energy_) + energy_;
}

AudioFeatures AudioAnalyzer::snapshot(bool beat) const {
    AudioFeatures out;
    out.wave.assign(wave_row_.begin(), wave_row_.end());
    out.spectrum.assign(spectrum_row_.begin(), spectrum_row_.end());
    out.bands.assign(band_output_.begin(), band_output_.end());
    out.bass = bass_;
    out.level = level_;
    out.peak = peak_;
    out.energy = clampf(energy_, 0.0f, 1.0f);
    out.pulse = pulse_;
    out.beat = beat;
    out.silent = silence_secs_ > 0.35f;
    return out;
}

}  // namespace zintu
