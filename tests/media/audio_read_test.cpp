// Sound read by range: the frames at any start against a whole-track load
// (sample-exact, per codec and container, with and without pictures beside
// the sound), reads that leave the pictures where they were, the end of the
// sound, a three-hour file read at its end, and the arguments refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/decoding.h"
#include "support/ffmpeg_cli.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/sound_clips.h"
#include "zk.hpp"

namespace {

using zk::test::Open;
using zk::test::Opened;

std::vector<float> Load(zk_decoder *decoder, int rate, int channels) {
  int32_t bytes = 0;
  const float *samples = zk_load_audio(decoder, &bytes, rate, channels);
  if (samples == nullptr) return {};
  return std::vector<float>(samples, samples + bytes / 4);
}

// The first index where two runs of floats differ, -1 when they do not.
int64_t FirstDifference(const float *a, const float *b, int64_t count) {
  for (int64_t i = 0; i < count; ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return i;
  return -1;
}

struct Output {
  int rate, channels;
};

// 50 reads at random starts (some just after the last, some far before or
// after it), each the very frames of a whole-track load at the same rate and
// channels; then the last frames and nothing past them.
TEST(ReadAudio, RandomStartsAreTheFramesOfAWholeTrackLoad) {
  for (const zk::test::SoundClip &f : zk::test::SoundClips()) {
    const std::string path = zk::test::MakeSoundClip(f);
    ASSERT_FALSE(path.empty()) << f.name;
    for (const Output out : {Output{48000, 2}, Output{22050, 1}}) {
      SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(out.rate) + " Hz, " +
                   std::to_string(out.channels) + " channel(s)");
      Opened loaded = Open(path, 1.0f);
      ASSERT_NE(loaded.handle, nullptr);
      const std::vector<float> whole = Load(loaded.handle.get(), out.rate, out.channels);
      const int64_t total = static_cast<int64_t>(whole.size()) / out.channels;
      ASSERT_GT(total, out.rate * 5);

      Opened o = Open(path, 1.0f);
      ASSERT_NE(o.handle, nullptr);
      std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(f.name)));
      std::uniform_int_distribution<int64_t> starts(0, total - 1);
      std::uniform_int_distribution<int64_t> lengths(1, out.rate / 4);
      int64_t last_end = 0;
      for (int read = 0; read < 50; ++read) {
        // Every third read goes on close after the last one.
        int64_t first = read % 3 == 2 ? std::min(total - 1, last_end + read * 97) : starts(random);
        const int64_t frames = lengths(random);
        std::vector<float> got(static_cast<size_t>(frames * out.channels), -9.0f);
        const int64_t n = zk_read_audio(o.handle.get(), static_cast<double>(first) / out.rate,
                                        got.data(), frames, out.rate, out.channels);
        ASSERT_EQ(n, std::min(frames, total - first)) << "read " << read << " at frame " << first;
        const int64_t off =
            FirstDifference(got.data(), whole.data() + first * out.channels, n * out.channels);
        ASSERT_EQ(off, -1) << "read " << read << " of " << frames << " frames at frame " << first
                           << ": float " << off << " is " << got[off] << ", the load's "
                           << whole[first * out.channels + off];
        last_end = first + n;
      }
      // The end: the last frames, then nothing.
      std::vector<float> tail(static_cast<size_t>(1000 * out.channels));
      ASSERT_EQ(zk_read_audio(o.handle.get(), static_cast<double>(total - 300) / out.rate,
                              tail.data(), 1000, out.rate, out.channels),
                300);
      EXPECT_EQ(FirstDifference(tail.data(), whole.data() + (total - 300) * out.channels,
                                300 * out.channels),
                -1);
      EXPECT_EQ(zk_read_audio(o.handle.get(), static_cast<double>(total) / out.rate, tail.data(),
                              1000, out.rate, out.channels),
                0);
      EXPECT_EQ(zk_read_audio(o.handle.get(), 3600.0, tail.data(), 1000, out.rate, out.channels),
                0);
    }
  }
}

// Reading the whole track in pieces from its start gives the load's frames
// (and a load after reads, or reads after a load, change nothing of either).
TEST(ReadAudio, PiecesFromTheStartAreTheWholeLoad) {
  const std::string path = zk::test::MakeSoundClip(zk::test::SoundClips()[1]);
  Opened o = Open(path, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  std::vector<float> pieces;
  std::vector<float> piece(2 * 1234);
  for (int64_t first = 0;; first += 1234) {
    const int64_t n = zk_read_audio(o.handle.get(), first / 48000.0, piece.data(), 1234, 48000, 2);
    ASSERT_GE(n, 0);
    pieces.insert(pieces.end(), piece.begin(), piece.begin() + 2 * n);
    if (n < 1234) break;
  }
  const std::vector<float> whole = Load(o.handle.get(), 48000, 2);
  ASSERT_EQ(pieces.size(), whole.size());
  EXPECT_EQ(FirstDifference(pieces.data(), whole.data(), static_cast<int64_t>(whole.size())), -1);
}

// The reader has a demuxer of its own: pictures asked for around reads are
// those of a handle that never read sound.
TEST(ReadAudio, PicturesStayWhereTheyWere) {
  const std::string path = zk::test::MakeSoundClip(zk::test::SoundClips()[4]);
  Opened control = Open(path, 1.0f);
  Opened o = Open(path, 1.0f);
  ASSERT_NE(control.handle, nullptr);
  ASSERT_NE(o.handle, nullptr);
  std::vector<float> sound(2 * 4800);
  double t = 0, control_t = 0;
  const uint8_t *picture = zk_seek_to(o.handle.get(), 2.0, &t);
  const uint8_t *expected = zk_seek_to(control.handle.get(), 2.0, &control_t);
  ASSERT_NE(picture, nullptr);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(zk_read_audio(o.handle.get(), 5.0 - i * 0.5, sound.data(), 4800, 48000, 2), 4800);
    picture = zk_next_frame(o.handle.get(), ZK_TIME_NEXT, 1, &t);
    expected = zk_next_frame(control.handle.get(), ZK_TIME_NEXT, 1, &control_t);
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(t, control_t);
    EXPECT_EQ(std::memcmp(picture, expected, o.picture_bytes()), 0) << i;
  }
}

// A read places the track as a load does: zk_audio_start_offset gives the
// load's offset once a read was made (NaN before), and keeps it after the
// loaded samples are released.
TEST(ReadAudio, StartOffsetAfterAReadIsTheLoads) {
  for (const zk::test::SoundClip &clip : zk::test::SoundClips()) {
    if (!clip.pictures) continue;
    const std::string path = zk::test::MakeSoundClip(clip);
    Opened loaded = Open(path, 1.0f);
    Opened o = Open(path, 1.0f);
    ASSERT_NE(loaded.handle, nullptr) << clip.name;
    ASSERT_NE(o.handle, nullptr) << clip.name;
    ASSERT_FALSE(Load(loaded.handle.get(), 48000, 2).empty()) << clip.name;
    const double offset = zk_audio_start_offset(loaded.handle.get());
    ASSERT_FALSE(std::isnan(offset)) << clip.name;
    EXPECT_TRUE(std::isnan(zk_audio_start_offset(o.handle.get()))) << clip.name;
    std::vector<float> out(2 * 100);
    ASSERT_EQ(zk_read_audio(o.handle.get(), 3.0, out.data(), 100, 48000, 2), 100) << clip.name;
    EXPECT_EQ(zk_audio_start_offset(o.handle.get()), offset) << clip.name;
    ASSERT_FALSE(Load(o.handle.get(), 48000, 2).empty()) << clip.name;
    zk_free_audio_data(o.handle.get());
    EXPECT_EQ(zk_audio_start_offset(o.handle.get()), offset) << clip.name;
  }
}

// Three hours of 8 kHz mono sound (made once, about 170 MB) read at their end
// at 48 kHz stereo: the frames the CLI gives for that second (its resampler
// started there, so alike away from its first frames), the last frame where
// the three hours end, nothing after.
TEST(ReadAudio, ThreeHourFileReadAtItsEnd) {
  const std::string path = zk::test::MakeMedia(
      "read_3h_8k_mono.wav",
      "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=10800 -c:a pcm_s16le");
  // The CLI's frames of a second of the file at 48 kHz stereo, from `input`
  // on ("-ss T" or "-t T").
  auto cli_second = [&](const std::string &input) {
    std::string bytes;
    std::vector<float> floats;
    if (zk::test::CliConvert(path, "-vn -f f32le -ar 48000 -ac 2", &bytes, input) != 0)
      return floats;
    floats.resize(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    return floats;
  };
  const std::vector<float> cli = cli_second("-ss 10799");
  const std::vector<float> cli_start = cli_second("-t 1");
  ASSERT_GE(cli.size(), 2u * 48000 - 16);
  ASSERT_GE(cli_start.size(), 2u * 48000 - 16);
  Opened o = Open(path, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  std::vector<float> window(2 * 48000);
  const int64_t n = zk_read_audio(o.handle.get(), 10799.5, window.data(), 48000, 48000, 2);
  // Half a second to the end (the resampler's own ending as the CLI's).
  EXPECT_EQ(n, static_cast<int64_t>(cli.size() / 2) - 24000);
  ASSERT_GT(n, 23000);
  for (int64_t i = 0; i < 2 * n; ++i) ASSERT_NEAR(window[i], cli[48000 + i], 1e-5) << i;
  EXPECT_EQ(zk_read_audio(o.handle.get(), 10800.5, window.data(), 48000, 48000, 2), 0);
  // Back at the start (as the CLI starts), and at the end again.
  ASSERT_EQ(zk_read_audio(o.handle.get(), 0.0, window.data(), 4800, 48000, 2), 4800);
  for (int64_t i = 0; i < 2 * 4800; ++i) ASSERT_NEAR(window[i], cli_start[i], 1e-5) << i;
  EXPECT_EQ(zk_read_audio(o.handle.get(), 10799.5, window.data(), 48000, 48000, 2), n);
}

// Each argument refused with its value named, -1, and the reason kept for
// zk_last_error.
TEST(ReadAudio, BadArgumentsAreRefused) {
  const std::string path = zk::test::MakeSoundClip(zk::test::SoundClips()[0]);
  const std::string silent = zk::test::MakeMedia(
      "read_video_only.mp4",
      "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -c:v libx264 -preset ultrafast");
  Opened o = Open(path, 1.0f);
  Opened pictures = Open(silent, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_NE(pictures.handle, nullptr);
  std::vector<float> out(2 * 100);
  struct Case {
    const char *what;
    zk_decoder *handle;
    double start;
    float *out;
    int64_t frames;
    int32_t rate, channels;
    const char *reason;
  } cases[] = {
      {"null handle", nullptr, 0, out.data(), 100, 48000, 2, "zk_read_audio: null handle"},
      {"no audio", pictures.handle.get(), 0, out.data(), 100, 48000, 2,
       "zk_read_audio: the input has no audio stream"},
      {"negative start", o.handle.get(), -0.5, out.data(), 100, 48000, 2,
       "zk_read_audio: start must be 0 or more seconds, not -0.5"},
      {"NaN start", o.handle.get(), std::nan(""), out.data(), 100, 48000, 2,
       "zk_read_audio: start must be 0 or more seconds, not nan"},
      {"null buffer", o.handle.get(), 0, nullptr, 100, 48000, 2,
       "zk_read_audio: the buffer is null"},
      {"negative frames", o.handle.get(), 0, out.data(), -1, 48000, 2,
       "zk_read_audio: frames must be 0 or more, not -1"},
      {"rate 999", o.handle.get(), 0, out.data(), 100, 999, 2,
       "zk_read_audio: the output sample rate must be at least 1000 Hz, not 999"},
      {"rate 0", o.handle.get(), 0, out.data(), 100, 0, 2,
       "zk_read_audio: the output sample rate must be at least 1000 Hz, not 0"},
      {"rate -48000", o.handle.get(), 0, out.data(), 100, -48000, 2,
       "zk_read_audio: the output sample rate must be at least 1000 Hz, not -48000"},
      {"three channels", o.handle.get(), 0, out.data(), 100, 48000, 3,
       "zk_read_audio: channel_count must be 1 or 2, not 3"},
      {"no channel", o.handle.get(), 0, out.data(), 100, 48000, 0,
       "zk_read_audio: channel_count must be 1 or 2, not 0"},
  };
  for (const Case &c : cases) {
    zk::test::LogCapture log(16);
    EXPECT_EQ(zk_read_audio(c.handle, c.start, c.out, c.frames, c.rate, c.channels), -1) << c.what;
    EXPECT_STREQ(zk_last_error(), c.reason) << c.what;
    EXPECT_EQ(log.Count(std::string(c.reason) + "\n", ZK_LOG_ERROR), 1) << c.what;
  }
  // No frame asked for: none written, nothing wrong. The handle reads as
  // before after the refusals.
  EXPECT_EQ(zk_read_audio(o.handle.get(), 1.0, out.data(), 0, 48000, 2), 0);
  EXPECT_EQ(zk_read_audio(o.handle.get(), 1.0, out.data(), 100, 48000, 2), 100);
}

// A file gone after its opening: the reader's own demuxer cannot open it
// again; -1 with the cause kept for zk_last_error, and a read that succeeds
// once the file is back (a failed reader starts again at the next call).
TEST(ReadAudio, AFileGoneAfterOpeningIsSaidSo) {
  const std::string source = zk::test::MakeSoundClip(zk::test::SoundClips()[0]);
  const std::string path = zk::test::FixturePath("read_gone.m4a");
  std::error_code error;
  std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing,
                             error);
  ASSERT_FALSE(error) << error.message();
  Opened o = Open(path, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_TRUE(std::filesystem::remove(path));
  std::vector<float> out(2 * 100);
  {
    zk::test::LogCapture log(16);
    EXPECT_EQ(zk_read_audio(o.handle.get(), 1.0, out.data(), 100, 48000, 2), -1);
    const std::string reason = zk_last_error();
    EXPECT_EQ(reason, "zk_read_audio: cannot open " + path +
                          " again to read its sound: No such file or directory");
    EXPECT_EQ(log.Count("cannot open " + path + " again to read its sound\n", ZK_LOG_ERROR), 1);
  }
  std::filesystem::copy_file(source, path, error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(zk_read_audio(o.handle.get(), 1.0, out.data(), 100, 48000, 2), 100);
}

}  // namespace
