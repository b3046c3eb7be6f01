// Distortion (effect 22): each channel is split at a cut-off frequency by a
// one-pole low-pass; the low band is driven into one of five curves and the
// high band is added back unchanged.
#pragma once

#include <cstdint>

#include "audio_effects/audio_filter.h"

namespace zk::audio_effects {

class AudioEffectDistortion : public AudioFilter {
 public:
  static constexpr int kParamCount = 6;
  // Floats shaped per pass of the curve.
  static constexpr int32_t kChunk = 512;
  enum Curve : int32_t {
    kPower = 0,
    kArctangent = 1,
    kQuantise = 2,
    kExponential = 3,
    kRational = 4
  };

  // Block: 0 sample rate; 1 curve (truncated; 0 to 4, others pass the low
  // band through); 2 input gain (dB); 3 cut-off (Hz); 4 amount (0 to 1);
  // 5 output gain (dB).
  void init(float *params) override;
  void update(float *params) override;
  void process(float *in, float *out, int32_t count) override;

 private:
  float states_[2] = {};
  // The chunk's driven low band (then its shaped values) and high band.
  float driven_[kChunk] = {};
  float high_[kChunk] = {};
  float rate_ = 1.0f;
  int32_t curve_ = 0;
  float input_db_ = 0.0f;
  float output_db_ = 0.0f;
  float cutoff_hz_ = 0.0f;
  float amount_ = 0.0f;
};

}  // namespace zk::audio_effects
