// Effects 6 to 13: one to four identical single-precision biquad stages per
// channel, designed by AudioFilterSW for one of eight filter types.
//
// Parameter block (5 floats): 0 sample rate (Hz), 1 frequency (Hz), 2 q,
// 3 gain (linear; peaking and shelves), 4 order (truncated; 0 to 3 select
// one to four stages, anything else leaves the output untouched).
#pragma once

#include <cstdint>

#include "audio_effects/audio_filter.h"
#include "audio_effects/audio_filter_sw.h"

namespace zk::audio_effects {

class AudioEffectFilter : public AudioFilter {
 public:
  explicit AudioEffectFilter(int32_t type) : type_(type) {}

  // update, then links every stage to the designer and clears its history.
  void init(float *params) override;
  // Copies the five values; the stages are redesigned at the next process.
  void update(float *params) override;
  void process(float *in, float *out, int32_t count) override;

  const FilterStage &stage(int channel, int index) const { return stages_[channel * 4 + index]; }
  const AudioFilterSW &designer() const { return designer_; }

 private:
  AudioFilterSW designer_;
  FilterStage stages_[8];  // channel 0 stages 0 to 3, then channel 1
  int32_t type_;
  float sample_rate_ = 0.0f;
  float frequency_ = 0.0f;
  float q_ = 0.0f;
  float gain_ = 1.0f;
  int32_t order_ = 0;
};

}  // namespace zk::audio_effects
