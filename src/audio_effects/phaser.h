// Phaser (effect 23): each channel through six first-order all-pass sections
// whose common coefficient follows a sine oscillator, with feedback around
// the chain; the chain output is added to the input.
#pragma once

#include <cstdint>

#include "audio_effects/audio_filter.h"

namespace zk::audio_effects {

class AudioEffectPhaser : public AudioFilter {
 public:
  static constexpr int kParamCount = 6;
  static constexpr int kSections = 6;

  // Block: 0 sample rate; 1 minimum frequency (Hz); 2 maximum frequency (Hz);
  // 3 oscillator rate (Hz); 4 feedback (factor); 5 depth (gain of the chain
  // output added to the input).
  void init(float *params) override;
  void update(float *params) override;
  void process(float *in, float *out, int32_t count) override;

  float phase() const { return phase_; }

 private:
  struct Section {
    float a;
    float z;
  };

  float phase_ = 0.0f;
  float memory_[2] = {};
  float rate_ = 1.0f;
  float min_hz_ = 0.0f;
  float max_hz_ = 0.0f;
  float lfo_hz_ = 0.0f;
  float feedback_ = 0.0f;
  float depth_ = 0.0f;
  Section sections_[2][kSections] = {};
};

}  // namespace zk::audio_effects
