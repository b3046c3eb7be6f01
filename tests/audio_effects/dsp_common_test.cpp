/*
 * Compares the shared numeric helpers of the effects with tables of inputs and expected results.
 * Each test stands alone, with no state between them. Comparisons are exact apart from the decibel
 * conversion, which is allowed a relative rounding error.
 */
#include "audio_effects/dsp_common.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Double-precision conversions agree with the closed forms to rounding.
constexpr double kDoubleRounding = 1e-12;

TEST(DspCommon, DecibelsToGain) {
  const double cases[][2] = {{0, 1}, {20, 10}, {-20, 0.1}, {-6, 0.501187233627272}, {-120, 1e-6}};
  // The tolerance scales with the expected gain, so 1e-6 at -120 dB is held to within 1e-18.
  for (const auto &c : cases)
    EXPECT_NEAR(zk::audio_effects::DbToGain(c[0]), c[1], c[1] * kDoubleRounding);
}

// Right pans lower left to 1 - position, left pans lower right to 1 + position: -0.25 gives 0.75.
// Position 3 acts as 1, so no gain turns negative.
TEST(DspCommon, PanLawAttenuatesOneSideAndNeverBoosts) {
  // {position, left, right}
  const double cases[][3] = {{0, 1, 1}, {0.5, 0.5, 1}, {-0.25, 1, 0.75},
                             {1, 0, 1}, {-1, 1, 0},    {3, 0, 1}};
  for (const auto &c : cases) {
    zk::audio_effects::PanGains g = zk::audio_effects::PanLaw(c[0]);
    EXPECT_EQ(g.left, c[1]) << c[0];
    EXPECT_EQ(g.right, c[2]) << c[0];
  }
}

TEST(DspCommon, RingLengthIsThePowerOfTwoAboveTheFrameCount) {
  struct Case {
    float rate, seconds;
    uint32_t length;
  };
  // The power is strictly above the count: 1024 frames need 2048, 1023 need 1024. Negative and NaN
  // rates count as 1 Hz, and huge products stop at 2^31.
  const Case cases[] = {
      {44100, 0.24f, 16384}, {48000, 3.1f, 262144}, {1024, 1, 2048},
      {1023, 1, 1024},       {44100, 0, 1},         {0, 0.24f, 1},
      {-48000, 1, 2},        {NAN, 1, 2},           {1e30f, 1, 2147483648u},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(zk::audio_effects::RingLength(c.rate, c.seconds), c.length)
        << c.rate << " x " << c.seconds;
    EXPECT_EQ(zk::audio_effects::RingMask(c.length), c.length - 1);
  }
}

TEST(DspCommon, FlushToZeroRemovesMagnitudesBelowTwoToTheMinus111) {
  const float tiny = std::ldexp(1.0f, -111);
  // {value, expected}
  const float cases[][2] = {{1.0f, 1.0f},
                            {-0.25f, -0.25f},
                            {tiny, tiny},
                            {-tiny, -tiny},
                            {std::nextafter(tiny, 0.0f), 0.0f},
                            {std::ldexp(1.0f, -120), 0.0f},
                            {-std::ldexp(1.0f, -125), 0.0f},
                            {std::numeric_limits<float>::denorm_min(), 0.0f},
                            {0.0f, 0.0f}};
  // EXPECT_EQ takes -0 and 0 as equal, so the sign of a flushed negative is left open.
  for (const auto &c : cases) EXPECT_EQ(zk::audio_effects::FlushToZero(c[0]), c[1]) << c[0];
}

TEST(DspCommon, OnePoleCoefficient) {
  EXPECT_EQ(zk::audio_effects::OnePoleCoefficient(0, 48000), 1.0f);
  // The exponent is computed in double and narrowed before the float exp; another order could
  // change the last bit.
  EXPECT_EQ(zk::audio_effects::OnePoleCoefficient(1000, 48000),
            std::exp(static_cast<float>(-2.0 * zk::audio_effects::kPi * 1000.0 / 48000.0)));
  // An unusable rate is treated as 1 Hz.
  EXPECT_EQ(zk::audio_effects::OnePoleCoefficient(0.1, 0),
            zk::audio_effects::OnePoleCoefficient(0.1, 1));
  EXPECT_EQ(zk::audio_effects::OnePoleCoefficient(0.1, -5),
            zk::audio_effects::OnePoleCoefficient(0.1, 1));
}

}  // namespace
