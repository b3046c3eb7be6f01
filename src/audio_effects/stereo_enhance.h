// Stereo enhance (effect 17): widens or narrows the image around the mid
// signal and can add a delayed pseudo-stereo component.
#pragma once

#include <cstdint>
#include <vector>

#include "audio_effects/audio_filter.h"

namespace zk::audio_effects {

class AudioEffectStereoEnhance : public AudioFilter {
 public:
  static constexpr int kParamCount = 4;
  // The ring holds at least this many seconds of mono samples.
  static constexpr float kRingSeconds = 0.052f;

  // Block: 0 sample rate; 1 width (1 leaves the image unchanged); 2 delay
  // (ms); 3 cross (> 0 mixes the delayed mid signal into both sides).
  void init(float *params) override;
  void update(float *params) override;
  void process(float *in, float *out, int32_t count) override;

  uint32_t ring_length() const { return mask_ + 1; }

 private:
  std::vector<float> ring_;
  uint32_t write_ = 0;
  uint32_t mask_ = 0;
  float rate_ = 1.0f;
  float width_ = 1.0f;
  float delay_ms_ = 0.0f;
  float cross_ = 0.0f;
};

}  // namespace zk::audio_effects
