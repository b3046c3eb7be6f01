// Distortion (effect 22): each channel is split at a cut-off frequency by a
// one-pole low-pass; the low band is driven into one of five curves and the
// high band is added back unchanged.
//
// Parameter block: distortion_params (param_blocks.h). kCurve is truncated
// (0 to 4 select a Curve, other values pass the low band through); the drive
// and output gains are in dB and the amount runs from 0 to 1.
#pragma once

#include <cstdint>

#include "audio_effects/audio_filter.h"
#include "audio_effects/param_blocks.h"

namespace zk::audio_effects {

class AudioEffectDistortion : public AudioFilter {
 public:
  // Floats shaped per pass of the curve.
  static constexpr int32_t kChunk = 512;
  enum Curve : int32_t {
    kPower = 0,
    kArctangent = 1,
    kQuantise = 2,
    kExponential = 3,
    kRational = 4
  };

  void init(float *params) override;
  void update(float *params) override { params_.Take(params); }
  void process(float *in, float *out, int32_t count) override;

 private:
  float states_[2] = {};
  // The chunk's driven low band (then its shaped values) and high band.
  float driven_[kChunk] = {};
  float high_[kChunk] = {};
  KeptBlock<distortion_params::kCount> params_;
};

}  // namespace zk::audio_effects
