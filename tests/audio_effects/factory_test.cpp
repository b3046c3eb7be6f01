// The exports over the effect table: creation by number, the guards on bad
// handles and counts, block-size independence, init/update equivalence,
// independence of handles and allocation-free processing.
#include "audio_effects/factory.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "audio_effects/audio_effect_eq.h"
#include "audio_effects/audio_effect_filter.h"
#include "audio_effects/biquads.h"
#include "audio_effects/param_blocks.h"
#include "support/alloc_counter.h"
#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"
#include "zk.h"

namespace {

// One row of the table that the tests below loop over. `direct` builds the same effect without the
// exports, giving a reference to compare a handle with. The object comes back before init, so the
// caller must run init and update on it.
struct EffectCase {
  int32_t number;
  std::vector<float> params;
  // The class and construction argument the number stands for.
  std::unique_ptr<zk::audio_effects::AudioFilter> (*direct)();
};

// Arg is a template parameter so that each instantiation is a function without parameters and fits
// the `direct` pointer. `auto` lets it be an int for AudioEffectFilter and unsigned for the other
// two classes.
template <typename T, auto Arg>
std::unique_ptr<zk::audio_effects::AudioFilter> New() {
  return std::make_unique<T>(Arg);
}

std::vector<float> Eq(float rate, int32_t bands) {
  using namespace zk::audio_effects::eq_params;
  std::vector<float> block = zk::test::ParamBlock(Count(bands), {{kRate, rate}});
  // Gains cycle through -6, -3, 0, 3, 6, so neighbouring bands differ and a band read from the
  // wrong index changes the output.
  for (int32_t b = 0; b < bands; ++b) block[Band(b)] = static_cast<float>((b % 5) * 3 - 6);
  return block;
}

// Every effect this family provides, with a block that makes it do something.
std::vector<EffectCase> Cases() {
  using zk::audio_effects::AudioEffectEQ;
  using zk::audio_effects::AudioEffectFilter;
  using zk::audio_effects::Biquads;
  // Numbers and arguments do not run in parallel: 6 is AudioEffectFilter with 2, while 9 is the
  // same class with 0. Each block must be as long as its effect reads.
  return {
      {0, {0, 48000, 900, 1, 6}, New<Biquads, 0u>},
      {1, {0, 48000, 900, 1, -6}, New<Biquads, 1u>},
      {2, {0, 48000, 300, 0.8f, 9}, New<Biquads, 2u>},
      {3, {0, 48000, 5000, 1, -9}, New<Biquads, 3u>},
      {6, {48000, 1200, 0.9f, 1, 1}, New<AudioEffectFilter, 2>},
      {7, {48000, 800, 0.7f, 1, 0}, New<AudioEffectFilter, 1>},
      {8, {48000, 3000, 700, 1, 0}, New<AudioEffectFilter, 5>},
      {9, {48000, 1500, 2, 1, 2}, New<AudioEffectFilter, 0>},
      {10, {48000, 1000, 3, 1, 0}, New<AudioEffectFilter, 3>},
      {11, {48000, 2000, 1, 2.5f, 1}, New<AudioEffectFilter, 4>},
      {12, {48000, 250, 0.7f, 3, 0}, New<AudioEffectFilter, 6>},
      {13, {48000, 6000, 0.7f, 0.4f, 3}, New<AudioEffectFilter, 7>},
      {14, Eq(48000, 6), New<AudioEffectEQ, 0u>},
      {15, Eq(48000, 10), New<AudioEffectEQ, 2u>},
      {16, Eq(48000, 21), New<AudioEffectEQ, 3u>},
  };
}

// Effects 0 to 3 become usable with their first update; the others after init.
void *Open(const EffectCase &c) {
  // The row is const, so the exports get a mutable copy and the table keeps its values.
  std::vector<float> block = c.params;
  void *handle = zk_af_init(c.number, block.data());
  if (handle != nullptr && c.number <= 3) zk_af_update(handle, block.data());
  return handle;
}

TEST(AudioEffectFactory, NumbersOutsideTheTableAndNullBlocksGiveNoHandle) {
  // 32 floats exceed the longest parameter block, so an effect built here by mistake would not
  // read past the end.
  std::vector<float> block(32, 1.0f);
  for (int32_t number : {-1, 26, 27, 1000, INT_MIN, INT_MAX})
    EXPECT_EQ(zk_af_init(number, block.data()), nullptr) << number;
  EXPECT_EQ(zk_af_init(6, nullptr), nullptr);
  // Null handles and arrays are ignored.
  float in[4] = {1, 2, 3, 4}, out[4] = {};
  // These calls return nothing to compare; the test passes when they all come back without a
  // crash.
  zk_af_update(nullptr, block.data());
  zk_af_process(nullptr, in, out, 4);
  void *handle = zk_af_init(6, block.data());
  ASSERT_NE(handle, nullptr);
  zk_af_update(handle, nullptr);
  zk_af_process(handle, nullptr, out, 4);
  zk_af_process(handle, in, nullptr, 4);
  zk_af_close(handle);
  zk_af_close(nullptr);
}

TEST(AudioEffectFactory, EachNumberBuildsItsClassWithItsArgument) {
  std::vector<float> in = zk::test::Noise(1500, 0.6f);
  for (const EffectCase &c : Cases()) {
    SCOPED_TRACE(testing::Message() << "effect " << c.number);
    std::vector<float> block = c.params;
    void *handle = Open(c);
    ASSERT_NE(handle, nullptr);
    std::unique_ptr<zk::audio_effects::AudioFilter> direct = c.direct();
    direct->init(block.data());
    // The direct object is updated for every row, while Open updates only effects 0 to 3. For the
    // rest, equality also relies on an update with the init block changing nothing, which has its
    // own test below.
    direct->update(block.data());
    EXPECT_EQ(zk::test::ProcessHandle(handle, in, 512), zk::test::Process(*direct, in, 512));
    zk_af_close(handle);
  }
}

TEST(AudioEffectFactory, ResultsDoNotDependOnTheBlockSizes) {
  std::vector<float> in = zk::test::Noise(2100, 0.6f);
  for (const EffectCase &c : Cases()) {
    void *whole = Open(c);
    std::vector<float> expected = zk::test::ProcessHandle(whole, in);
    zk_af_close(whole);
    // Sizes are in floats, two to a stereo frame: 2 is a single frame, 38 is 19 frames. Filter
    // state must carry over from call to call for the output to match the single run exactly.
    for (int block : {2, 6, 38, 1000}) {
      void *handle = Open(c);
      // Empty blocks in between move nothing and write nothing.
      float sentinel[3] = {9.0f, 9.0f, 9.0f};
      // Counts of 0, 1 and -4 hold no whole frame. They run on the handle used for the comparison
      // below, so any filter state they disturbed would show there too.
      zk_af_process(handle, sentinel, sentinel + 1, 0);
      zk_af_process(handle, sentinel, sentinel + 1, 1);
      zk_af_process(handle, sentinel, sentinel + 1, -4);
      EXPECT_EQ(sentinel[1], 9.0f) << "effect " << c.number;
      EXPECT_EQ(sentinel[2], 9.0f) << "effect " << c.number;
      EXPECT_EQ(zk::test::ProcessHandle(handle, in, block), expected)
          << "effect " << c.number << " block " << block;
      zk_af_close(handle);
    }
  }
}

TEST(AudioEffectFactory, AnOddCountProcessesWholeFramesOnly) {
  std::vector<float> in = zk::test::Noise(64, 0.6f);
  for (const EffectCase &c : Cases()) {
    SCOPED_TRACE(testing::Message() << "effect " << c.number);
    void *even = Open(c);
    void *odd = Open(c);
    std::vector<float> in_even(in.begin(), in.begin() + 10), out_even(12, -5.0f);
    std::vector<float> in_odd(in.begin(), in.begin() + 12), out_odd(12, -5.0f);
    zk_af_process(even, in_even.data(), out_even.data(), 10);
    // 11 floats are five frames and a half. Both outputs start at -5, and the even run stops after
    // 10 floats, so equality also proves that the odd run left the tail alone.
    zk_af_process(odd, in_odd.data(), out_odd.data(), 11);
    EXPECT_EQ(out_odd, out_even);  // floats 10 and 11 untouched
    // Some effects write into their input, so the leftover input floats are checked as well as the
    // output.
    EXPECT_EQ(in_odd[10], in[10]);
    EXPECT_EQ(in_odd[11], in[11]);
    zk_af_close(even);
    zk_af_close(odd);
  }
}

TEST(AudioEffectFactory, UpdateWithTheInitBlockChangesNothing) {
  std::vector<float> in = zk::test::Noise(1200, 0.6f);
  for (const EffectCase &c : Cases()) {
    void *once = Open(c);
    void *twice = Open(c);
    std::vector<float> block = c.params;
    // The update comes before any audio, so this compares the settings made by init with those
    // made by update. Effects 0 to 3 get their second update here.
    zk_af_update(twice, block.data());
    EXPECT_EQ(zk::test::ProcessHandle(twice, in, 400), zk::test::ProcessHandle(once, in, 400))
        << "effect " << c.number;
    zk_af_close(once);
    zk_af_close(twice);
  }
}

TEST(AudioEffectFactory, ClosingOneEffectLeavesAnotherWorking) {
  std::vector<float> in = zk::test::Noise(1000, 0.6f);
  for (const EffectCase &c : Cases()) {
    void *reference = Open(c);
    std::vector<float> expected = zk::test::ProcessHandle(reference, in, 500);
    void *first = Open(c);
    void *second = Open(c);
    // The first handle processes audio before it closes, so state shared between instances would
    // already have altered what the second one produces.
    zk::test::ProcessHandle(first, in, 500);
    zk_af_close(first);
    EXPECT_EQ(zk::test::ProcessHandle(second, in, 500), expected) << "effect " << c.number;
    zk_af_close(second);
    zk_af_close(reference);
  }
}

TEST(AudioEffectFactory, ProcessAllocatesNothing) {
  std::vector<float> in = zk::test::Noise(1024, 0.6f), out(in.size());
  for (const EffectCase &c : Cases()) {
    void *handle = Open(c);
    std::vector<float> block = c.params;
    // Counting starts after Open and the block copy, which may allocate. Everything up to the
    // count check must not, including the update between two process calls and the empty call.
    zk::test::AllocationCounter counter;
    for (int round = 0; round < 3; ++round) {
      zk_af_process(handle, in.data(), out.data(), static_cast<int32_t>(in.size()));
      zk_af_process(handle, in.data(), out.data(), 0);
    }
    zk_af_update(handle, block.data());
    zk_af_process(handle, in.data(), out.data(), 512);
    EXPECT_EQ(counter.count(), 0u) << "effect " << c.number;
    zk_af_close(handle);
  }
}

}  // namespace
