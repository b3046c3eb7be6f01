/*
 * Runs the phaser on noise and either compares whole output blocks exactly or reads the sweep
 * phase after the run. Each test builds a parameter block, starts the effect with init() and
 * processes from there. update() takes new settings without resetting the phase or the filter
 * state, which lets a test raise the depth mid-stream.
 */
#include "audio_effects/phaser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio_effects/param_blocks.h"
#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"

namespace {

using zk::audio_effects::AudioEffectPhaser;
using namespace zk::audio_effects::phaser_params;

std::vector<float> PhaserBlock(float min_hz, float max_hz, float lfo_hz, float feedback,
                               float depth) {
  return zk::test::ParamBlock(kCount, {{kRate, 48000},
                                       {kMinFrequency, min_hz},
                                       {kMaxFrequency, max_hz},
                                       {kSweepRate, lfo_hz},
                                       {kFeedback, feedback},
                                       {kDepth, depth}});
}

TEST(Phaser, EqualMinimumAndMaximumIsAFixedAllPassChain) {
  std::vector<float> in = zk::test::Noise(4000, 0.5f, 6);
  std::vector<float> outputs[2];
  const float rates[] = {0.2f, 7.0f};
  for (int i = 0; i < 2; ++i) {
    AudioEffectPhaser phaser;
    std::vector<float> p = PhaserBlock(900, 900, rates[i], 0.4f, 1);
    phaser.init(p.data());
    outputs[i] = zk::test::Process(phaser, in);
  }
  EXPECT_EQ(outputs[0], outputs[1]);  // the sweep has no effect
  // A phaser that did nothing would pass the check above as well, so the output must also differ
  // from the input.
  EXPECT_NE(outputs[0], in);
}

TEST(Phaser, DepthAndFeedbackZeroPassTheInputWhileTheSectionsRun) {
  std::vector<float> first = zk::test::Noise(3000, 0.5f, 7),
                     second = zk::test::Noise(3000, 0.5f, 8);
  AudioEffectPhaser quiet, loud;
  std::vector<float> p = PhaserBlock(200, 3000, 0.7f, 0, 0);
  quiet.init(p.data());
  EXPECT_EQ(zk::test::Process(quiet, first), first);
  p[kDepth] = 1;
  loud.init(p.data());
  // The output is dropped; the run brings loud to the state quiet reached on the same block.
  zk::test::Process(loud, first);
  // The sections ran on through the silent stretch: turning the depth up now
  // gives what a phaser audible all along gives.
  quiet.update(p.data());
  EXPECT_EQ(zk::test::Process(quiet, second), zk::test::Process(loud, second));
}

TEST(Phaser, PhaseStaysWrappedEvenForAbsurdRates) {
  // At 48 kHz a 40000 Hz sweep makes 0.83 turns per sample, but 1e30 Hz makes about 2e25, far more
  // than subtracting a single turn could wrap.
  for (float lfo_hz : {1.0f, 40000.0f, 1e30f}) {
    AudioEffectPhaser phaser;
    std::vector<float> p = PhaserBlock(100, 4000, lfo_hz, 0.5f, 1);
    phaser.init(p.data());
    zk::test::Process(phaser, zk::test::Noise(2000, 0.5f, 9));
    EXPECT_GE(phaser.phase(), 0.0f) << lfo_hz;
    // The bound is a double: the float nearest 2 pi lies slightly above it, so a phase rounded up
    // to that float fails.
    EXPECT_LT(phaser.phase(), 2.0 * M_PI) << lfo_hz;
  }
}

TEST(Phaser, InitResetsThePhase) {
  AudioEffectPhaser phaser;
  std::vector<float> p = PhaserBlock(100, 4000, 3, 0.5f, 1);
  phaser.init(p.data());
  zk::test::Process(phaser, zk::test::Noise(1000, 0.5f, 10));
  // 1000 frames at 3 Hz are 0.0625 of a turn, so the phase has not wrapped back near 0.
  EXPECT_GT(phaser.phase(), 0.0f);
  phaser.update(p.data());
  EXPECT_GT(phaser.phase(), 0.0f);
  phaser.init(p.data());
  EXPECT_EQ(phaser.phase(), 0.0f);
}

}  // namespace
