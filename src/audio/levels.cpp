/*
 * Finds the largest magnitude by folding fabs into a running fmax that starts at 0, and stops at
 * the first NaN.
 */
#include "audio/levels.h"

#include <cmath>
#include <limits>

namespace audio {

float peak(std::span<const float> samples) {
    float result = 0.0f;
    for (float sample : samples) {
        if (std::isnan(sample)) return std::numeric_limits<float>::quiet_NaN();
        result = std::fmax(result, std::fabs(sample));
    }
    return result;
}

}  // namespace audio
