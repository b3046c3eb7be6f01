// Effects 14 to 16: graphic equalisers with 6, 10 or 21 fixed bands. The
// output is the sum of the band-pass outputs, each weighted by its gain; there
// is no dry path. The bands are designed once, in init, for the sample rate
// of the first block.
//
// Parameter block: eq_params (param_blocks.h), N = 6, 10 or 21 band gains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio_effects/audio_filter.h"
#include "audio_effects/equalizer_bands.h"

namespace zk::audio_effects {

class AudioEffectEQ : public AudioFilter {
 public:
  // mode 0: 6 bands, 2: 10 bands, 3: 21 bands.
  explicit AudioEffectEQ(uint32_t mode) : mode_(mode) {}

  void init(float *params) override;
  // Takes the band gains; a new sample rate is not designed for.
  void update(float *params) override;
  void process(float *in, float *out, int32_t count) override;

  const EqualizerBands &bandSet() const { return bands_; }
  size_t bandCount() const { return db_gains_.size(); }

 private:
  struct BandState {
    float alpha = 0.0f, beta = 0.0f, gamma = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    // y = (alpha (x - x[n-2]) + gamma y[n-1]) - beta y[n-2], then the history
    // shifts.
    float run(float x) {
      const float y = (alpha * (x - x2) + gamma * y1) - beta * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      return y;
    }
  };

  std::vector<BandState> states_[2];  // left, right
  std::vector<float> linear_gains_;
  EqualizerBands bands_;
  std::vector<float> db_gains_;
  uint32_t mode_;
};

}  // namespace zk::audio_effects
