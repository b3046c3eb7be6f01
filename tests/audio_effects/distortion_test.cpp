// The distortion: the cut-off, the quantiser and the shaping curves.
#include "audio_effects/distortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"

namespace {

using namespace zkaf;

TEST(Distortion, CutOffZeroPassesTheInputForEveryCurve) {
  std::vector<float> in = zktest::Noise(2000, 0.9f, 21);
  for (float curve : {0, 1, 2, 3, 4, 7}) {
    for (float amount : {0.0f, 0.5f, 1.0f}) {
      AudioEffectDistortion dist;
      std::vector<float> p = {48000, curve, 12, 0, amount, -6};
      dist.init(p.data());
      EXPECT_EQ(zktest::Process(dist, in), in) << "curve " << curve << " amount " << amount;
    }
  }
}

TEST(Distortion, QuantiserAtFullAmountUsesQuarterSteps) {
  // A cut-off far above the signal puts all of it into the low band.
  AudioEffectDistortion dist;
  std::vector<float> p = {48000, 2, 0, 1e9f, 1, 0};
  dist.init(p.data());
  std::vector<float> in = zktest::Noise(2000, 1.0f, 22);
  std::vector<float> out = zktest::Process(dist, in);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(out[i] * 4, std::round(out[i] * 4)) << i;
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
  std::vector<float> in = zktest::Noise(1000, 1.0f, 23);
  for (const Case &c : cases) {
    AudioEffectDistortion dist;
    std::vector<float> p = {48000, c.curve, 24, 1e9f, 0.6f, 0};
    dist.init(p.data());
    std::vector<float> out = zktest::Process(dist, in);
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_LE(std::fabs(out[i]), c.bound + 1e-6f) << c.curve;
      if (c.curve == 3 && out[i] > 0) {
        ASSERT_LE(out[i], 1.0f + 1e-6f);
      }
      if (std::fabs(in[i]) > 1e-3f) {
        ASSERT_EQ(out[i] > 0, in[i] > 0) << c.curve << " " << i;
      }
    }
  }
}

}  // namespace
