// Amplify (effect 24): a gain in decibels that ramps linearly, across one
// block, from the previous block's gain to the current one.
#pragma once

#include <cstdint>

#include "audio_effects/audio_filter.h"

namespace zk::audio_effects {

class AudioEffectAmplify : public AudioFilter {
 public:
  static constexpr int kParamCount = 2;

  // Block: 0 sample rate (kept, no effect), 1 gain (dB).
  void init(float *params) override;
  void update(float *params) override;
  void process(float *in, float *out, int32_t count) override;

 private:
  float previous_db_ = 0.0f;
  float rate_ = 0.0f;
  float gain_db_ = 0.0f;
};

}  // namespace zk::audio_effects
