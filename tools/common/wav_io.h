// 32-bit float WAV files, written by the library's encoder.
#pragma once

#include <cstdint>
#include <string>

namespace zk::tool {

// Writes `frames` frames of interleaved float samples. Returns false and prints
// a reason on failure.
bool WriteWavFloat(const std::string &path, const float *samples, int64_t frames, int channels,
                   int sample_rate);

}  // namespace zk::tool
