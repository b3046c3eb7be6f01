// Sound made longer (or shorter) by a factor with its pitch kept, through
// FFmpeg's atempo filter: slow motion keeps voices and music in tune.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zk::tool {

// Interleaved stereo sound stretched a piece at a time to about factor x its
// length (factor 2 plays twice as long). Factors beyond the filter's range
// of one stage (0.5 to 2) take several stages.
class SoundStretcher {
 public:
  SoundStretcher();
  ~SoundStretcher();
  SoundStretcher(const SoundStretcher &) = delete;
  SoundStretcher &operator=(const SoundStretcher &) = delete;

  // Sets the filter up for sound at `sample_rate`. False, with a reason on
  // standard error, when it cannot be.
  bool Open(int sample_rate, double factor);
  // Stretches `frames` more frames, appending what comes out to *out.
  bool Push(const float *samples, int64_t frames, std::vector<float> *out);
  // The end of the sound: appends the rest to *out.
  bool Finish(std::vector<float> *out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zk::tool
