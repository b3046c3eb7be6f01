// The tool's float WAV files: the very samples back through the ffmpeg CLI
// however they were cut into writes, a header that states 32-bit float and
// keeps the room RF64's sizes take past 4 GB, and the messages of a file
// that cannot be written.
#include "common/wav_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/audio_signals.h"
#include "support/ffmpeg_cli.h"
#include "support/files.h"
#include "tool_common/test_paths.h"

namespace {

namespace fs = std::filesystem;

std::string Path(const std::string &name) { return zk::test::TestFilePath("wav-io", name); }

struct Layout {
  int channels;
  int rate;
};

const Layout kLayouts[] = {{1, 44100}, {2, 48000}, {2, 8000}};

// `sound` (interleaved, `channels` wide) written in pieces of the sizes in
// `pieces` (repeated); false with the test failed on any failure.
bool WriteInPieces(const std::string &path, const std::vector<float> &sound, const Layout &l,
                   const std::vector<int64_t> &pieces) {
  zk::tool::WavWriter writer;
  if (!writer.Open(path, l.channels, l.rate)) return false;
  const int64_t frames = static_cast<int64_t>(sound.size()) / l.channels;
  size_t next = 0;
  for (int64_t at = 0; at < frames;) {
    const int64_t n = std::min(pieces[next++ % pieces.size()], frames - at);
    if (!writer.Write(sound.data() + at * l.channels, n)) return false;
    at += n;
  }
  return writer.Finish();
}

uint32_t Le32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t> &b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(WavIo, TheSamplesComeBackThroughTheCliHoweverTheyWereCut) {
  for (const Layout &l : kLayouts) {
    SCOPED_TRACE(std::to_string(l.channels) + " channel(s) at " + std::to_string(l.rate));
    const int64_t frames = l.rate * 3 / 4;
    const std::vector<float> sound = zk::test::Sine(frames, l.channels, 441, l.rate, 0.8f);
    const std::string whole = Path("whole.wav"), cut = Path("cut.wav");
    ASSERT_TRUE(zk::tool::WriteWavFloat(whole, sound.data(), frames, l.channels, l.rate));
    ASSERT_TRUE(WriteInPieces(cut, sound, l, {1, 777, 4096, 4097, 300}));
    EXPECT_EQ(zk::test::CliSamples(whole, l.rate, l.channels), sound);
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(zk::test::ReadFile(whole, &a) && zk::test::ReadFile(cut, &b));
    EXPECT_TRUE(a == b) << "the file written in pieces differs from the one written at once";
    fs::remove(whole);
    fs::remove(cut);
  }
}

// The chunks of a file the writer made: RIFF/WAVE, the JUNK chunk that
// becomes RF64's ds64 chunk (its 64-bit sizes) when the data outgrows 4 GB,
// the float format and the data.
TEST(WavIo, TheHeaderStatesFloatSamplesAndKeepsRoomForRf64) {
  for (const Layout &l : kLayouts) {
    SCOPED_TRACE(std::to_string(l.channels) + " channel(s) at " + std::to_string(l.rate));
    const int64_t frames = 1000;
    const std::vector<float> sound = zk::test::Sine(frames, l.channels, 100, l.rate, 0.5f);
    const std::string path = Path("header.wav");
    ASSERT_TRUE(zk::tool::WriteWavFloat(path, sound.data(), frames, l.channels, l.rate));
    std::vector<uint8_t> b;
    ASSERT_TRUE(zk::test::ReadFile(path, &b));
    fs::remove(path);
    ASSERT_GT(b.size(), 12u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE");
    std::vector<std::string> order;
    for (size_t at = 12; at + 8 <= b.size();) {
      const std::string id(b.begin() + at, b.begin() + at + 4);
      const uint32_t size = Le32(b, at + 4);
      const size_t body = at + 8;
      ASSERT_LE(body + size, b.size()) << id << " runs past the end";
      order.push_back(id);
      if (id == "JUNK") {
        EXPECT_EQ(size, 28u) << "not the room of a ds64 chunk";
      } else if (id == "fmt ") {
        ASSERT_GE(size, 16u);
        const uint16_t tag = Le16(b, body);
        // IEEE float, by itself or as the extensible format's sub-format.
        EXPECT_TRUE(tag == 3 || (tag == 0xFFFE && size >= 40 && Le16(b, body + 24) == 3))
            << "format tag " << tag;
        EXPECT_EQ(Le16(b, body + 2), l.channels);
        EXPECT_EQ(Le32(b, body + 4), static_cast<uint32_t>(l.rate));
        EXPECT_EQ(Le32(b, body + 8), static_cast<uint32_t>(4 * l.channels * l.rate));
        EXPECT_EQ(Le16(b, body + 12), 4 * l.channels);
        EXPECT_EQ(Le16(b, body + 14), 32);
      } else if (id == "data") {
        ASSERT_EQ(size, sound.size() * sizeof(float));
        EXPECT_EQ(std::memcmp(b.data() + body, sound.data(), size), 0);
      }
      at = body + size + (size & 1);
    }
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order.front(), "JUNK");
    EXPECT_NE(std::find(order.begin(), order.end(), "fmt "), order.end());
    EXPECT_EQ(order.back(), "data");
  }
}

TEST(WavIo, AFileThatCannotBeCreatedSaysWhy) {
  const std::string path = Path("no-such-folder") + "/out.wav";
  const float sound[4] = {};
  ::testing::internal::CaptureStderr();
  const bool written = zk::tool::WriteWavFloat(path, sound, 2, 2, 48000);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(written);
  // The tool's line, after whatever the library logs on standard error.
  const size_t line = printed.find("zk: cannot set up WAV output " + path + ": ");
  ASSERT_NE(line, std::string::npos) << printed;
  EXPECT_TRUE(line == 0 || printed[line - 1] == '\n') << printed;
  EXPECT_NE(printed.find("No such file or directory\n", line), std::string::npos) << printed;
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
