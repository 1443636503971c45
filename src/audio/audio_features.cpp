/*
 * Builds the all-zero, silent starting snapshot with rows of kColumns and kBands.
 */
#include "audio/audio_features.hpp"

namespace zintu {

AudioFeatures AudioFeatures::initial() {
    AudioFeatures f;
    f.wave.assign(kColumns, 0.0f);
    f.spectrum.assign(kColumns, 0.0f);
    f.bands.assign(kBands, 0.0f);
    return f;
}

}  // namespace zintu
