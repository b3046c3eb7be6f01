/*
 * Feeds the scaled mono sum of each frame to two banks of combs and all-passes with different line
 * lengths, then mixes both banks and the dry input into each output. The constructor fixes the
 * lengths and clears the lines; update changes only gains and coefficients, so a sounding tail
 * carries on through a parameter change.
 */
#include "audio_effects/revmodel.h"

#include <cstring>

#include "audio_effects/param_blocks.h"

namespace zk::audio_effects {
namespace {

// The classic model's own denormal test: a float whose exponent field is 0
// (zero or denormal) reads as 0.
inline float Undenormal(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0x7f800000u) == 0 ? 0.0f : value;
}

}  // namespace

revmodel::revmodel() {
  for (int side = 0; side < 2; ++side) {
    for (int c = 0; c < kCombs; ++c) {
      Comb &comb = combs_[side][c];
      // Zeroes the buffer, store and index, and the length too, which is therefore set afterwards.
      comb = Comb{};
      comb.length = kCombLengths[c] + side * kStereoSpread;
    }
    for (int a = 0; a < kAllpasses; ++a) {
      Allpass &allpass = allpasses_[side][a];
      allpass = Allpass{};
      allpass.feedback = 0.5f;
      allpass.length = kAllpassLengths[a] + side * kStereoSpread;
    }
  }
}

void revmodel::init(float *params) { update(params); }

void revmodel::update(float *params) {
  using namespace revmodel_params;
  room_size_ = params[kRoom] * 0.28f + 0.7f;
  width_ = params[kWidth];
  damping_ = params[kDamping];
  wet_ = params[kWet] * 3.0f;
  dry_ = params[kDry] * 2.0f;
  mode_ = 0.0f;
  // Width 1 gives wet1 = wet and wet2 = 0, keeping the banks apart; width 0 gives wet / 2 for
  // both, the same reverb on each side.
  wet1_ = wet_ * (width_ * 0.5f + 0.5f);
  wet2_ = (1.0f - width_) * 0.5f * wet_;
  room_size_used_ = room_size_;
  damping_used_ = damping_;
  gain_ = 0.015f;
  for (auto &bank : combs_) {
    for (Comb &comb : bank) {
      comb.feedback = room_size_used_;
      comb.damp1 = damping_used_;
      comb.damp2 = 1.0f - damping_used_;
    }
  }
}

void revmodel::process(float *in, float *out, int32_t count) {
  const int32_t frames = count / 2;
  for (int32_t i = 0; i < frames; ++i) {
    // Both inputs are read before either output is written, so in and out may be the same block.
    const float in_l = in[2 * i];
    const float in_r = in[2 * i + 1];
    const float x = (in_l + in_r) * gain_;
    float sums[2];
    for (int side = 0; side < 2; ++side) {
      float sum = 0.0f;
      for (Comb &comb : combs_[side]) {
        const float o = Undenormal(comb.buffer[comb.index]);
        comb.store = Undenormal(o * comb.damp2 + comb.store * comb.damp1);
        comb.buffer[comb.index] = comb.store * comb.feedback + x;
        if (++comb.index >= comb.length) comb.index = 0;
        // Sums the value read from the line, not the damped store, which only shapes what is fed
        // back.
        sum += o;
      }
      for (Allpass &allpass : allpasses_[side]) {
        const float b = Undenormal(allpass.buffer[allpass.index]);
        const float v = sum;
        sum = b - v;
        // With feedback 0.5, an impulse of 1 comes out as -1 at once, then 1 and 0.5 after one and
        // two line lengths.
        allpass.buffer[allpass.index] = v + b * allpass.feedback;
        if (++allpass.index >= allpass.length) allpass.index = 0;
      }
      sums[side] = sum;
    }
    const float l = sums[0];
    const float r = sums[1];
    out[2 * i] = (r * wet2_ + l * wet1_) + in_l * dry_;
    out[2 * i + 1] = (r * wet1_ + l * wet2_) + in_r * dry_;
  }
}

}  // namespace zk::audio_effects
