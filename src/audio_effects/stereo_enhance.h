// Stereo enhance (effect 17): widens or narrows the image around the mid
// signal and can add a delayed pseudo-stereo component.
//
// Parameter block: stereo_enhance_params (param_blocks.h). A width of 1
// leaves the image unchanged; the delay is in ms; a cross above 0 mixes the
// delayed mid signal into both sides, otherwise the right side is delayed.
#pragma once

#include <cstdint>
#include <vector>

#include "audio_effects/audio_filter.h"
#include "audio_effects/param_blocks.h"

namespace zk::audio_effects {

class AudioEffectStereoEnhance : public AudioFilter {
 public:
  // The ring holds at least this many seconds of mono samples.
  static constexpr float kRingSeconds = 0.052f;

  void init(float *params) override;
  void update(float *params) override { params_.Take(params); }
  void process(float *in, float *out, int32_t count) override;

  uint32_t ring_length() const { return mask_ + 1; }

 private:
  std::vector<float> ring_;
  uint32_t write_ = 0;
  uint32_t mask_ = 0;
  KeptBlock<stereo_enhance_params::kCount> params_;
};

}  // namespace zk::audio_effects
