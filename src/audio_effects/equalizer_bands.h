// The band set of the graphic equalisers: fixed centre frequencies and, per
// band, the coefficients of a second-order band-pass with unit gain at the
// centre and -3 dB at a lower edge half the band's width below it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zk::audio_effects {

class EqualizerBands {
 public:
  struct Band {
    float centre = 0.0f;  // Hz
    // y = (alpha (x - x[n-2]) + gamma y[n-1]) - beta y[n-2]; all zero (the
    // band is silent) until designed or when the design has no solution.
    float alpha = 0.0f;
    float beta = 0.0f;
    float gamma = 0.0f;
  };

  // The centre frequencies of equaliser mode 0 (6 bands), 2 (10) or 3 (21);
  // empty for any other mode.
  static std::vector<float> CentresForMode(uint32_t mode);

  void setSampleRate(float rate) { sample_rate_ = rate; }
  float sampleRate() const { return sample_rate_; }

  // Replaces the bands with `centres` (coefficients zero) and designs each.
  void setBands(const std::vector<float> &centres);
  // Designs every band for the current sample rate.
  void design();

  const std::vector<Band> &bands() const { return bands_; }

 private:
  void designBand(size_t index);

  std::vector<Band> bands_;
  float sample_rate_ = 44100.0f;
};

}  // namespace zk::audio_effects
