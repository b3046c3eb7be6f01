// Panner (effect 21): moves the stereo balance; the attenuated side is fed
// into the kept side.
//
// Parameter block: panner_params (param_blocks.h); the sample rate has no
// effect, the pan runs from -1 (left) to +1 (right).
#pragma once

#include <cstdint>

#include "audio_effects/audio_filter.h"
#include "audio_effects/param_blocks.h"

namespace zk::audio_effects {

class AudioEffectPanner : public AudioFilter {
 public:
  void init(float *params) override { update(params); }
  void update(float *params) override { params_.Take(params); }
  void process(float *in, float *out, int32_t count) override;

 private:
  KeptBlock<panner_params::kCount> params_;
};

}  // namespace zk::audio_effects
