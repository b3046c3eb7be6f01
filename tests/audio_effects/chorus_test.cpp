#include "audio_effects/chorus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio_effects/dsp_common.h"
#include "audio_effects/param_blocks.h"
#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"

namespace {

using zk::audio_effects::AudioEffectChorus;
using namespace zk::audio_effects::chorus_params;

// A chorus block whose four voices all get the same settings.
std::vector<float> ChorusBlock(float rate, float count_minus_one, float dry, float wet,
                               float delay_ms, float lfo_hz, float depth_ms, float level_db,
                               float cutoff_hz, float pan) {
  std::vector<float> p = zk::test::ParamBlock(
      kCount, {{kRate, rate}, {kVoices, count_minus_one}, {kDry, dry}, {kWet, wet}});
  for (int32_t v = 0; v < kMaxVoices; ++v) {
    p[Voice(v, kVoiceDelay)] = delay_ms;
    p[Voice(v, kVoiceRate)] = lfo_hz;
    p[Voice(v, kVoiceDepth)] = depth_ms;
    p[Voice(v, kVoiceLevel)] = level_db;
    p[Voice(v, kVoiceCutoff)] = cutoff_hz;
    p[Voice(v, kVoicePan)] = pan;
  }
  return p;
}

TEST(Chorus, RingIsTheSmallestPowerOfTwoAboveQuarterSecondish) {
  struct Case {
    float rate;
    uint32_t frames;
  } cases[] = {{44100, 16384}, {48000, 16384}, {96000, 32768}, {8000, 2048}, {0, 1}, {-48000, 1}};
  for (const Case &c : cases) {
    AudioEffectChorus chorus;
    std::vector<float> p = ChorusBlock(c.rate, 0, 1, 1, 10, 1, 1, 0, 8000, 0);
    chorus.init(p.data());
    EXPECT_EQ(chorus.ring_frames(), c.frames) << "rate " << c.rate;
  }
}

TEST(Chorus, CountZeroIsDryOnlyButTheRingStillRecords) {
  AudioEffectChorus chorus;
  // Voice count element -1: no voice runs.
  std::vector<float> p = ChorusBlock(48000, -1, 0.7f, 1, 100, 0, 0, 0, 20000, 0);
  chorus.init(p.data());
  std::vector<float> in = zk::test::Noise(3000, 0.5f, 1);
  std::vector<float> out = zk::test::Process(chorus, in);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], 0.7f * in[i]) << i;

  // One voice, 100 ms late, no depth, no filter: the recorded input comes back
  // 4800 frames after it went in, although no voice ran when it was written.
  p = ChorusBlock(48000, 0, 0, 1, 100, 0, 0, 0, 20000, 0);
  chorus.update(p.data());
  std::vector<float> later = zk::test::Process(chorus, std::vector<float>(2 * 3000, 0.0f));
  for (int32_t i = 0; i < 3000; ++i) {
    int32_t source = 3000 + i - 4800;
    float expected = source >= 0 ? in[2 * source] : 0.0f;
    ASSERT_EQ(later[2 * i], expected) << i;
  }
}

TEST(Chorus, VoiceWithoutDepthIsAPlainEchoAtLeastTenFramesLate) {
  struct Case {
    float delay_ms;
    int64_t frames_late;
  } cases[] = {{5, 240}, {100, 4800}, {0.1f, 10}, {0, 10}};
  for (const Case &c : cases) {
    AudioEffectChorus chorus;
    std::vector<float> p = ChorusBlock(48000, 0, 0, 1, c.delay_ms, 3, 0, 0, 16000, 0);
    chorus.init(p.data());
    std::vector<float> out = zk::test::Process(chorus, zk::test::Impulse(6000, 1.0f, -0.5f));
    EXPECT_EQ(zk::test::FirstNonZero(out, 0), c.frames_late) << c.delay_ms;
    EXPECT_EQ(out[2 * c.frames_late], 1.0f);
    EXPECT_EQ(out[2 * c.frames_late + 1], -0.5f);
    EXPECT_EQ(zk::test::FirstNonZero(out, 0, c.frames_late + 1), -1);
  }
}

TEST(Chorus, CutOffZeroSilencesTheVoiceAndFreezesItsPhase) {
  AudioEffectChorus chorus;
  std::vector<float> p = ChorusBlock(48000, 1, 0.5f, 1, 10, 2, 2, 0, 0, 0);
  // Voice 1 runs normally, so the phases can be compared.
  p[Voice(1, kVoiceCutoff)] = 5000;
  chorus.init(p.data());
  std::vector<float> in = zk::test::Noise(1000, 0.5f, 2);
  // Only voice 0 (cut-off 0): the output is the dry signal.
  p[kVoices] = 0;
  chorus.update(p.data());
  std::vector<float> out = zk::test::Process(chorus, in);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], 0.5f * in[i]);
  p[kVoices] = 1;
  chorus.update(p.data());
  zk::test::Process(chorus, in);
  EXPECT_EQ(chorus.voice_phase(0), 0);
  EXPECT_NE(chorus.voice_phase(1), 0);
}

TEST(Chorus, CutOffFromSixteenKilohertzBypassesTheLowPass) {
  // An impulse through a 2 ms echo: unfiltered it arrives as one sample,
  // filtered (just below the bypass) it is smeared over the next frames.
  auto echo = [](float cutoff) {
    AudioEffectChorus chorus;
    std::vector<float> p = ChorusBlock(48000, 0, 0, 1, 2, 0, 0, 0, cutoff, 0);
    chorus.init(p.data());
    return zk::test::Process(chorus, zk::test::Impulse(200));
  };
  for (float cutoff : {16000.0f, 20000.0f}) {
    std::vector<float> out = echo(cutoff);
    EXPECT_EQ(out[2 * 96], 1.0f);
    EXPECT_EQ(zk::test::FirstNonZero(out, 0, 97), -1);
  }
  std::vector<float> filtered = echo(15999.0f);
  EXPECT_LT(filtered[2 * 96], 1.0f);
  EXPECT_GT(filtered[2 * 97], 0.0f);
}

TEST(Chorus, SweptVoiceStaysWithinItsDepthAndPansWithTheLaw) {
  // Depth 1 ms at 48 kHz sweeps the delay over 240 +- 48 frames; with a pan
  // of 1 the left gain is 0.
  AudioEffectChorus chorus;
  std::vector<float> p = ChorusBlock(48000, 0, 0, 1, 5, 4, 1, 0, 16000, 1);
  chorus.init(p.data());
  std::vector<float> out = zk::test::Process(chorus, zk::test::Impulse(1000));
  int64_t first = zk::test::FirstNonZero(out, 1);
  EXPECT_GE(first, 240 - 48 - 1);
  EXPECT_LE(first, 240 + 48 + 1);
  EXPECT_EQ(zk::test::FirstNonZero(out, 0), -1);
}

TEST(Chorus, VoiceGainRoundsTheLevelTimesWetAndThePanOnce) {
  // An unswept, unfiltered echo of a unit impulse carries the voice's gains
  // exactly: g = float(gain(level) x wet), then float(g x pan gain), with the
  // level's gain and the pan gains in double. These settings are ones where
  // rounding the level's gain or a pan gain to float first gives other
  // values.
  struct Case {
    float level_db, wet, pan;
  } cases[] = {{-6, 0.7f, 0.1f}, {-3, 0.3f, 0.35f}, {2, 0.9f, -0.15f}, {-12.5f, 0.7f, 0.2f}};
  for (const Case &c : cases) {
    AudioEffectChorus chorus;
    std::vector<float> p = ChorusBlock(48000, 0, 0, c.wet, 5, 0, 0, c.level_db, 16000, c.pan);
    chorus.init(p.data());
    std::vector<float> out = zk::test::Process(chorus, zk::test::Impulse(300));
    const float g = static_cast<float>(zk::audio_effects::DbToGain(c.level_db) * c.wet);
    const zk::audio_effects::PanGains pan = zk::audio_effects::PanLaw(c.pan);
    EXPECT_EQ(out[2 * 240], static_cast<float>(g * pan.left)) << c.level_db << " " << c.pan;
    EXPECT_EQ(out[2 * 240 + 1], static_cast<float>(g * pan.right)) << c.level_db << " " << c.pan;
  }
}

TEST(Chorus, VoiceCountIsClampedToFour) {
  AudioEffectChorus chorus;
  std::vector<float> p = ChorusBlock(48000, 40, 1, 1, 10, 1, 1, 0, 8000, 0);
  chorus.init(p.data());
  EXPECT_EQ(chorus.voice_count(), 4);
  p[kVoices] = -7;
  chorus.update(p.data());
  EXPECT_EQ(chorus.voice_count(), 0);
}

TEST(Chorus, SweepsAreConvertedPerChunkOf256Frames) {
  // Each chunk converts the sweep once and the stored phase advances by the
  // chunk's rounded total, so one long block must match blocks of exactly
  // 256 frames, and blocks of another size must not.
  std::vector<float> p = ChorusBlock(48000, 3, 0.5f, 0.5f, 12, 0.75f, 3, -3, 4000, -0.3f);
  std::vector<float> in = zk::test::Noise(4096, 0.5f, 3);
  AudioEffectChorus whole;
  whole.init(p.data());
  std::vector<float> expected = zk::test::Process(whole, in);
  AudioEffectChorus pieces;
  pieces.init(p.data());
  std::vector<float> out(in.size());
  for (int32_t frame = 0; frame < 4096; frame += 256)
    pieces.process(in.data() + 2 * frame, out.data() + 2 * frame, 2 * 256);
  EXPECT_EQ(out, expected);

  AudioEffectChorus odd;
  odd.init(p.data());
  for (int32_t frame = 0; frame < 4096; frame += 128)
    odd.process(in.data() + 2 * frame, out.data() + 2 * frame, 2 * 128);
  EXPECT_NE(out, expected);
}

}  // namespace

namespace {

TEST(Chorus, SweepTableHoldsTheSineOfEveryPhaseFraction) {
  const float *table = zk::audio_effects::ChorusSweepSine();
  float (*volatile sine)(float) = ::sinf;  // the C library's, not a folded constant
  for (uint32_t k = 0; k < 65536; ++k) {
    const float fraction = static_cast<float>(k) / 65536.0f;
    ASSERT_EQ(table[k], sine(static_cast<float>(2.0 * M_PI * fraction))) << k;
  }
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_EQ(table[16384], 1.0f);
}

}  // namespace
