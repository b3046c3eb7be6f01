// Behaviour every effect of the time-based, reverb, pitch and stereo groups
// (numbers 4, 5 and 17 to 25) shares through the exported calls; the
// filters and equalisers are in factory_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio_effects/param_blocks.h"
#include "support/alloc_counter.h"
#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"
#include "support/failure_table.h"
#include "zk.hpp"

namespace {

namespace effects = zk::audio_effects;

// The rate member is an index into params, not a frequency; -1 makes the sample-rate test skip the
// effect.
struct EffectCase {
  int32_t number;
  std::vector<float> params;  // the whole block, in the effect's order
  int32_t rate;               // the sample-rate element, or -1 where there is none
};

std::vector<float> Chorus() {
  using namespace effects::chorus_params;
  std::vector<float> block =
      zk::test::ParamBlock(kCount, {{kRate, 48000}, {kVoices, 3}, {kDry, 0.6f}, {kWet, 0.5f}});
  // Fills every voice slot, not only the three in use, so no slot is left unset. Voice 2, for
  // example, gets a delay of 14, a rate of 2.3 and a pan of 0.2.
  for (int32_t v = 0; v < kMaxVoices; ++v) {
    block[Voice(v, kVoiceDelay)] = 8.0f + 3 * v;
    block[Voice(v, kVoiceRate)] = 0.3f + v;
    block[Voice(v, kVoiceDepth)] = 1.5f;
    block[Voice(v, kVoiceLevel)] = -3;
    block[Voice(v, kVoiceCutoff)] = 6000;
    block[Voice(v, kVoicePan)] = -0.6f + 0.4f * v;
  }
  return block;
}

// Each list must have the effect's full length and order, since only a bare pointer crosses the
// exported call and no length goes with it.
std::vector<EffectCase> Cases() {
  return {
      {4, {48000, 1.25f}, effects::pitch_shift_params::kRate},
      {5, {0.7f, 0.8f, 0.4f, 0.3f, 0.6f}, -1},
      {17, {48000, 1.6f, 12, 0.4f}, effects::stereo_enhance_params::kRate},
      {18,
       {48000, 0.8f, 1, 120, -3, -0.5f, 1, 260, -6, 0.5f, 1, 300, -4, 5000},
       effects::delay_params::kRate},
      {19, Chorus(), effects::chorus_params::kRate},
      {20, {48000, 0.8f, 4, 2}, effects::pitch_shift_vocoder_params::kRate},
      {21, {48000, -0.3f}, effects::panner_params::kRate},
      {22, {48000, 1, 6, 900, 0.5f, -2}, effects::distortion_params::kRate},
      {23, {48000, 200, 3000, 0.5f, 0.6f, 0.8f}, effects::phaser_params::kRate},
      {24, {48000, -4}, effects::amplify_params::kRate},
      {25, {48000, 0.7f, 0.5f, 1, 0.05f, 0.7f, 0.4f, 25, 0.3f}, effects::reverb_params::kRate},
  };
}

TEST(AudioEffectsExports, ProcessAllocatesNothingAndGivesFiniteOutput) {
  std::vector<float> in = zk::test::Noise(4096, 0.5f, 30);
  for (const EffectCase &c : Cases()) {
    std::vector<float> params = c.params;
    void *fx = zk_af_init(c.number, params.data());
    ASSERT_NE(fx, nullptr) << c.number;
    std::vector<float> out(in.size(), 0.0f), input = in;
    {
      // The buffers are allocated before the counter starts, and up to the check its scope holds
      // only the eight process calls, so a nonzero count comes from the effect.
      zk::test::AllocationCounter counter;
      // The last argument of the call counts floats, so 512 stereo frames are passed as 1024.
      for (int32_t frame = 0; frame < 4096; frame += 512)
        zk_af_process(fx, input.data() + 2 * frame, out.data() + 2 * frame, 2 * 512);
      EXPECT_EQ(counter.count(), 0u) << c.number;
    }
    double energy = 0;
    for (float x : out) {
      ASSERT_TRUE(std::isfinite(x)) << c.number;
      energy += x * x;
    }
    // Silence is finite too, so some energy is required as well.
    EXPECT_GT(energy, 0.0) << c.number;
    zk_af_close(fx);
  }
}

// Two handles built from the same block get the same noise, one of them after a redundant update.
// Exact equality means that the update may not disturb the output in any way, and also that two
// instances with equal parameters behave alike.
TEST(AudioEffectsExports, UpdateWithTheInitBlockChangesNothing) {
  std::vector<float> in = zk::test::Noise(3000, 0.5f, 31);
  for (const EffectCase &c : Cases()) {
    std::vector<float> params = c.params;
    void *plain = zk_af_init(c.number, params.data());
    void *updated = zk_af_init(c.number, params.data());
    zk_af_update(updated, params.data());
    EXPECT_EQ(zk::test::ProcessHandle(plain, in), zk::test::ProcessHandle(updated, in)) << c.number;
    zk_af_close(plain);
    zk_af_close(updated);
  }
}

// The twin shows what the output is without the empty call; a delay line or ramp advanced by that
// call would set the two apart. The sentinels catch a write to the output array.
TEST(AudioEffectsExports, EmptyBlockWritesNothingAndMovesNothing) {
  std::vector<float> in = zk::test::Noise(2000, 0.5f, 32);
  for (const EffectCase &c : Cases()) {
    std::vector<float> params = c.params;
    void *fx = zk_af_init(c.number, params.data());
    void *twin = zk_af_init(c.number, params.data());
    float sentinel[2] = {-7, -7};
    float none[2] = {0, 0};
    zk_af_process(fx, none, sentinel, 0);
    EXPECT_EQ(sentinel[0], -7) << c.number;
    EXPECT_EQ(sentinel[1], -7) << c.number;
    EXPECT_EQ(zk::test::ProcessHandle(fx, in), zk::test::ProcessHandle(twin, in)) << c.number;
    zk_af_close(fx);
    zk_af_close(twin);
  }
}

TEST(AudioEffectsExports, UnusableSampleRatesDoNotBreakTheEffects) {
  std::vector<float> in = zk::test::Noise(3000, 0.5f, 33);
  for (const EffectCase &c : Cases()) {
    if (c.rate < 0) continue;
    // NaN is neither below nor above 0, so a guard written as rate <= 0 would stop the first two
    // values and let it through.
    for (float rate : {0.0f, -44100.0f, NAN}) {
      std::vector<float> params = c.params;
      params[c.rate] = rate;
      void *fx = zk_af_init(c.number, params.data());
      ASSERT_NE(fx, nullptr) << c.number;
      for (float x : zk::test::ProcessHandle(fx, in))
        ASSERT_TRUE(std::isfinite(x)) << c.number << " rate " << rate;
      zk_af_close(fx);
    }
  }
}

}  // namespace

namespace {

TEST(AudioEffectsExports, NonsenseParametersStayInsideTheBuffers) {
  // Every element but the sample rate set to one absurd value; the output may
  // be anything, but no access leaves the effect's buffers (the sanitizer
  // build checks) and nothing hangs.
  std::vector<float> in = zk::test::Noise(300, 0.5f, 34);
  for (const EffectCase &c : Cases()) {
    // NaN, the infinities and 3e38 have no defined conversion to an integer, so a delay or index
    // must be limited while it is still a float. 1e9 does fit 32 bits and so puts the limit itself
    // to the test.
    for (float value : {NAN, INFINITY, -INFINITY, 3e38f, -3e38f, 1e9f}) {
      std::vector<float> params(c.params.size(), value);
      // Effect 5 has no rate element, and its -1 must not be used as an index.
      if (c.rate >= 0) params[c.rate] = 48000;
      void *fx = zk_af_init(c.number, params.data());
      ASSERT_NE(fx, nullptr) << c.number << " " << value;
      std::vector<float> out(in.size()), input = in;
      zk_af_process(fx, input.data(), out.data(), static_cast<int32_t>(in.size()));
      // Updating and running again takes the absurd values through an effect that is already in
      // use, not just a new one.
      zk_af_update(fx, params.data());
      zk_af_process(fx, input.data(), out.data(), static_cast<int32_t>(in.size()));
      zk_af_close(fx);
    }
  }
}

// Every refusal of the block calls, with its reason; a working effect's calls
// leave the reason alone.
TEST(AudioEffectsExports, EachFailureSaysWhy) {
  std::vector<float> block = Chorus();
  // EffectHandle owns the effect; h only borrows it, so it must not be closed by hand or used
  // after the owner is gone.
  zk::EffectHandle effect(zk_af_init(ZK_AF_CHORUS, block.data()));
  ASSERT_NE(effect.get(), nullptr);
  void *h = effect.get();
  float samples[4] = {};
  // The calls that return nothing: update (in, out unused) and process.
  struct Block {
    const char *call;
    void *handle;
    float *in, *out;
    int32_t count;
    const char *reason;
  };
  // Each row has one bad argument and keeps the others valid, so the reason can only come from
  // that argument. The counts 4 and 2 must match the numbers in the text.
  const Block blocks[] = {
      {"zk_af_update", nullptr, block.data(), nullptr, 0, "null handle"},
      {"zk_af_update", h, nullptr, nullptr, 0, "null parameter block"},
      {"zk_af_process", nullptr, samples, samples, 4, "null handle"},
      {"zk_af_process", h, nullptr, samples, 4, "null input array for 4 floats"},
      {"zk_af_process", h, samples, nullptr, 2, "null output array for 2 floats"},
  };
  // Each row holds the call's name, the expected reason and a lambda that tells whether the call
  // returned its failure value: null, or -1 for the latency.
  std::vector<zk::test::FailureRow> rows = {
      {"zk_af_init",
       {"effect number 26 is not in 0..25"},
       [&] { return zk_af_init(ZK_AF_COUNT, block.data()) == nullptr; }},
      {"zk_af_init",
       {"effect number -1 is not in 0..25"},
       [&] { return zk_af_init(-1, block.data()) == nullptr; }},
      {"zk_af_init",
       {"null parameter block for effect 19"},
       [] { return zk_af_init(ZK_AF_CHORUS, nullptr) == nullptr; }},
      {"zk_af_latency", {"null handle"}, [] { return zk_af_latency(nullptr) == -1; }},
      {"zk_af_describe",
       {"effect number 26 is not in 0..25"},
       [] { return zk_af_describe(ZK_AF_COUNT) == nullptr; }},
  };
  for (const Block &c : blocks)
    rows.push_back({c.call, {c.reason}, [c] {
                      // The name is a char pointer, so it is wrapped in a string to compare the
                      // text and not the addresses.
                      if (std::string(c.call) == "zk_af_update")
                        zk_af_update(c.handle, c.in);
                      else
                        zk_af_process(c.handle, c.in, c.out, c.count);
                      // Neither call returns a value to judge, so the row reports success and the
                      // reason alone decides.
                      return true;
                    }});
  zk::test::CheckFailures(rows);
  zk::test::CheckSuccessKeepsReason([&] {
    zk_af_update(h, block.data());
    // One frame is read from the first half of samples and written to the second half.
    zk_af_process(h, samples, samples + 2, 2);
    // Null arrays are refused only when there is a frame to move: the row with a count of 2 fails,
    // this count of 1 does not.
    zk_af_process(h, nullptr, nullptr, 1);  // no whole frame: nothing to do
    return zk_af_latency(h) == 0 && zk_af_describe(ZK_AF_AMPLIFY) != nullptr;
  });
}

}  // namespace
