// Amplify, distortion, panner and stereo enhance.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "afx2_signals.h"
#include "audio_effects/amplify.h"
#include "audio_effects/distortion.h"
#include "audio_effects/dsp_common.h"
#include "audio_effects/panner.h"
#include "audio_effects/stereo_enhance.h"

namespace {

using namespace zkaf;

// The amplifier's ramp accumulates its step in single precision.
constexpr float kRampTolerance = 1e-6f;
// (x - m) * w + m for w = 1 can differ from x by a rounding of m.
constexpr float kMidRoundingTolerance = 1e-7f;

TEST(Amplify, RampsFromThePreviousGainAcrossOneBlock) {
  AudioEffectAmplify amp;
  // The block is the sample rate followed by the gain in decibels, so this starts at a factor of
  // 1.
  std::vector<float> p = {48000, 0};
  amp.init(p.data());
  std::vector<float> ones(2 * 100, 1.0f);
  std::vector<float> out = afx2::Run(amp, ones);
  for (float x : out) ASSERT_EQ(x, 1.0f);  // no ramp after init

  p[1] = -6;
  amp.update(p.data());
  out = afx2::Run(amp, ones);
  const double target = std::pow(10.0, -6.0 / 20.0);
  for (int32_t i = 0; i < 100; ++i) {
    // Frame 0 still has the old gain and the target would be reached at frame 100, the first of
    // the next block. For -6 dB the target is about 0.5012, so frame 50 expects about 0.7506.
    const double expected = 1.0 + i * (target - 1.0) / 100;
    ASSERT_NEAR(out[2 * i], expected, kRampTolerance) << i;
    ASSERT_EQ(out[2 * i + 1], out[2 * i]);
  }
  out = afx2::Run(amp, ones);
  // The next block has to start from the target itself and not from the accumulated sum, which is
  // why this sample is compared exactly.
  EXPECT_EQ(out[0], static_cast<float>(target));
  EXPECT_NEAR(out[199], target, kRampTolerance);
}

TEST(Amplify, EmptyBlockStillTakesTheGainAsTheNextStart) {
  AudioEffectAmplify amp;
  std::vector<float> p = {48000, 0};
  amp.init(p.data());
  p[1] = 6;
  amp.update(p.data());
  float sentinel = -42;
  // With zero frames the null input must not be read and the output must not be written, yet the
  // new gain still has to become the start of the next ramp.
  amp.process(nullptr, &sentinel, 0);
  EXPECT_EQ(sentinel, -42);
  std::vector<float> out = afx2::Run(amp, std::vector<float>(2 * 50, 1.0f));
  // The gain is flat at about 1.995; a ramp from 1 would show in the first frame.
  for (float x : out) ASSERT_NEAR(x, std::pow(10.0, 6.0 / 20.0), kRampTolerance);
}

TEST(Distortion, CutOffZeroPassesTheInputForEveryCurve) {
  std::vector<float> in = afx2::Noise(2000, 21, 0.9f);
  // Curve 7 lies beyond the numbers the other distortion tests use, so a value without a curve of
  // its own is covered too.
  for (float curve : {0, 1, 2, 3, 4, 7}) {
    for (float amount : {0.0f, 0.5f, 1.0f}) {
      AudioEffectDistortion dist;
      // A cut-off of 0 leaves the low band empty. The nonzero third and last parameters are there
      // to show that neither changes the level of what passes by the shaper.
      std::vector<float> p = {48000, curve, 12, 0, amount, -6};
      dist.init(p.data());
      EXPECT_EQ(afx2::Run(dist, in), in) << "curve " << curve << " amount " << amount;
    }
  }
}

TEST(Distortion, QuantiserAtFullAmountUsesQuarterSteps) {
  // A cut-off far above the signal puts all of it into the low band.
  AudioEffectDistortion dist;
  std::vector<float> p = {48000, 2, 0, 1e9f, 1, 0};
  dist.init(p.data());
  std::vector<float> in = afx2::Noise(2000, 22, 1.0f);
  std::vector<float> out = afx2::Run(dist, in);
  for (size_t i = 0; i < in.size(); ++i) {
    // A multiple of 0.25 times 4 is a whole number, so rounding must not change it.
    ASSERT_EQ(out[i] * 4, std::round(out[i] * 4)) << i;
    // Rounding to the nearest quarter moves a sample by half a step at most: 0.3 becomes 0.25,
    // which is 0.05 away.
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
    // Curve 3 gets an infinite bound because its negative side is not limited to 1; its positive
    // side is checked separately in the loop.
    float curve;
    float bound;
  } cases[] = {{0, 1.0f}, {1, 1.0f}, {3, INFINITY}, {4, 4.0f / 3.0f}};
  std::vector<float> in = afx2::Noise(1000, 23, 1.0f);
  for (const Case &c : cases) {
    AudioEffectDistortion dist;
    std::vector<float> p = {48000, c.curve, 24, 1e9f, 0.6f, 0};
    dist.init(p.data());
    std::vector<float> out = afx2::Run(dist, in);
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_LE(std::fabs(out[i]), c.bound + 1e-6f) << c.curve;
      if (c.curve == 3 && out[i] > 0) {
        ASSERT_LE(out[i], 1.0f + 1e-6f);
      }
      // Signs are compared only for inputs clearly away from zero, where the shaped value cannot
      // be expected to vanish.
      if (std::fabs(in[i]) > 1e-3f) {
        ASSERT_EQ(out[i] > 0, in[i] > 0) << c.curve << " " << i;
      }
    }
  }
}

TEST(Panner, PanLawWithCrossFeed) {
  struct Case {
    float pan;
    // The two weights of an input channel add up to 1 in each row, so panning moves a channel
    // across without losing any of it. At -0.5 the left output is l + 0.5 * r and the right output
    // is 0.5 * r.
    float ll, rl;  // out.L = ll * in.L + rl * in.R
    float rr, lr;  // out.R = rr * in.R + lr * in.L
  } cases[] = {{0, 1, 0, 1, 0}, {-1, 1, 1, 0, 0}, {1, 0, 0, 1, 1}, {-0.5f, 1, 0.5f, 0.5f, 0}};
  std::vector<float> in = afx2::Noise(500, 24);
  for (const Case &c : cases) {
    AudioEffectPanner panner;
    std::vector<float> p = {48000, c.pan};
    panner.init(p.data());
    std::vector<float> out = afx2::Run(panner, in);
    for (int32_t i = 0; i < 500; ++i) {
      // The products are summed in double and rounded to float once, which the exact comparison
      // below depends on.
      const double l = in[2 * i], r = in[2 * i + 1];
      ASSERT_EQ(out[2 * i], static_cast<float>(c.ll * l + c.rl * r)) << c.pan;
      ASSERT_EQ(out[2 * i + 1], static_cast<float>(c.rr * r + c.lr * l)) << c.pan;
    }
  }
}

std::vector<float> Enhance(float width, float delay_ms, float cross, const std::vector<float> &in) {
  AudioEffectStereoEnhance enhance;
  // The block is positional: sample rate, width, delay in milliseconds, cross amount.
  std::vector<float> p = {48000, width, delay_ms, cross};
  enhance.init(p.data());
  return afx2::Run(enhance, in);
}

TEST(StereoEnhance, UnitWidthWithoutDelayIsTheIdentity) {
  std::vector<float> in = afx2::Noise(2000, 25);
  std::vector<float> out = Enhance(1, 0, 0, in);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], kMidRoundingTolerance);
}

TEST(StereoEnhance, ZeroWidthGivesTheMidSignalWithTheRightSideDelayed) {
  std::vector<float> in = afx2::Noise(2000, 26);
  std::vector<float> out = Enhance(0, 2, 0, in);  // 96 frames
  for (int32_t i = 0; i < 2000; ++i) {
    const float mid = (in[2 * i] + in[2 * i + 1]) * 0.5f;
    ASSERT_EQ(out[2 * i], mid) << i;
    // Until 96 frames have been written the delayed mid is zero; from frame 96 on it is the mid of
    // the frame 96 places earlier.
    const float late = i >= 96 ? (in[2 * (i - 96)] + in[2 * (i - 96) + 1]) * 0.5f : 0.0f;
    ASSERT_EQ(out[2 * i + 1], late) << i;
  }
}

TEST(StereoEnhance, CrossTermReadsZerosUntilTheDelayHasBeenWritten) {
  std::vector<float> in = afx2::Noise(1000, 27);
  std::vector<float> out = Enhance(1, 2, 0.5f, in);
  for (int32_t i = 0; i < 1000; ++i) {
    float t = 0;
    // The expected term is the cross amount, 0.5, times the delayed mid, and it enters the two
    // channels with opposite signs, so it cancels in their sum.
    if (i >= 96) t = 0.5f * (in[2 * (i - 96)] + in[2 * (i - 96) + 1]) * 0.5f;
    ASSERT_NEAR(out[2 * i], in[2 * i] + t, 4 * kMidRoundingTolerance) << i;
    ASSERT_NEAR(out[2 * i + 1], in[2 * i + 1] - t, 4 * kMidRoundingTolerance) << i;
  }
}

TEST(StereoEnhance, RingHoldsAtLeastFiftyTwoMilliseconds) {
  // The lengths are powers of two that hold 52 ms: 44100 Hz needs about 2293 frames, which 2048
  // could not hold, so it gets 4096.
  struct Case {
    float rate;
    uint32_t length;
  } cases[] = {{48000, 4096}, {44100, 4096}, {8000, 512}, {0, 1}};
  for (const Case &c : cases) {
    AudioEffectStereoEnhance enhance;
    std::vector<float> p = {c.rate, 1, 0, 0};
    enhance.init(p.data());
    EXPECT_EQ(enhance.ring_length(), c.length) << c.rate;
  }
}

}  // namespace
