// Delay (effect 18): two panned echo taps of the input plus a low-passed
// feedback echo that recirculates through its own ring.
#pragma once

#include <cstdint>
#include <vector>

#include "audio_effects/audio_filter.h"

namespace zk::audio_effects {

class AudioEffectDelay : public AudioFilter {
 public:
  static constexpr int kParamCount = 14;
  static constexpr int32_t kChunkFrames = 256;
  // Both rings hold at least this many seconds.
  static constexpr float kRingSeconds = 3.1f;

  // Block: 0 sample rate; 1 dry gain (linear); 2-5 tap 1 on, delay (ms),
  // level (dB), pan; 6-9 tap 2 likewise; 10 feedback on; 11 feedback delay
  // (ms); 12 feedback level (dB); 13 feedback cut-off (Hz). "On" means > 0.
  void init(float *params) override;
  void update(float *params) override;
  void process(float *in, float *out, int32_t count) override;

  uint32_t ring_frames() const { return mask_ + 1; }

 private:
  struct Tap {
    bool on;
    float delay_ms;
    float level_db;
    float pan;
  };

  void ProcessChunk(const float *in, float *out, int32_t frames);

  std::vector<float> ring_;      // input history, stereo frames
  std::vector<float> feedback_;  // feedback history, same length
  uint32_t write_ = 0;
  uint32_t mask_ = 0;
  uint32_t feedback_pos_ = 0;
  float state_l_ = 0.0f;
  float state_r_ = 0.0f;
  float rate_ = 1.0f;
  float dry_ = 1.0f;
  Tap tap1_ = {};
  Tap tap2_ = {};
  bool feedback_on_ = false;
  float feedback_delay_ms_ = 0.0f;
  float feedback_level_db_ = 0.0f;
  float feedback_cutoff_hz_ = 0.0f;
};

}  // namespace zk::audio_effects
