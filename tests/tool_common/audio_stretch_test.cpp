// The tool's sound stretcher over the library's: the samples of the ffmpeg
// CLI's atempo chain for each factor, however the sound is cut into pushes,
// and the message of a stretcher that cannot be set up.
#include "common/audio_stretch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/audio_signals.h"
#include "support/ffmpeg_cli.h"

namespace {

constexpr int kRate = 16000;

// Each factor with the atempo stages that give it.
const struct {
  double factor;
  const char *chain;
} kFactors[] = {
    {0.4, "atempo=2,atempo=1.25"}, {2, "atempo=0.5"}, {3.3, "atempo=0.5,atempo=0.606060606"}};

// Pieces as zk retime reads them (a short one first: the silence before a
// late track) and pieces of odd sizes.
const std::vector<int64_t> kCuts[] = {{1234, 8192}, {1, 777, 4097, 300}};

// Every frame of `sound` through a stretcher in pieces of the sizes in
// `pieces` (repeated); empty with the test failed on a failure.
std::vector<float> Stretch(const std::vector<float> &sound, double factor,
                           const std::vector<int64_t> &pieces) {
  std::vector<float> out;
  zk::tool::SoundStretcher stretcher;
  EXPECT_TRUE(stretcher.Open(kRate, factor));
  const int64_t frames = static_cast<int64_t>(sound.size()) / 2;
  size_t next = 0;
  for (int64_t at = 0; at < frames;) {
    const int64_t n = std::min(pieces[next++ % pieces.size()], frames - at);
    if (!stretcher.Push(sound.data() + 2 * at, n, &out)) return {};
    at += n;
  }
  if (!stretcher.Finish(&out)) return {};
  return out;
}

TEST(SoundStretcher, GivesTheSamplesOfTheCliHoweverTheSoundIsCut) {
  const std::vector<float> sound = zk::test::Noise(kRate * 3 / 4, 0.5f, 11);
  for (const auto &f : kFactors) {
    SCOPED_TRACE(f.chain);
    const std::vector<float> expected = zk::test::CliFilteredSamples(sound, kRate, 2, f.chain);
    ASSERT_FALSE(expected.empty());
    for (const std::vector<int64_t> &pieces : kCuts) {
      SCOPED_TRACE(pieces.size());
      const std::vector<float> ours = Stretch(sound, f.factor, pieces);
      ASSERT_EQ(ours.size(), expected.size());
      EXPECT_EQ(ours, expected);
    }
  }
}

TEST(SoundStretcher, AStretcherThatCannotBeSetUpSaysWhy) {
  zk::tool::SoundStretcher stretcher;
  ::testing::internal::CaptureStderr();
  const bool opened = stretcher.Open(kRate, 0);
  std::vector<float> out;
  const bool pushed = stretcher.Push(nullptr, 0, &out);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(opened);
  EXPECT_FALSE(pushed);
  EXPECT_EQ(
      printed,
      "zk: stretching the sound: zk_tempo_create: factor 0 is not a number from 0.001 to 1000\n");
}

}  // namespace
