// Phaser (effect 23): each channel through six first-order all-pass sections
// whose common coefficient follows a sine oscillator, with feedback around
// the chain; the chain output is added to the input.
//
// Parameter block: phaser_params (param_blocks.h). The feedback is a factor
// and the depth the gain of the chain output added to the input.
#pragma once

#include <cstdint>

#include "audio_effects/audio_filter.h"
#include "audio_effects/param_blocks.h"

namespace zk::audio_effects {

class AudioEffectPhaser : public AudioFilter {
 public:
  static constexpr int kSections = 6;

  // update, then the oscillator and the feedback start from zero.
  void init(float *params) override;
  void update(float *params) override { params_.Take(params); }
  void process(float *in, float *out, int32_t count) override;

  float phase() const { return phase_; }

 private:
  struct Section {
    float a;
    float z;
  };

  float phase_ = 0.0f;
  float memory_[2] = {};
  Section sections_[2][kSections] = {};
  KeptBlock<phaser_params::kCount> params_;
};

}  // namespace zk::audio_effects
