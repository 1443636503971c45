#pragma once
// The analyser's per-step snapshot: a plain record, so its readers (the scene, the panel)
// need nothing of the analysis itself.
#include <cstddef>
#include <vector>

namespace zintu {

// One analysis step's snapshot, read by the scene and the panel.
struct AudioFeatures {
    static constexpr std::size_t kColumns = 1024;  // length of the wave and spectrum rows
    static constexpr std::size_t kBands = 64;

    std::vector<float> wave;      // 1024, newest samples left to right
    std::vector<float> spectrum;  // 1024, 0 Hz at column 512, mirrored
    std::vector<float> bands;     // 64, low to high, in [0, 1]
    float bass = 0.0f;
    float level = 0.0f;
    float peak = 0.0f;
    float energy = 0.0f;  // clamped to [0, 1]
    float pulse = 0.0f;
    bool beat = false;
    bool silent = true;

    // All zero and silent: what is shown until the first step.
    static AudioFeatures initial();
};

}  // namespace zintu
