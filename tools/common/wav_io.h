// 32-bit float WAV files, written by the library's encoder (RF64 when they
// outgrow the 4 GB a plain WAV header can state).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zk::tool {

// A WAV file written a piece at a time.
class WavWriter {
 public:
  WavWriter();
  ~WavWriter();
  WavWriter(const WavWriter &) = delete;
  WavWriter &operator=(const WavWriter &) = delete;

  // Creates `path` for interleaved float frames of `channels` channels at
  // `sample_rate` Hz. False with a reason on standard error.
  bool Open(const std::string &path, int channels, int sample_rate);
  // Appends `frames` frames. False with a reason on standard error.
  bool Write(const float *samples, int64_t frames);
  // Writes the header's sizes and closes the file.
  bool Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Writes `frames` frames of interleaved float samples. Returns false and prints
// a reason on failure.
bool WriteWavFloat(const std::string &path, const float *samples, int64_t frames, int channels,
                   int sample_rate);

}  // namespace zk::tool
