// The classic stereo reverb (effect 5): the mono sum of the input feeds eight
// damped feedback combs per channel, whose sums pass four series all-passes;
// the two banks are cross-mixed by the width. Delay lengths are fixed in
// samples (tuned for 44100 Hz) and the buffers live inside the object.
//
// Parameter block: revmodel_params (param_blocks.h), each element from 0 to
// 1; a dry level of 0.5 passes the input at unity.
#pragma once

#include <cstdint>

#include "audio_effects/audio_filter.h"

namespace zk::audio_effects {

class revmodel : public AudioFilter {
 public:
  static constexpr int kCombs = 8;
  static constexpr int kAllpasses = 4;
  static constexpr int32_t kCombLengths[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  static constexpr int32_t kAllpassLengths[kAllpasses] = {556, 441, 341, 225};
  // The right channel's lines are this many samples longer.
  static constexpr int32_t kStereoSpread = 23;

  revmodel();

  void init(float *params) override;
  void update(float *params) override;
  void process(float *in, float *out, int32_t count) override;

 private:
  static constexpr int32_t kMaxComb = 1617 + kStereoSpread;
  static constexpr int32_t kMaxAllpass = 556 + kStereoSpread;

  struct Comb {
    float feedback;
    float store;
    float damp1;
    float damp2;
    float buffer[kMaxComb];
    int32_t length;
    int32_t index;
  };
  struct Allpass {
    float feedback;
    float buffer[kMaxAllpass];
    int32_t length;
    int32_t index;
  };

  float gain_ = 0.015f;
  float room_size_ = 0.0f;
  float room_size_used_ = 0.0f;
  float damping_ = 0.0f;
  float damping_used_ = 0.0f;
  float wet_ = 0.0f;
  float wet1_ = 0.0f;
  float wet2_ = 0.0f;
  float dry_ = 0.0f;
  float width_ = 0.0f;
  float mode_ = 0.0f;
  Comb combs_[2][kCombs];  // [0] left, [1] right
  Allpass allpasses_[2][kAllpasses];
};

}  // namespace zk::audio_effects
