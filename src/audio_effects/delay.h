// Delay (effect 18): two panned echo taps of the input plus a low-passed
// feedback echo that recirculates through its own ring.
//
// Parameter block: delay_params (param_blocks.h). A tap or the feedback echo
// is on when its switch element is above 0; the dry gain is linear, delays
// are in ms and levels in dB.
#pragma once

#include <cstdint>
#include <vector>

#include "audio_effects/audio_filter.h"
#include "audio_effects/param_blocks.h"

namespace zk::audio_effects {

class AudioEffectDelay : public AudioFilter {
 public:
  static constexpr int32_t kChunkFrames = 256;
  // Both rings hold at least this many seconds.
  static constexpr float kRingSeconds = 3.1f;

  void init(float *params) override;
  void update(float *params) override { params_.Take(params); }
  void process(float *in, float *out, int32_t count) override;

  uint32_t ring_frames() const { return mask_ + 1; }

 private:
  void ProcessChunk(const float *in, float *out, int32_t frames);

  std::vector<float> ring_;      // input history, stereo frames
  std::vector<float> feedback_;  // feedback history, same length
  uint32_t write_ = 0;
  uint32_t mask_ = 0;
  uint32_t feedback_pos_ = 0;
  float state_l_ = 0.0f;
  float state_r_ = 0.0f;
  KeptBlock<delay_params::kCount> params_;
};

}  // namespace zk::audio_effects
