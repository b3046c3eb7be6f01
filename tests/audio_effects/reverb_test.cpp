/*
 * Checks the reverb's line lengths and onsets, its dry and wet mix, the pre-delay, the low cut and
 * two ways of running the combs. Tests of the whole effect fill a ReverbSettings, pass its block
 * to init(), process a signal and read the output or the left engine's scratch buffer, which holds
 * the input after pre-delay and low cut. update() keeps the engines' history, which the tests
 * pairing two effects rely on. The last test drives bare combs with no engine around them.
 */
#include "audio_effects/reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio_effects/param_blocks.h"
#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"

namespace {

using zk::audio_effects::AudioEffectReverb;
using zk::audio_effects::ReverbEngine;
using namespace zk::audio_effects::reverb_params;

struct ReverbSettings {
  float rate = 48000, room = 0.6f, damping = 0.4f, spread = 1, low_cut = 0, dry = 0.8f, wet = 0.5f,
        pre_delay_ms = 20, pre_delay_feedback = 0.3f;
  // Builds the block from the current values, so it must be called again after a field changes; an
  // earlier block does not follow.
  std::vector<float> Block() const {
    return zk::test::ParamBlock(kCount, {{kRate, rate},
                                         {kRoom, room},
                                         {kDamping, damping},
                                         {kSpread, spread},
                                         {kLowCut, low_cut},
                                         {kDry, dry},
                                         {kWet, wet},
                                         {kPreDelay, pre_delay_ms},
                                         {kPreDelayFeedback, pre_delay_feedback}});
  }
};

TEST(Reverb, LineLengthsScaleWithTheSampleRate) {
  struct Case {
    float rate;
    // Comb and all-pass lengths scale from 44100 Hz to the nearest sample: 1116 * 48000 / 44100 =
    // 1214.7 gives 1215. The pre-delay line is half a second plus one sample: 48000 / 2 + 1 =
    // 24001.
    int32_t comb1_left, comb1_right, allpass4_left, pre_delay;
  } cases[] = {{48000, 1215, 1240, 605, 24001},
               {44100, 1116, 1139, 556, 22051},
               {0, 5, 5, 5, 1}};  // treated as 1 Hz: the minimum lengths
  for (const Case &c : cases) {
    ReverbSettings s;
    s.rate = c.rate;
    AudioEffectReverb reverb;
    // The temporary block lives until the end of this statement, long enough for the call.
    reverb.init(s.Block().data());
    EXPECT_EQ(reverb.left().comb_length(0), c.comb1_left) << c.rate;
    EXPECT_EQ(reverb.right().comb_length(0), c.comb1_right) << c.rate;
    EXPECT_EQ(reverb.left().allpass_length(3), c.allpass4_left) << c.rate;
    EXPECT_EQ(reverb.left().pre_delay_length(), c.pre_delay) << c.rate;
    std::vector<float> out = zk::test::Process(reverb, zk::test::Noise(3000, 0.5f, 12));
    for (float x : out) ASSERT_TRUE(std::isfinite(x));
  }
}

TEST(Reverb, SpreadLengthensOnlyTheRightEngine) {
  // With no pre-delay echoes, the first wet sample of each channel arrives
  // after its shortest comb: 1215 left; right 1240 at full spread, 1215 at
  // none. Spread amounts beyond 1 act as 1.
  struct Case {
    float spread;
    int64_t right_onset;
  } cases[] = {{1, 1240}, {0, 1215}, {5, 1240}, {-2, 1215}};
  for (const Case &c : cases) {
    ReverbSettings s;
    s.spread = c.spread;
    s.dry = 0;
    s.wet = 1;
    s.pre_delay_feedback = 0;
    AudioEffectReverb reverb;
    reverb.init(s.Block().data());
    // 3000 frames leave room for the latest onset expected, 1240.
    std::vector<float> out = zk::test::Process(reverb, zk::test::Impulse(3000));
    EXPECT_EQ(zk::test::FirstNonZero(out, 0), 1215) << c.spread;
    EXPECT_EQ(zk::test::FirstNonZero(out, 1), c.right_onset) << c.spread;
  }
}

TEST(Reverb, NoWetIsTheScaledInputWhileTheEnginesKeepRunning) {
  ReverbSettings s;
  s.wet = 0;
  s.dry = 0.7f;
  AudioEffectReverb silent, audible;
  silent.init(s.Block().data());
  std::vector<float> first = zk::test::Noise(3000, 0.5f, 13),
                     second = zk::test::Noise(3000, 0.5f, 14);
  std::vector<float> out = zk::test::Process(silent, first);
  // Exact equality holds because the expected value is the same single float product.
  for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(out[i], first[i] * 0.7f) << i;
  s.wet = 0.5f;
  audible.init(s.Block().data());
  // Gives audible the same history as silent, so any difference on the second block would mean the
  // engines had stopped while wet was 0.
  zk::test::Process(audible, first);
  silent.update(s.Block().data());
  EXPECT_EQ(zk::test::Process(silent, second), zk::test::Process(audible, second));
}

// The engine input after the pre-delay, for an impulse at sample 0.
std::vector<float> PreDelayed(float rate, float pre_delay_ms, float feedback) {
  ReverbSettings s;
  s.rate = rate;
  s.pre_delay_ms = pre_delay_ms;
  s.pre_delay_feedback = feedback;
  AudioEffectReverb reverb;
  reverb.init(s.Block().data());
  zk::test::Process(reverb, zk::test::Impulse(1000));
  // The buffer belongs to the local reverb; the returned vector copies it before the reverb is
  // destroyed.
  const float *scratch = reverb.left().scratch();
  return std::vector<float>(scratch, scratch + 1000);
}

TEST(Reverb, PreDelayEchoesEveryDSamples) {
  struct Case {
    float rate, ms;
    int32_t d;
  } cases[] = {{44100, 2, 88}, {44100, 0.1f, 10}, {48000, 0, 10}, {48000, 5, 240}};
  // The delay is the time in whole samples, but at least 10: 2 ms at 44100 Hz is 88.2, so 88,
  // while 0.1 ms is 4.41, so 10.
  for (const Case &c : cases) {
    std::vector<float> x = PreDelayed(c.rate, c.ms, 0.5f);
    for (int32_t i = 0; i < 1000; ++i) {
      // The k-th echo has a gain of 0.5 to the power k: with d = 240, sample 480 is 0.25. Powers
      // of two are exact in float, even the 99th at d = 10, so no tolerance is needed.
      float expected = i % c.d == 0 ? std::pow(0.5f, static_cast<float>(i / c.d)) : 0.0f;
      ASSERT_EQ(x[i], expected) << "rate " << c.rate << " ms " << c.ms << " at " << i;
    }
  }
}

TEST(Reverb, PreDelayWithoutFeedbackPassesTheInput) {
  ReverbSettings s;
  s.pre_delay_feedback = 0;
  AudioEffectReverb reverb;
  reverb.init(s.Block().data());
  std::vector<float> in = zk::test::Noise(1024, 0.5f, 15);
  zk::test::Process(reverb, in);
  for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(reverb.left().scratch()[i], in[2 * i]) << i;
}

TEST(Reverb, PreDelayLongerThanItsBufferIsHeldAtTheLastSample) {
  // At 1000 Hz the pre-delay buffer holds 501 samples, so 100 s act as 500.
  ReverbEngine engine;
  engine.set_sample_rate(1000);
  engine.Setup();
  EXPECT_EQ(engine.pre_delay_length(), 501);
  // 100000 ms would be 100000 samples at this rate; it is held at 500, the buffer length less one.
  engine.set_pre_delay(100000);
  engine.set_pre_delay_feedback(0.5f);
  std::vector<float> in(1000, 0.0f), out(1000);
  in[0] = 1;
  engine.Process(in.data(), out.data(), 1000);
  // Starts at 1 to skip the impulse itself. The second echo would fall on sample 1000, just past
  // the block.
  for (int32_t i = 1; i < 1000; ++i) ASSERT_EQ(engine.scratch()[i], i == 500 ? 0.5f : 0.0f) << i;
}

TEST(Reverb, LowCutZeroSkipsTheFilterAndKeepsItsState) {
  ReverbSettings s;
  // Without feedback the pre-delay adds no echoes, so block b, which only paused hears, cannot
  // reach the later comparison through the delay line.
  s.pre_delay_feedback = 0;
  s.low_cut = 0.1f;
  std::vector<float> a = zk::test::Noise(512, 0.5f, 16), b = zk::test::Noise(512, 0.5f, 17),
                     c = zk::test::Noise(512, 0.5f, 18);
  AudioEffectReverb paused, steady;
  paused.init(s.Block().data());
  steady.init(s.Block().data());
  zk::test::Process(paused, a);
  zk::test::Process(steady, a);
  s.low_cut = 0;
  paused.update(s.Block().data());
  zk::test::Process(paused, b);
  for (int32_t i = 0; i < 512; ++i) ASSERT_EQ(paused.left().scratch()[i], b[2 * i]);
  s.low_cut = 0.1f;
  paused.update(s.Block().data());
  zk::test::Process(paused, c);
  // steady goes from a straight to c. Equal results show that paused kept the filter state from
  // the end of a, untouched by b.
  zk::test::Process(steady, c);
  for (int32_t i = 0; i < 512; ++i)
    ASSERT_EQ(paused.left().scratch()[i], steady.left().scratch()[i]) << i;
  // And the filter does cut: a constant input decays toward zero.
  std::vector<float> dc(2 * 1024, 0.5f);
  zk::test::Process(steady, dc);
  // After 1024 frames the 0.5 input must have fallen below a tenth of its level.
  EXPECT_LT(std::fabs(steady.left().scratch()[1023]), 0.05f);
}

}  // namespace

namespace {

TEST(ReverbCombs, InterleavedCombsMatchThePlainLoop) {
  // Eight combs with lines already holding a tail, different lengths and
  // spreads, run over blocks that wrap their indices several times.
  std::mt19937 rng(40);
  std::uniform_real_distribution<float> dist(-1, 1);
  zk::audio_effects::ReverbComb serial[8], interleaved[8];
  for (int c = 0; c < 8; ++c) {
    zk::audio_effects::ReverbComb &comb = serial[c];
    comb.spread = c % 3 == 0 ? 0 : 7 + c;
    // Lengths run from 40 to 145 samples, always longer than the spread, so 300 samples wrap even
    // the longest line twice.
    comb.length = 40 + 13 * c + comb.spread;
    comb.buffer.resize(comb.length);
    for (float &x : comb.buffer) x = dist(rng);
    comb.buffer[c] = 1e-30f;  // flushed once multiplied by the feedback
    comb.feedback = 0.7f + 0.03f * c;
    comb.damping = 0.1f * c;
    comb.store = dist(rng);
    // Starts each comb on the slot holding the tiny value.
    comb.index = c;
    // Copied once every field is set, so both sets start from the same state.
    interleaved[c] = comb;
  }
  // The combs are not reset between amounts, so each later pass starts from the lines and indices
  // the one before left.
  for (float amount : {1.0f, 0.25f, 0.0f}) {
    std::vector<float> in(300), a(300), b(300);
    for (float &x : in) x = dist(rng);
    // Both outputs start with the same random contents, so the comparison also holds for combs
    // that add to what is there.
    for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = dist(rng);
    zk::audio_effects::RunReverbCombsSerial(serial, 8, amount, in.data(), a.data(), 300);
    zk::audio_effects::RunReverbCombs(interleaved, 8, amount, in.data(), b.data(), 300);
    ASSERT_EQ(a, b) << amount;
    // Equal output is not enough: a difference left in a line, index or store might show only in a
    // later block.
    for (int c = 0; c < 8; ++c) {
      ASSERT_EQ(serial[c].buffer, interleaved[c].buffer) << c;
      ASSERT_EQ(serial[c].index, interleaved[c].index) << c;
      ASSERT_EQ(serial[c].store, interleaved[c].store) << c;
    }
  }
}

}  // namespace
