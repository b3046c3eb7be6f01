// Sound made longer (or shorter) by a factor with its pitch kept, through
// the library's tempo stretcher: slow motion keeps voices and music in tune.
#pragma once

#include <cstdint>
#include <vector>

#include "zk.hpp"

namespace zk::tool {

// Interleaved stereo sound stretched a piece at a time to about factor x its
// length (factor 2 plays twice as long).
class SoundStretcher {
 public:
  // Sets the stretcher up for sound at `sample_rate`. False, with a reason
  // on standard error, when it cannot be.
  bool Open(int sample_rate, double factor);
  // Stretches `frames` more frames, appending what comes out to *out.
  bool Push(const float *samples, int64_t frames, std::vector<float> *out);
  // The end of the sound: appends the rest to *out.
  bool Finish(std::vector<float> *out);

 private:
  // Appends every frame the stretcher has ready to *out.
  bool Take(std::vector<float> *out);

  TempoHandle tempo_;
};

}  // namespace zk::tool
