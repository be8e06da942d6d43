// Levels of float audio samples (full scale is 1.0), shared by the recorder and its tests.
#pragma once

#include <span>

namespace audio {

// The largest absolute sample value: 0 for silence or no samples, 1 for a full-scale signal.
// A NaN sample makes the answer NaN, so broken audio never passes for silence.
float peak(std::span<const float> samples);

}  // namespace audio
