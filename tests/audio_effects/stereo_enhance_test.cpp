// Stereo enhance: width, the delayed side and its ring.
#include "audio_effects/stereo_enhance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio_effects/param_blocks.h"
#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"

namespace {

using namespace zk::audio_effects;
using namespace zk::audio_effects::stereo_enhance_params;

// (x - m) * w + m for w = 1 can differ from x by a rounding of m.
constexpr float kMidRoundingTolerance = 1e-7f;

std::vector<float> Block(float rate, float width, float delay_ms, float cross) {
  return zk::test::ParamBlock(
      kCount, {{kRate, rate}, {kWidth, width}, {kDelay, delay_ms}, {kCross, cross}});
}

std::vector<float> Enhance(float width, float delay_ms, float cross, const std::vector<float> &in) {
  AudioEffectStereoEnhance enhance;
  std::vector<float> p = Block(48000, width, delay_ms, cross);
  enhance.init(p.data());
  return zk::test::Process(enhance, in);
}

TEST(StereoEnhance, UnitWidthWithoutDelayIsTheIdentity) {
  std::vector<float> in = zk::test::Noise(2000, 0.5f, 25);
  std::vector<float> out = Enhance(1, 0, 0, in);
  // With w = 1 the formula first subtracts the mid and then adds it back, so equality holds only
  // up to rounding.
  for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], kMidRoundingTolerance);
}

TEST(StereoEnhance, ZeroWidthGivesTheMidSignalWithTheRightSideDelayed) {
  std::vector<float> in = zk::test::Noise(2000, 0.5f, 26);
  // The delay is 2 ms * 48000 / 1000 = 96 frames.
  std::vector<float> out = Enhance(0, 2, 0, in);  // 96 frames
  for (int32_t i = 0; i < 2000; ++i) {
    const float mid = (in[2 * i] + in[2 * i + 1]) * 0.5f;
    // Width 0 reduces (x - m) * w + m to m with no rounding, hence the exact comparison.
    ASSERT_EQ(out[2 * i], mid) << i;
    // Nothing is in the ring for the first 96 frames, so the right side starts with zeros; frame
    // 96 then carries the mid of frame 0.
    const float late = i >= 96 ? (in[2 * (i - 96)] + in[2 * (i - 96) + 1]) * 0.5f : 0.0f;
    ASSERT_EQ(out[2 * i + 1], late) << i;
  }
}

TEST(StereoEnhance, CrossTermReadsZerosUntilTheDelayHasBeenWritten) {
  std::vector<float> in = zk::test::Noise(1000, 0.5f, 27);
  std::vector<float> out = Enhance(1, 2, 0.5f, in);
  for (int32_t i = 0; i < 1000; ++i) {
    float t = 0;
    // The term is cross times the delayed mid. A pair (0.4, 0.2) written 96 frames earlier gives
    // 0.5 * 0.6 * 0.5 = 0.15, expected added on the left and subtracted on the right.
    if (i >= 96) t = 0.5f * (in[2 * (i - 96)] + in[2 * (i - 96) + 1]) * 0.5f;
    ASSERT_NEAR(out[2 * i], in[2 * i] + t, 4 * kMidRoundingTolerance) << i;
    ASSERT_NEAR(out[2 * i + 1], in[2 * i + 1] - t, 4 * kMidRoundingTolerance) << i;
  }
}

TEST(StereoEnhance, RingHoldsAtLeastFiftyTwoMilliseconds) {
  // The expected lengths are powers of two at or above 52 ms of frames: 48000 Hz needs 2496 and
  // gets 4096, 8000 Hz needs 416 and gets 512. A rate of 0 still leaves a ring of one entry.
  struct Case {
    float rate;
    uint32_t length;
  } cases[] = {{48000, 4096}, {44100, 4096}, {8000, 512}, {0, 1}};
  for (const Case &c : cases) {
    AudioEffectStereoEnhance enhance;
    std::vector<float> p = Block(c.rate, 1, 0, 0);
    enhance.init(p.data());
    EXPECT_EQ(enhance.ring_length(), c.length) << c.rate;
  }
}

}  // namespace
