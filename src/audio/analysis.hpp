#pragma once
// Per-frame analysis of mono 48 kHz samples: waveform and spectrum rows,
// 64 bands with automatic gain, level, bass, energy and beats.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <kiss_fftr.h>

#include "audio/audio_features.hpp"
#include "audio/float_ring.hpp"
#include "util/clock.hpp"

namespace zintu {

struct VisualCfg;

// The visual parameters the analysis reads.
struct AnalysisSettings {
    float smoothing = 0.0f;           // wave row and band levels
    float spectrum_smoothing = 0.0f;  // spectrum, per step
    float freq_influence = 0.0f;      // height of the spectrum row
    float gain = 0.0f;                // wave row input gain
    float beat_sensitivity = 0.0f;

    static AnalysisSettings from(const VisualCfg& cfg);
};

class AudioAnalyzer {
public:
    static constexpr std::size_t kFftSize = 2048;
    static constexpr std::size_t kBins = AudioFeatures::kColumns;
    static constexpr std::size_t kBands = AudioFeatures::kBands;
    static constexpr std::size_t kHistory = 16384;
    static constexpr std::size_t kOnsetHistory = 43;

    // The clock gives "now" for the beat spacing; it must outlive the analyser.
    explicit AudioAnalyzer(const Clock& clock = SystemClock::instance());
    AudioAnalyzer(const AudioAnalyzer&) = delete;
    AudioAnalyzer& operator=(const AudioAnalyzer&) = delete;
    AudioAnalyzer(AudioAnalyzer&&) = default;
    AudioAnalyzer& operator=(AudioAnalyzer&&) = default;

    // Appends samples (oldest first) to the history of the newest 16,384.
    // Non-finite samples enter as 0.
    void push_samples(std::span<const float> samples);

    // One step over the history; dt is the frame time clamped to [0.001, 0.1].
    AudioFeatures analyze(float dt, const AnalysisSettings& settings);

    // Read access for tests and the debug view.
    const std::vector<std::pair<std::size_t, std::size_t>>& band_ranges() const { return band_ranges_; }
    const std::array<float, kBands>& band_tilt_db() const { return band_tilt_db_; }
    const std::array<float, kFftSize>& window() const { return window_; }
    const FloatRing& history() const { return history_; }
    float auto_gain() const { return auto_gain_; }
    bool fast_gain() const { return fast_gain_; }
    float silence_secs() const { return silence_secs_; }
    float energy_raw() const { return energy_; }
    float onset() const { return onset_history_.empty() ? 0.0f : onset_history_.at(onset_history_.size() - 1); }

private:
    // The steps of analyze, in their order. Each reads what the ones before it left.
    float update_frame_levels(float dt);  // returns the frame's RMS
    void update_spectrum_row(const AnalysisSettings& settings);
    void update_wave_row(const AnalysisSettings& settings, float dt);
    void update_bands(const AnalysisSettings& settings, float dt, float rms);
    float spectral_flux();  // the onset value of this step
    void update_bass(float dt);
    bool detect_beat(float onset, const AnalysisSettings& settings, float dt, float rms);
    void update_energy(float dt);
    AudioFeatures snapshot(bool beat) const;

    std::size_t fixed_bin(float n) const;

    const Clock* clock_;
    std::array<float, kFftSize> window_{};
    std::shared_ptr<kiss_fftr_state> fft_;
    std::array<float, kFftSize> fft_input_{};
    std::vector<kiss_fft_cpx> fft_output_;  // bins 0 to 1024
    std::array<float, kFftSize> frame_{};
    std::array<float, kBins> magnitudes_{};
    std::array<float, kBins> smoothed_{};
    std::vector<std::pair<std::size_t, std::size_t>> band_ranges_;
    std::array<float, kBands> band_output_{};
    std::array<float, kBands> band_tilt_db_{};
    std::array<float, kBands> band_levels_{};
    std::array<float, kBins> prev_db_{};
    FloatRing onset_history_{kOnsetHistory};
    FloatRing history_{kHistory};
    std::array<float, kBins> wave_state_{};
    std::array<float, kBins> wave_row_{};
    std::array<float, kBins> spectrum_row_{};
    Instant last_beat_{};
    float sample_rate_ = 48000.0f;
    float auto_gain_ = 1.0f;
    float band_average_ = 0.0f;
    float bass_ = 0.0f;
    float level_ = 0.0f;
    float energy_ = 0.0f;
    float peak_ = 0.0f;
    float silence_secs_ = 1.0f;
    float pulse_ = 0.0f;
    bool fast_gain_ = true;
};

}  // namespace zintu
