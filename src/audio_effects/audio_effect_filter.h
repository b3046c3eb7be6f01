// Effects 6 to 13: one to four identical single-precision biquad stages per
// channel, designed by AudioFilterSW for one of eight filter types.
//
// Parameter block: filter_params (param_blocks.h). The gain is linear and
// acts on the peaking filter and the shelves; kOrder is truncated, 0 to 3
// selecting one to four stages and anything else leaving the output
// untouched.
#pragma once

#include <cstdint>

#include "audio_effects/audio_filter.h"
#include "audio_effects/audio_filter_sw.h"
#include "audio_effects/param_blocks.h"

namespace zk::audio_effects {

class AudioEffectFilter : public AudioFilter {
 public:
  explicit AudioEffectFilter(int32_t type) : type_(type) {}

  // update, then links every stage to the designer and clears its history.
  void init(float *params) override;
  // Keeps the block; the stages are redesigned at the next process.
  void update(float *params) override { params_.Take(params); }
  void process(float *in, float *out, int32_t count) override;

  const FilterStage &stage(int channel, int index) const { return stages_[channel * 4 + index]; }
  const AudioFilterSW &designer() const { return designer_; }

 private:
  AudioFilterSW designer_;
  FilterStage stages_[8];  // channel 0 stages 0 to 3, then channel 1
  int32_t type_;
  KeptBlock<filter_params::kCount> params_;
};

}  // namespace zk::audio_effects
