// Chains of library effects as `zk fx` runs them: the same samples as the
// exports called in sequence, the latency taken out to the sample, and the
// settings refused with a message naming the culprit.
#include "common/fx_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zk.h"
#include "zk.hpp"

namespace {

// Interleaved stereo noise from a fixed seed.
std::vector<float> Noise(size_t frames) {
  std::vector<float> samples(2 * frames);
  // The state is unsigned, so the multiply and add wrap modulo 2^32, and calls with the same
  // length give the same samples.
  uint32_t state = 12345;
  for (float &x : samples) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits, 0 to 16777215, become -8388608 to 8388607 and are divided by 2^24, so a
    // sample lies between -0.5 and just below 0.5. Whole numbers of this size convert to float
    // without rounding.
    x = static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / (1 << 24);
  }
  return samples;
}

// Effect `number` with `block` through the exports over `in`, 512 frames at a
// time, as a host would call them.
std::vector<float> ThroughExports(int32_t number, std::vector<float> block,
                                  const std::vector<float> &in) {
  // The exports are given a bare pointer with no length, so the short blocks written in the tests
  // are filled up to 32 floats with zeros.
  block.resize(32, 0.0f);
  // The init call gets a copy of its own, so nothing it might write there can change the values
  // handed to the update call.
  std::vector<float> init = block;
  zk::EffectHandle fx(zk_af_init(number, init.data()));
  EXPECT_NE(fx, nullptr) << number;
  // ASSERT macros need a function that returns void, so the failure is recorded by EXPECT and an
  // empty vector returned; the caller's size check then stops its test.
  if (fx == nullptr) return {};
  zk_af_update(fx.get(), block.data());
  std::vector<float> out(in.size()), scratch(1024);
  for (size_t at = 0; at < in.size(); at += 1024) {
    // Counted in floats over both channels, so 1024 is 512 frames. For 20000 frames, 40000 floats,
    // there are 39 full pieces and a last one of 64 floats.
    const size_t n = std::min<size_t>(1024, in.size() - at);
    std::memcpy(scratch.data(), in.data() + at, n * sizeof(float));
    zk_af_process(fx.get(), scratch.data(), out.data() + at, static_cast<int32_t>(n));
  }
  return out;
}

TEST(FxChain, OutputEqualsTheExportsCalledInSequence) {
  std::vector<zk::tool::FxStage> stages;
  std::string error;
  ASSERT_TRUE(zk::tool::ParseFxChain(
      "highpass cutoff=80 | eq10 1000Hz=6 | shelf-lowpass gain=3 | pitch factor=1.25 size=1 | "
      "reverb room=0.6",
      &stages, &error))
      << error;
  const std::vector<float> in = Noise(20000);
  std::vector<float> chained;
  int32_t latency = -1;
  // Passing true keeps the latency in the output. The exports called by hand do not take it out
  // either, so only this form can match them sample by sample.
  ASSERT_TRUE(zk::tool::RunFxChain(stages, 44100, in, 512, true, &chained, &latency, &error))
      << error;
  EXPECT_EQ(latency, 512);  // the pitch shifter's 512-sample frames

  // The same blocks written out by hand, run one after the other.
  const float r = 44100;
  std::vector<float> expected = ThroughExports(7, {r, 80, 0.7071f, 1, 0}, in);
  // The rate comes first and the gains follow; 1000Hz=6 lands in the seventh element, the rest
  // stay 0.
  std::vector<float> eq = {r, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0};
  expected = ThroughExports(15, eq, expected);
  // Here the rate is the second element, unlike the other blocks of this test, where it comes
  // first.
  expected = ThroughExports(0, {0, r, 1000, 1, 3}, expected);
  expected = ThroughExports(20, {r, 1.25f, 4, 1}, expected);
  expected = ThroughExports(25, {r, 0.6f, 0.5f, 1, 0, 0.8f, 0.4f, 20, 0.2f}, expected);
  ASSERT_EQ(chained.size(), expected.size());
  // The comparison is of bytes, with no tolerance, so even 0 against -0 would fail. The size check
  // above keeps it inside both buffers.
  EXPECT_EQ(std::memcmp(chained.data(), expected.data(), chained.size() * sizeof(float)), 0);
}

// Frame of the largest magnitude on the left channel.
size_t LeftPeak(const std::vector<float> &samples) {
  // Only a strictly larger magnitude moves the result, so the earliest of equal peaks wins, and
  // silent or empty input gives frame 0.
  size_t best = 0;
  for (size_t i = 0; 2 * i < samples.size(); ++i)
    if (std::fabs(samples[2 * i]) > std::fabs(samples[2 * best])) best = i;
  return best;
}

TEST(FxChain, CompensatedLatencyLinesTheOutputUpWithTheInput) {
  std::vector<float> in(2 * 12000, 0.0f);
  // Frame 3001 is no multiple of the 512-frame block: it falls 441 frames into the sixth block, so
  // an output lined up only to whole blocks would miss it.
  const size_t click = 3001;
  in[2 * click] = in[2 * click + 1] = 1.0f;
  for (const char *chain :
       {"pitch factor=1", "pitch factor=1 size=4 oversampling=8 | amplify gain=0",
        "pitch-raw factor=1 | highpass cutoff=20 | pitch factor=1 size=0"}) {
    std::vector<zk::tool::FxStage> stages;
    std::string error;
    ASSERT_TRUE(zk::tool::ParseFxChain(chain, &stages, &error)) << error;
    std::vector<float> aligned, late;
    int32_t latency = 0, kept = 0;
    ASSERT_TRUE(zk::tool::RunFxChain(stages, 48000, in, 512, false, &aligned, &latency, &error));
    ASSERT_TRUE(zk::tool::RunFxChain(stages, 48000, in, 512, true, &late, &kept, &error));
    EXPECT_EQ(latency, kept);
    EXPECT_GT(latency, 0) << chain;
    EXPECT_EQ(aligned.size(), in.size()) << chain;
    // The length stays that of the input in both modes, so with the latency kept the last frames
    // of the delayed sound do not fit in.
    EXPECT_EQ(late.size(), in.size()) << chain;
    EXPECT_EQ(LeftPeak(aligned), click) << chain;
    EXPECT_EQ(LeftPeak(late), click + static_cast<size_t>(latency)) << chain;
    // Taking the latency out is a shift of the same samples.
    for (size_t i = 0; 2 * (i + latency) < late.size(); ++i)
      ASSERT_EQ(aligned[2 * i], late[2 * (i + latency)]) << chain << " frame " << i;
  }
}

TEST(FxChain, BadSettingsNameTheirCulprit) {
  // The rate goes to RunFxChain alone, so it matters only for chains that parse. With 44100 the
  // limit is 22050, and a cutoff of 22051 is the first whole number refused.
  struct Case {
    const char *chain;
    int rate;
    const char *message;
  } cases[] = {
      {"", 48000, "the chain is empty"},
      {" | eq10", 48000, "chain element 1 is empty"},
      {"eq10 |", 48000, "chain element 2 is empty"},
      {"eq10 | nope", 48000, "chain element 2: unknown effect 'nope'"},
      {"eq10 | lowpass q", 48000, "chain element 2 (lowpass): a setting is ID=NUMBER, not 'q'"},
      {"lowpass speed=2", 48000, "chain element 1 (lowpass) has no parameter 'speed'"},
      {"lowpass q=inf", 48000, "chain element 1 (lowpass): q=inf is not a number"},
      {"lowpass q=0x", 48000, "q=0x is not a number"},
      {"lowpass order=4", 48000, "order=4 is outside its range 0..3"},
      {"amplify gain=-61", 48000, "gain=-61 is outside its range -60..24 dB"},
      {"pitch size=2.5", 48000, "size=2.5 is not a whole number"},
      {"lowpass cutoff=22051", 44100, "cutoff=22051 is above half the sample rate (22050 Hz)"},
      {"bandpass-edges lower=3000", 48000, "upper (2000) must be above lower (3000)"},
      {"eq10 | reverb", 4000, "chain element 1 (eq10): the input's sample rate 4000 Hz"},
  };
  for (const Case &c : cases) {
    std::vector<zk::tool::FxStage> stages;
    std::string error;
    bool ok = zk::tool::ParseFxChain(c.chain, &stages, &error);
    // Either step may be the one that refuses. The run is tried only on a chain that parsed, and
    // both report through the same error string.
    if (ok) {
      std::vector<float> out;
      int32_t latency = 0;
      ok = zk::tool::RunFxChain(stages, c.rate, Noise(100), 512, false, &out, &latency, &error);
    }
    EXPECT_FALSE(ok) << c.chain;
    // A substring is enough, which lets some rows leave out the part that names the chain element.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.chain << ": " << error;
  }
}

TEST(FxChain, DefaultsAboveHalfTheRateAreLowered) {
  // The delay's feedback cut-off defaults to 5000 Hz; at 8000 Hz it is 4000.
  std::vector<zk::tool::FxStage> stages;
  std::string error;
  ASSERT_TRUE(zk::tool::ParseFxChain("delay", &stages, &error));
  std::vector<float> block;
  ASSERT_TRUE(zk::tool::FxStageBlock(stages[0], 8000, &block, &error)) << error;
  ASSERT_EQ(block.size(), 14u);
  EXPECT_EQ(block[0], 8000.0f);
  EXPECT_EQ(block[13], 4000.0f);
  // The same stage is used again at a higher rate. Getting 5000 back shows that the lowering at
  // 8000 Hz went into the block and not into the stage.
  ASSERT_TRUE(zk::tool::FxStageBlock(stages[0], 48000, &block, &error)) << error;
  EXPECT_EQ(block[13], 5000.0f);
}

}  // namespace
