// One double-precision second-order section of the Biquads effects: a
// low-pass, high-pass, low shelf or high shelf with its own state per channel.
#pragma once

#include <cstdint>

namespace zk::audio_effects {

class BiquadSection {
 public:
  enum Type : int32_t { kLowPass = 0, kHighPass = 1, kLowShelf = 2, kHighShelf = 3 };

  // Designs the section from a Biquads parameter block (biquads_params in
  // param_blocks.h), whose kType element selects the type. The state is
  // left alone.
  void design(const float *params);

  // Filters the floats of channel `channel` (0 left, 1 right) found at
  // positions channel, channel + 2, ... below `count`, from `in` to `out`.
  // Each output is clamped to [-1, 1]; the recursion keeps the unclamped value.
  void filter(const float *in, float *out, int32_t count, int channel);

  int32_t type() const { return type_; }
  double gain() const { return gain_; }
  double b0() const { return b0_; }
  double b1() const { return b1_; }
  double b2() const { return b2_; }
  double a1() const { return a1_; }
  double a2() const { return a2_; }

 private:
  int32_t type_ = 0;
  double gain_ = 0.0;
  double frequency_ = 0.0;
  double slope_ = 0.0;
  // Coefficients normalised to a0 = 1; all zero (silence) until designed.
  double b0_ = 0.0, b1_ = 0.0, b2_ = 0.0, a1_ = 0.0, a2_ = 0.0;
  // Per channel: x[n-1], x[n-2], y[n-1], y[n-2].
  double state_[2][4] = {{0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}};
};

}  // namespace zk::audio_effects
