// The common interface of the 26 stereo audio effects handed to the host as
// handles. An effect is constructed by the factory, initialised once with its
// first parameter block, then updated and run block by block, and destroyed
// through zk::Object's virtual destructor by zk_af_close.
//
// Samples: 32-bit floats, two channels interleaved (element 2i left, 2i+1
// right of frame i); `count` counts floats, not frames. Parameter blocks are
// caller-owned float arrays whose layout each effect documents; effects copy
// what they need and never keep the pointer. Some effects write into the
// parameter block or into the input array, so neither is const.
#pragma once

#include <cstdint>

#include "frame/object.h"

namespace zk::audio_effects {

class AudioFilter : public zk::Object {
 public:
  ~AudioFilter() override = default;

  // Called exactly once, right after construction: takes the first parameter
  // block, sizes and clears buffers and running state.
  virtual void init(float *params) = 0;
  // Takes a later parameter block; keeps delay lines, filter memories and
  // oscillator phases unless the effect says otherwise.
  virtual void update(float *params) = 0;
  // Runs the effect over `count` floats of `in`, writing `count` floats of
  // `out`. `in` and `out` are distinct arrays. Allocates nothing.
  virtual void process(float *in, float *out, int32_t count) = 0;
  // Frames by which the output lags the input for the parameters in force,
  // beyond any delay that is part of the sound (echo taps, pre-delay).
  virtual int32_t latency() const { return 0; }
};

}  // namespace zk::audio_effects
