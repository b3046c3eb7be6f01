// The tempo stretcher: the samples of the ffmpeg CLI's atempo chain for each
// factor, the same samples however the sound is cut into pushes and pulls,
// the chain of stages, and the refusals with their reasons.
#include "media/audio_tempo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/audio_signals.h"
#include "support/ffmpeg_cli.h"
#include "zk.hpp"

namespace {

constexpr int kRate = 16000;

// Every frame of `sound` stretched by `factor`, pushed in pieces of the
// sizes in `pushes` (repeated) and pulled in pieces of `pull` frames between
// pushes; empty (with the test failed) on any failure.
std::vector<float> Stretch(const std::vector<float> &sound, int channels, double factor,
                           const std::vector<int64_t> &pushes, int64_t pull) {
  std::vector<float> out;
  zk::TempoHandle tempo(zk_tempo_create(kRate, channels, factor));
  EXPECT_TRUE(tempo) << zk_last_error();
  if (!tempo) return out;
  std::vector<float> piece(static_cast<size_t>(pull * channels));
  auto take = [&]() {
    for (;;) {
      const int64_t got = zk_tempo_pull(tempo.get(), piece.data(), pull);
      EXPECT_GE(got, 0) << zk_last_error();
      if (got <= 0) return got == 0;
      out.insert(out.end(), piece.begin(), piece.begin() + got * channels);
      if (got < pull) return true;
    }
  };
  const int64_t frames = static_cast<int64_t>(sound.size()) / channels;
  size_t next = 0;
  for (int64_t at = 0; at < frames;) {
    const int64_t n = std::min(pushes[next++ % pushes.size()], frames - at);
    EXPECT_EQ(zk_tempo_push(tempo.get(), sound.data() + at * channels, n), 1) << zk_last_error();
    at += n;
    if (!take()) return {};
  }
  EXPECT_EQ(zk_tempo_push(tempo.get(), nullptr, 0), 1) << zk_last_error();
  if (!take()) return {};
  // After the end every frame was given: nothing more comes.
  EXPECT_EQ(zk_tempo_pull(tempo.get(), piece.data(), pull), 0);
  return out;
}

struct Factor {
  const char *name;
  double factor;
  const char *chain;  // the atempo stages that give it
};

void PrintTo(const Factor &f, std::ostream *os) { *os << f.name; }

const Factor kFactors[] = {
    {"quarter", 0.25, "atempo=2,atempo=2"},
    {"half", 0.5, "atempo=2"},
    {"shorter", 0.8, "atempo=1.25"},
    {"longer", 1.5, "atempo=0.666666667"},
    {"three_times", 3, "atempo=0.5,atempo=0.666666667"},
};

class TempoFactor : public ::testing::TestWithParam<Factor> {};

TEST_P(TempoFactor, TheChainHasStagesOfOneFilterEach) {
  EXPECT_EQ(zk::media::TempoChain(GetParam().factor), GetParam().chain);
}

TEST_P(TempoFactor, GivesTheSamplesOfTheCli) {
  const Factor &f = GetParam();
  const std::vector<float> sound = zk::test::Noise(kRate * 3 / 4, 0.5f, 7);
  const std::vector<float> expected = zk::test::CliFilteredSamples(sound, kRate, 2, f.chain);
  ASSERT_FALSE(expected.empty());
  const std::vector<float> ours = Stretch(sound, 2, f.factor, {kRate}, kRate);
  // About factor times as long (the filter's window leaves the ends a little
  // short).
  EXPECT_NEAR(static_cast<double>(ours.size()) / sound.size(), f.factor, 0.05 * f.factor);
  ASSERT_EQ(ours.size(), expected.size());
  EXPECT_EQ(ours, expected);
}

TEST_P(TempoFactor, UnevenPiecesGiveTheSamplesOfOneCall) {
  const Factor &f = GetParam();
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::vector<float> sound = zk::test::Sine(kRate / 2, channels, 440, kRate, 0.4f);
    const std::vector<float> whole = Stretch(sound, channels, f.factor, {kRate}, 4 * kRate);
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(Stretch(sound, channels, f.factor, {1, 777, 4095, 4097, 300}, 13), whole);
    EXPECT_EQ(Stretch(sound, channels, f.factor, {10000}, 1), whole);
  }
}

TEST_P(TempoFactor, HoldsBackNoMoreForLongerSound) {
  // Half a minute pushed in small pieces, each followed by pulls until the
  // stretcher has nothing more: what it holds back (the input gathered to
  // the filter's frames and the stages' windows) is as much in the last
  // twenty seconds as in the first ten, and under a second, so the memory
  // stays bounded however long the sound.
  const double factor = GetParam().factor;
  const int64_t piece = 1000, frames = 30 * kRate;
  const std::vector<float> sound = zk::test::Sine(piece, 1, 440, kRate, 0.4f);
  zk::TempoHandle tempo(zk_tempo_create(kRate, 1, factor));
  ASSERT_TRUE(tempo);
  std::vector<float> out(static_cast<size_t>(piece * 8));
  int64_t pushed = 0, pulled = 0;
  double held_early = 0, held_late = 0;
  while (pushed < frames) {
    ASSERT_EQ(zk_tempo_push(tempo.get(), sound.data(), piece), 1);
    pushed += piece;
    for (int64_t got = 1; got > 0; pulled += got) {
      got = zk_tempo_pull(tempo.get(), out.data(), piece * 8);
      ASSERT_GE(got, 0) << zk_last_error();
    }
    double &held = pushed <= frames / 3 ? held_early : held_late;
    held = std::max(held, pushed * factor - pulled);
  }
  EXPECT_LE(held_late, held_early + piece * factor);
  EXPECT_LT(held_late, kRate * factor);
  ASSERT_EQ(zk_tempo_push(tempo.get(), nullptr, 0), 1);
  for (int64_t got = 1; got > 0; pulled += got) got = zk_tempo_pull(tempo.get(), out.data(), piece);
  EXPECT_NEAR(static_cast<double>(pulled) / frames, factor, 0.01 * factor);
}

INSTANTIATE_TEST_SUITE_P(Factors, TempoFactor, ::testing::ValuesIn(kFactors),
                         [](const ::testing::TestParamInfo<Factor> &info) {
                           return std::string(info.param.name);
                         });

TEST(Tempo, RefusesBadSettingsWithTheirReasons) {
  struct Case {
    int32_t rate, channels;
    double factor;
    const char *reason;
  };
  const Case cases[] = {
      {0, 2, 2, "zk_tempo_create: sample_rate 0 is below 1"},
      {kRate, 0, 2, "zk_tempo_create: channels 0 is not from 1 to 64"},
      {kRate, 65, 2, "zk_tempo_create: channels 65 is not from 1 to 64"},
      {kRate, 2, 0, "zk_tempo_create: factor 0 is not a number from 0.001 to 1000"},
      {kRate, 2, -1, "zk_tempo_create: factor -1 is not a number from 0.001 to 1000"},
      {kRate, 2, 1e4, "zk_tempo_create: factor 10000 is not a number from 0.001 to 1000"},
      {kRate, 2, std::numeric_limits<double>::quiet_NaN(),
       "zk_tempo_create: factor nan is not a number from 0.001 to 1000"},
  };
  for (const Case &c : cases) {
    zk::TempoHandle tempo(zk_tempo_create(c.rate, c.channels, c.factor));
    EXPECT_FALSE(tempo) << c.reason;
    EXPECT_STREQ(zk_last_error(), c.reason);
  }
}

TEST(Tempo, RefusesBadCallsWithTheirReasons) {
  zk::TempoHandle tempo(zk_tempo_create(kRate, 2, 2));
  ASSERT_TRUE(tempo);
  float samples[64] = {};
  auto check = [](int64_t result, const char *reason) {
    EXPECT_EQ(result, -1) << reason;
    EXPECT_STREQ(zk_last_error(), reason);
  };
  check(zk_tempo_push(nullptr, samples, 32), "zk_tempo_push: null handle");
  check(zk_tempo_pull(nullptr, samples, 32), "zk_tempo_pull: null handle");
  check(zk_tempo_push(tempo.get(), samples, -1), "zk_tempo_push: frames -1 is negative");
  check(zk_tempo_push(tempo.get(), nullptr, 5),
        "zk_tempo_push: in is null with frames 5 (the end takes 0)");
  check(zk_tempo_pull(tempo.get(), samples, -3), "zk_tempo_pull: capacity -3 is negative");
  check(zk_tempo_pull(tempo.get(), nullptr, 3), "zk_tempo_pull: out is null");
  // Nothing asked, nothing given.
  EXPECT_EQ(zk_tempo_pull(tempo.get(), nullptr, 0), 0);
  EXPECT_EQ(zk_tempo_push(tempo.get(), samples, 32), 1);
  EXPECT_EQ(zk_tempo_push(tempo.get(), nullptr, 0), 1);
  check(zk_tempo_push(tempo.get(), samples, 32), "zk_tempo_push: the end was pushed already");
  check(zk_tempo_push(tempo.get(), nullptr, 0), "zk_tempo_push: the end was pushed already");
  zk_tempo_free(nullptr);  // harmless
}

}  // namespace
