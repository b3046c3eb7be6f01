// Amplify (effect 24): a gain in decibels that ramps linearly, across one
// block, from the previous block's gain to the current one.
//
// Parameter block: amplify_params (param_blocks.h); the sample rate has no
// effect.
#pragma once

#include <cstdint>

#include "audio_effects/audio_filter.h"
#include "audio_effects/param_blocks.h"

namespace zk::audio_effects {

class AudioEffectAmplify : public AudioFilter {
 public:
  // update; the first block runs at the gain without a ramp.
  void init(float *params) override;
  void update(float *params) override { params_.Take(params); }
  void process(float *in, float *out, int32_t count) override;

 private:
  float previous_db_ = 0.0f;
  KeptBlock<amplify_params::kCount> params_;
};

}  // namespace zk::audio_effects
