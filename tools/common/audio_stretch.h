// Sound made longer (or shorter) by a factor with its pitch kept, through
// FFmpeg's atempo filter: slow motion keeps voices and music in tune.
#pragma once

#include <cstdint>
#include <vector>

namespace zk::tool {

// Stretches `frames` interleaved stereo frames at `sample_rate` to about
// factor x frames (factor 2 plays twice as long). Factors beyond the
// filter's range of one stage (0.5 to 2) take several stages. False, with a
// reason on standard error, when the filter cannot be set up or fails.
bool StretchSound(const float *samples, int64_t frames, int sample_rate, double factor,
                  std::vector<float> *out);

}  // namespace zk::tool
