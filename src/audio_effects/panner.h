// Panner (effect 21): moves the stereo balance; the attenuated side is fed
// into the kept side.
#pragma once

#include <cstdint>

#include "audio_effects/audio_filter.h"

namespace zk::audio_effects {

class AudioEffectPanner : public AudioFilter {
 public:
  static constexpr int kParamCount = 2;

  // Block: 0 sample rate (kept, no effect), 1 pan (-1 left to +1 right).
  void init(float *params) override { update(params); }
  void update(float *params) override;
  void process(float *in, float *out, int32_t count) override;

 private:
  float rate_ = 0.0f;
  float pan_ = 0.0f;
};

}  // namespace zk::audio_effects
