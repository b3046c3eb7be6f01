/*
 * Measures AudioEffectDelay, which adds two panned taps and a low-passed feedback path to the dry
 * signal, with its history held in a ring of frames. Settings go through DelaySettings::Block into
 * init, which sizes the ring from the rate, and later into update, which keeps the ring's
 * contents. Most expectations come from impulses: the frame where an echo appears gives the delay,
 * and its height gives the gain. The rest compare two instances fed the same signal, one of them
 * switched or split into other block sizes.
 */
#include "audio_effects/delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio_effects/dsp_common.h"
#include "audio_effects/param_blocks.h"
#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"

namespace {

using zk::audio_effects::AudioEffectDelay;
using namespace zk::audio_effects::delay_params;

// The defaults give a plain dry signal at 48 kHz with every path off, so a test sets just what it
// examines. Switches are floats because the parameter block holds floats.
struct DelaySettings {
  float rate = 48000;
  float dry = 1;
  float tap1_on = 0, tap1_ms = 0, tap1_db = 0, tap1_pan = 0;
  float tap2_on = 0, tap2_ms = 0, tap2_db = 0, tap2_pan = 0;
  float fb_on = 0, fb_ms = 0, fb_db = 0, fb_cutoff = 20000;

  // Returns a temporary. In init(s.Block().data()) the pointer is valid until that statement ends.
  std::vector<float> Block() const {
    return zk::test::ParamBlock(kCount, {{kRate, rate},
                                         {kDry, dry},
                                         {Tap(0, kTapOn), tap1_on},
                                         {Tap(0, kTapDelay), tap1_ms},
                                         {Tap(0, kTapLevel), tap1_db},
                                         {Tap(0, kTapPan), tap1_pan},
                                         {Tap(1, kTapOn), tap2_on},
                                         {Tap(1, kTapDelay), tap2_ms},
                                         {Tap(1, kTapLevel), tap2_db},
                                         {Tap(1, kTapPan), tap2_pan},
                                         {kFeedback, fb_on},
                                         {kFeedbackDelay, fb_ms},
                                         {kFeedbackLevel, fb_db},
                                         {kFeedbackCutoff, fb_cutoff}});
  }
};

// The sizes are powers of two: 3.1 s at 48000 Hz is 148800 frames, which rounds up to 262144, and
// at 8000 Hz 24800 becomes 32768. A rate of 0 still yields a small ring of 4 frames.
TEST(Delay, RingsHoldAtLeastThreePointOneSeconds) {
  struct Case {
    float rate;
    uint32_t frames;
  } cases[] = {{48000, 262144}, {44100, 262144}, {8000, 32768}, {96000, 524288}, {0, 4}};
  for (const Case &c : cases) {
    DelaySettings s;
    s.rate = c.rate;
    AudioEffectDelay delay;
    delay.init(s.Block().data());
    EXPECT_EQ(delay.ring_frames(), c.frames) << c.rate;
  }
}

TEST(Delay, EverythingOffIsTheDrySignal) {
  DelaySettings s;
  s.dry = 0.8f;
  s.tap1_ms = 10;  // delays set, but every path is off
  s.tap2_ms = 20;
  s.fb_ms = 5;
  s.fb_db = 0;
  AudioEffectDelay delay;
  delay.init(s.Block().data());
  std::vector<float> in = zk::test::Noise(5000, 0.5f, 4);
  std::vector<float> out = zk::test::Process(delay, in);
  // Exact equality: a path that is off may not add even a rounding error.
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], 0.8f * in[i]) << i;
}

TEST(Delay, EchoTimesMeasuredFromAnImpulse) {
  struct Case {
    float rate, tap1_ms, tap2_ms, tap2_pan;
    int64_t frames1, frames2;
  } cases[] = {{48000, 100, 250, 0, 4800, 12000},
               {44100, 10, 1000, 0.5f, 441, 44100},
               {8000, 2.9f, 3000, -0.5f, 23, 24000}};
  for (const Case &c : cases) {
    DelaySettings s;
    s.rate = c.rate;
    s.tap1_on = 1;
    s.tap1_ms = c.tap1_ms;
    s.tap2_on = 1;
    s.tap2_ms = c.tap2_ms;
    s.tap2_db = -6;
    s.tap2_pan = c.tap2_pan;
    AudioEffectDelay delay;
    delay.init(s.Block().data());
    // Ten frames beyond the second echo, so that it falls inside the output.
    std::vector<float> out =
        zk::test::Process(delay, zk::test::Impulse(static_cast<int32_t>(c.frames2) + 10));
    EXPECT_EQ(out[0], 1.0f);
    // The search starts at frame 1 to step over the dry impulse. 2.9 ms at 8000 Hz is 23.2 frames,
    // and the echo is expected at 23.
    EXPECT_EQ(zk::test::FirstNonZero(out, 0, 1), c.frames1) << c.rate;
    EXPECT_EQ(out[2 * c.frames1], 1.0f);
    zk::audio_effects::PanGains pan = zk::audio_effects::PanLaw(c.tap2_pan);
    float g2 = static_cast<float>(zk::audio_effects::DbToGain(-6));
    // The pan gain is rounded to float before the product here, which suits these pans; the next
    // test uses pans where that rounding shows.
    EXPECT_EQ(out[2 * c.frames2], g2 * static_cast<float>(pan.left));
    EXPECT_EQ(out[2 * c.frames2 + 1], g2 * static_cast<float>(pan.right));
    // Searching the right channel from just after the first echo also proves that nothing sounds
    // between the two.
    EXPECT_EQ(zk::test::FirstNonZero(out, 1, c.frames1 + 1), c.frames2);
  }
}

TEST(Delay, TapGainsRoundTheLevelAndThenThePannedGainOnce) {
  // A tap's echo of a unit impulse is its panned gain exactly: g = float(gain
  // of the level), then float(g x pan gain) with the pan gain in double.
  // These pans are ones where rounding the pan gain to float first differs.
  struct Case {
    float level_db, pan;
  } cases[] = {{-6, 0.1f}, {-6, 0.15f}, {-1.5f, 0.2f}, {2, -0.35f}, {-3, -0.3f}};
  for (const Case &c : cases) {
    for (int tap = 1; tap <= 2; ++tap) {
      DelaySettings s;
      // Without the dry signal and the other tap, frame 240 (5 ms at 48 kHz) holds this tap's gain
      // alone.
      s.dry = 0;
      (tap == 1 ? s.tap1_on : s.tap2_on) = 1;
      (tap == 1 ? s.tap1_ms : s.tap2_ms) = 5;
      (tap == 1 ? s.tap1_db : s.tap2_db) = c.level_db;
      (tap == 1 ? s.tap1_pan : s.tap2_pan) = c.pan;
      AudioEffectDelay delay;
      delay.init(s.Block().data());
      std::vector<float> out = zk::test::Process(delay, zk::test::Impulse(300));
      const float g = static_cast<float>(zk::audio_effects::DbToGain(c.level_db));
      const zk::audio_effects::PanGains pan = zk::audio_effects::PanLaw(c.pan);
      // g is a float and the pan gain a double, so the product is formed in double and rounded
      // once by the cast.
      EXPECT_EQ(out[2 * 240], static_cast<float>(g * pan.left)) << tap << " " << c.pan;
      EXPECT_EQ(out[2 * 240 + 1], static_cast<float>(g * pan.right)) << tap << " " << c.pan;
    }
  }
}

TEST(Delay, FeedbackEchoReturnsAfterItsDelayAndPlaysOutOnceWhenSwitchedOff) {
  DelaySettings s;
  s.dry = 1;
  s.fb_on = 1;
  s.fb_ms = 50;  // 2400 frames
  s.fb_db = -3;
  s.fb_cutoff = 3000;
  // Both instances get the same input and settings first, so a later difference can come just from
  // the switch.
  AudioEffectDelay on, off;
  on.init(s.Block().data());
  off.init(s.Block().data());
  std::vector<float> impulse = zk::test::Impulse(6000);
  std::vector<float> a = zk::test::Process(on, impulse);
  std::vector<float> b = zk::test::Process(off, impulse);
  EXPECT_EQ(zk::test::FirstNonZero(a, 0, 1), 2400);
  // Frame 4800 is two trips of 2400 frames, which shows that the echo itself was fed back.
  EXPECT_GT(std::fabs(a[2 * 4800]), 0.0f);  // the echo of the echo
  ASSERT_EQ(a, b);

  // Switching the feedback off: the ring's contents come out once more,
  // exactly as if it had stayed on, then the path dies away.
  s.fb_on = 0;
  // update has to keep the ring: the echo due at frame 7200, which is frame 1200 of the next run,
  // is already recorded in it.
  off.update(s.Block().data());
  std::vector<float> silence(2 * 6000, 0.0f);
  a = zk::test::Process(on, silence);
  b = zk::test::Process(off, silence);
  float peak = 0.0f;
  for (int32_t i = 0; i < 2400; ++i) {
    ASSERT_EQ(b[2 * i], a[2 * i]) << i;
    peak = std::fmax(peak, std::fabs(a[2 * i]));
  }
  // Makes sure that the two matching stretches were not simply silent.
  EXPECT_GT(peak, 0.01f);
  float rest = 0.0f, kept = 0.0f;
  for (int32_t i = 2400; i < 6000; ++i) {
    rest = std::fmax(rest, std::fabs(b[2 * i]));
    kept = std::fmax(kept, std::fabs(a[2 * i]));
  }
  // With feedback off nothing new enters the ring, so the echo due at frame 3600 of this run is
  // missing from b but present in a. The small allowance leaves room for the low-pass to decay.
  EXPECT_LT(rest, 1e-3f * peak);
  EXPECT_GT(kept, 0.1f * peak);
}

TEST(Delay, FeedbackDelayBeyondTheRingIsClampedToIt) {
  DelaySettings s;
  s.fb_on = 1;
  s.fb_ms = 10000;  // 480000 frames, the ring holds 262144
  AudioEffectDelay delay;
  delay.init(s.Block().data());
  std::vector<float> out = zk::test::Process(delay, zk::test::Impulse(262144 + 100));
  // The delay becomes the full ring length. Wrapping instead would put the echo at 480000 - 262144
  // = 217856.
  EXPECT_EQ(zk::test::FirstNonZero(out, 0, 1), 262144);
}

TEST(Delay, ChunksOfAnySizeGiveTheSameOutput) {
  DelaySettings s;
  // The first tap (144 frames) and the feedback (192 frames) are shorter than a 256-frame block,
  // so they read frames written within the same call.
  s.tap1_on = 1, s.tap1_ms = 3, s.tap1_pan = -0.4f;
  s.tap2_on = 1, s.tap2_ms = 7.5f, s.tap2_db = -4;
  s.fb_on = 1, s.fb_ms = 4, s.fb_db = -2, s.fb_cutoff = 5000;
  std::vector<float> in = zk::test::Noise(3000, 0.5f, 5);
  AudioEffectDelay whole, pieces;
  whole.init(s.Block().data());
  pieces.init(s.Block().data());
  std::vector<float> expected = zk::test::Process(whole, in);
  std::vector<float> out(in.size());
  // Sizes just below, at and above 256, plus single frames. One round is 1470 frames; after two
  // rounds and one more frame the last block is cut to 59.
  const int32_t sizes[] = {1, 255, 256, 257, 700, 1};
  int32_t frame = 0;
  for (int32_t i = 0; frame < 3000; ++i) {
    int32_t n = std::min(sizes[i % 6], 3000 - frame);
    // process counts floats, two for each frame.
    pieces.process(in.data() + 2 * frame, out.data() + 2 * frame, 2 * n);
    frame += n;
  }
  EXPECT_EQ(out, expected);
}

}  // namespace
