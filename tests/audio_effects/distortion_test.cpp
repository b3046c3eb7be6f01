// The distortion: the cut-off, the quantiser and the shaping curves.
#include "audio_effects/distortion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio_effects/dsp_common.h"
#include "audio_effects/param_blocks.h"
#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"

namespace {

using namespace zk::audio_effects;
using namespace zk::audio_effects::distortion_params;

// Drive and output are in dB, the cut-off is in Hz, and the curve number travels as a float like
// the rest of the block.
std::vector<float> Block(float rate, float curve, float drive, float cutoff, float amount,
                         float output) {
  return zk::test::ParamBlock(kCount, {{kRate, rate},
                                       {kCurve, curve},
                                       {kDrive, drive},
                                       {kCutoff, cutoff},
                                       {kAmount, amount},
                                       {kOutput, output}});
}

// With a cut-off of 0 the low band stays 0, each curve maps 0 to 0, and the high band is the whole
// input. It comes back bit for bit because the output gain of -6 dB applies to the low band alone.
// Curve 7 has no shape of its own.
TEST(Distortion, CutOffZeroPassesTheInputForEveryCurve) {
  std::vector<float> in = zk::test::Noise(2000, 0.9f, 21);
  for (float curve : {0, 1, 2, 3, 4, 7}) {
    for (float amount : {0.0f, 0.5f, 1.0f}) {
      AudioEffectDistortion dist;
      std::vector<float> p = Block(48000, curve, 12, 0, amount, -6);
      dist.init(p.data());
      EXPECT_EQ(zk::test::Process(dist, in), in) << "curve " << curve << " amount " << amount;
    }
  }
}

TEST(Distortion, QuantiserAtFullAmountUsesQuarterSteps) {
  // A cut-off far above the signal puts all of it into the low band.
  AudioEffectDistortion dist;
  // An amount of 1 gives 2^(0 * 14 + 2) = 4 levels per unit, so the steps are 1/4 wide.
  std::vector<float> p = Block(48000, 2, 0, 1e9f, 1, 0);
  dist.init(p.data());
  std::vector<float> in = zk::test::Noise(2000, 1.0f, 22);
  std::vector<float> out = zk::test::Process(dist, in);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(out[i] * 4, std::round(out[i] * 4)) << i;
    // Rounding to the nearest step is off by at most half a step, 0.125.
    ASSERT_LE(std::fabs(out[i] - in[i]), 0.125f) << i;
  }
}

TEST(Distortion, CurvesShapeTheLowBandWithinTheirRange) {
  // Driven hard (+24 dB) with everything in the low band: the power curve
  // clamps at 1, the arctangent normalises to its asymptote, the rational
  // curve saturates at (q + 1) / q = 4/3 for q = 2k / (1 - k) = 3; the
  // asymmetric exponential saturates at 1 on the positive side only. All keep
  // the sign of the input.
  struct Case {
    float curve;
    float bound;
  } cases[] = {{0, 1.0f}, {1, 1.0f}, {3, INFINITY}, {4, 4.0f / 3.0f}};
  std::vector<float> in = zk::test::Noise(1000, 1.0f, 23);
  for (const Case &c : cases) {
    AudioEffectDistortion dist;
    std::vector<float> p = Block(48000, c.curve, 24, 1e9f, 0.6f, 0);
    dist.init(p.data());
    std::vector<float> out = zk::test::Process(dist, in);
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_LE(std::fabs(out[i]), c.bound + 1e-6f) << c.curve;
      // The infinite bound in the table covers curve 3's negative side; its positive side is
      // limited here.
      if (c.curve == 3 && out[i] > 0) {
        ASSERT_LE(out[i], 1.0f + 1e-6f);
      }
      // Tiny inputs are left out, since a result that rounds to 0 has no sign to compare.
      if (std::fabs(in[i]) > 1e-3f) {
        ASSERT_EQ(out[i] > 0, in[i] > 0) << c.curve << " " << i;
      }
    }
  }
}

// The distortion as first written: one sample at a time, both channels'
// low-pass states in turn, the curve chosen per sample and the C library's
// transcendental functions.
class PlainDistortion {
 public:
  explicit PlainDistortion(const std::vector<float> &p) { update(p); }
  // Replaces the settings but not the low-pass states, so a change in mid-stream would continue
  // from the current signal.
  void update(const std::vector<float> &p) {
    rate_ = zk::audio_effects::SafeRate(p[kRate]);
    curve_ = static_cast<int32_t>(p[kCurve]);
    input_db_ = p[kDrive];
    cutoff_hz_ = p[kCutoff];
    amount_ = p[kAmount];
    output_db_ = p[kOutput];
  }
  void process(const float *in, float *out, int32_t count) {
    // c weights the old state and b the new sample. They add up to 1, so a constant input passes
    // the low-pass unchanged.
    const float c = zk::audio_effects::OnePoleCoefficient(cutoff_hz_, rate_);
    const float b = 1.0f - c;
    const float gain_in = static_cast<float>(zk::audio_effects::DbToGain(input_db_));
    const float gain_out = static_cast<float>(zk::audio_effects::DbToGain(output_db_));
    const float k = amount_;
    // The arctangent's steepness grows from 0.001 at k = 0, almost a straight line, to 999.001 at
    // k = 1.
    const float x1 =
        static_cast<float>(std::pow(10.0, 3.0 * static_cast<double>(k * k)) - 1.0 + 0.001);
    // Scales the arctangent so that x = 1 comes out as 1 / (8k + 1): 0.2 for k = 0.5.
    const float norm = static_cast<float>(
        1.0 / (static_cast<double>(std::atan(x1)) * (static_cast<double>(8.0f * k) + 1.0)));
    // From 65536 levels per unit at k = 0 down to 4 at k = 1.
    const float levels = std::pow(2.0f, static_cast<float>((1.0 - k) * 14.0 + 2.0));
    // 1.00001 keeps the divisor above 0 at k = 1, where q becomes about 200000.
    const float q = static_cast<float>(static_cast<double>(2.0f * k) / (1.00001 - k));
    // Works on whole frames, so an odd float at the end is not processed.
    const int32_t floats = 2 * (count / 2);
    for (int32_t j = 0; j < floats; ++j) {
      // Samples are interleaved, so the lowest bit of j picks the channel's own state.
      float &state = states_[j & 1];
      const float x_in = in[j];
      const float lp = zk::audio_effects::FlushToZero(c * state + b * x_in);
      state = lp;
      // The remainder after the low-pass. Since it is taken from the same lp that feeds the curve,
      // an unshaped low band plus this gives the input back.
      const float high = x_in - lp;
      const float x = lp * gain_in;
      float y;
      switch (curve_) {
        case 0: {
          // A negative base with a fractional exponent gives NaN, so the power takes the magnitude
          // and the sign is put back. The exponent stays at 0.0001 for k = 1, which keeps 0 at 0,
          // whereas pow(0, 0) is 1.
          const float sign = x < 0.0f ? -1.0f : 1.0f;
          y = std::clamp(sign * std::pow(std::fabs(x), static_cast<float>(1.0001 - k)), -1.0f,
                         1.0f);
          break;
        }
        case 1:
          y = std::atan(x * x1) * norm;
          break;
        case 2:
          // Rounds to the nearest level, halves upwards: x = 0.3 with 4 levels gives floor(1.7) /
          // 4 = 0.25.
          y = std::floor(static_cast<float>(static_cast<double>(x * levels) + 0.5)) / levels;
          break;
        case 3: {
          const double t = x * 0.686306;
          // The pull is what makes the curve asymmetric: t = 1 gives about 0.81 and t = -1 about
          // -1.29. The mix of double and float steps has to stay, because the results are compared
          // byte for byte.
          const double pull = (std::exp(-0.75 * std::sqrt(std::fabs(t))) + 1.0) * -t;
          y = (std::exp(static_cast<float>(t)) - std::exp(static_cast<float>(pull))) /
              (std::exp(static_cast<float>(-t)) + std::exp(static_cast<float>(t)));
          break;
        }
        case 4:
          // For q = 3 an input of 1 gives 4 / 4 = 1, and large inputs approach 4/3.
          y = static_cast<float>((static_cast<double>(q) + 1.0) * x /
                                 (std::fabs(static_cast<double>(x)) * q + 1.0));
          break;
        default:
          y = x;
      }
      // The high band is added after the output gain and keeps its level.
      out[j] = y * gain_out + high;
    }
  }

 private:
  // One state for each channel, kept between calls so that split blocks continue seamlessly.
  float states_[2] = {};
  float rate_ = 1.0f;
  int32_t curve_ = 0;
  float input_db_ = 0.0f, output_db_ = 0.0f, cutoff_hz_ = 0.0f, amount_ = 0.0f;
};

TEST(Distortion, GivesThePlainLoopsBytes) {
  std::vector<float> in = zk::test::Noise(6000, 0.8f, 24);
  // Loud and silent stretches, signed zeros and one non-finite sample.
  for (int32_t i = 1000; i < 1200; ++i) in[i] *= 40.0f;
  // Signed zeros test whether both versions keep the sign of zero through the filter and the
  // curve.
  for (int32_t i = 2000; i < 2600; ++i) in[i] = (i % 3 == 0) ? -0.0f : 0.0f;
  // An odd index, so the NaN enters the right channel.
  in[4001] = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float curve, drive, cutoff, amount, output;
  } cases[] = {{1, 12, 2000, 0.5f, -6}, {1, 40, 20000, 1, 0},    {1, -20, 50, 0, 3},
               {1, 0, 1e9f, 0.2f, 0},   {3, 12, 2000, 0.5f, -6}, {3, 30, 8000, 0.9f, 0},
               {0, 6, 3000, 0.7f, -3},  {2, 0, 1e9f, 1, 0},      {2, 10, 500, 0.4f, 0},
               {4, 24, 2500, 0.6f, -2}, {7, 6, 1000, 0.5f, 0},   {1, 12, 0, 0.5f, 0}};
  for (const Case &c : cases) {
    for (float rate : {48000.0f, 22050.0f}) {
      const std::vector<float> p = Block(rate, c.curve, c.drive, c.cutoff, c.amount, c.output);
      // init takes a pointer to mutable floats, so it gets a copy and p stays const for the
      // reference.
      std::vector<float> block = p;
      AudioEffectDistortion dist;
      dist.init(block.data());
      PlainDistortion plain(p);
      std::vector<float> fast(in.size()), slow(in.size());
      // Blocks of uneven sizes, larger and smaller than the effect's chunk.
      const size_t steps[] = {2, 1024, 1030, 6, 3000, 4000, 10};
      size_t at = 0;
      for (size_t s = 0; at < in.size(); ++s) {
        // The steps are even, so no frame is split. The last block is cut to what remains.
        const size_t n = std::min(steps[s % 7], in.size() - at);
        dist.process(in.data() + at, fast.data() + at, static_cast<int32_t>(n));
        plain.process(in.data() + at, slow.data() + at, static_cast<int32_t>(n));
        at += n;
      }
      ASSERT_EQ(at, in.size());
      // Bytes are compared because == would call NaN unequal to itself and -0 equal to +0.
      EXPECT_EQ(std::memcmp(fast.data(), slow.data(), fast.size() * sizeof(float)), 0)
          << "curve " << c.curve << " amount " << c.amount << " rate " << rate;
    }
  }
}

}  // namespace
