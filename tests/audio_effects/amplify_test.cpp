// The amplifier: its gain ramp from one block to the next.
#include "audio_effects/amplify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio_effects/param_blocks.h"
#include "support/audio_effect_runs.h"

namespace {

using namespace zk::audio_effects;
using namespace zk::audio_effects::amplify_params;

std::vector<float> Block(float gain_db) {
  return zk::test::ParamBlock(kCount, {{kRate, 48000}, {kGain, gain_db}});
}

// The amplifier's ramp accumulates its step in single precision.
constexpr float kRampTolerance = 1e-6f;

// Frame i of the block after an update has gain 1 + i * (target - 1) / 100, so frame 0 still plays
// at the old gain and frame 99 stops one step short. For -6 dB the target is 0.5012, which puts
// frame 50 at about 0.7506.
TEST(Amplify, RampsFromThePreviousGainAcrossOneBlock) {
  AudioEffectAmplify amp;
  std::vector<float> p = Block(0);
  amp.init(p.data());
  std::vector<float> ones(2 * 100, 1.0f);
  std::vector<float> out = zk::test::Process(amp, ones);
  for (float x : out) ASSERT_EQ(x, 1.0f);  // no ramp after init

  p[kGain] = -6;
  amp.update(p.data());
  out = zk::test::Process(amp, ones);
  const double target = std::pow(10.0, -6.0 / 20.0);
  for (int32_t i = 0; i < 100; ++i) {
    const double expected = 1.0 + i * (target - 1.0) / 100;
    ASSERT_NEAR(out[2 * i], expected, kRampTolerance) << i;
    ASSERT_EQ(out[2 * i + 1], out[2 * i]);
  }
  // The following block starts on the exact target, not on the accumulated sum, hence the
  // equality.
  out = zk::test::Process(amp, ones);
  EXPECT_EQ(out[0], static_cast<float>(target));
  EXPECT_NEAR(out[199], target, kRampTolerance);
}

// A zero-length call has no frames to ramp over but still makes the new gain the ramp's start, so
// the next block is flat at 1.9953.
TEST(Amplify, EmptyBlockStillTakesTheGainAsTheNextStart) {
  AudioEffectAmplify amp;
  std::vector<float> p = Block(0);
  amp.init(p.data());
  p[kGain] = 6;
  amp.update(p.data());
  float sentinel = -42;
  amp.process(nullptr, &sentinel, 0);
  EXPECT_EQ(sentinel, -42);
  std::vector<float> out = zk::test::Process(amp, std::vector<float>(2 * 50, 1.0f));
  for (float x : out) ASSERT_NEAR(x, std::pow(10.0, 6.0 / 20.0), kRampTolerance);
}

}  // namespace
