// Whole-track audio loading: the capacity estimate, the bytes loaded, audio
// that outlasts the estimate, resampling against the ffmpeg CLI, progress
// watched from another thread, and release.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/decoder.h"
#include "support/decoding.h"
#include "support/ffmpeg_cli.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "zk.h"

namespace {

using zktest::Open;
using zktest::Opened;

std::string Mono441_10_5s() {
  return zktest::MakeMedia("aud_mono_44100_10.5s.wav",
                           "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10.5 "
                           "-c:a pcm_s16le");
}

std::string SixtySecondsStereo() {
  return zktest::MakeMedia(
      "aud_stereo_48000_60s.m4a",
      "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=60 -ac 2 -c:a aac -b:a 48k");
}

TEST(AudioLoad, MonoTenAndAHalfSeconds) {
  Opened o = Open(Mono441_10_5s(), 1.0f);
  ASSERT_NE(o.handle, nullptr);
  EXPECT_EQ(o.video, -1);
  ASSERT_EQ(o.audio, 0);
  EXPECT_EQ(zk_audio_loaded_percentage(o.handle), 0.0f);  // never loaded
  int32_t bytes = -1;
  float *samples = zk_load_audio(o.handle, &bytes, 44100, 1);
  ASSERT_NE(samples, nullptr);
  auto *d = static_cast<zk_decoder *>(o.handle);
  EXPECT_EQ(d->audio_capacity.load(), 1940400);
  EXPECT_EQ(bytes, 1852200);
  EXPECT_EQ(zk_audio_loaded_percentage(o.handle), 1.0f);  // finished
  // Same rate and layout: the samples are the CLI's (16-bit PCM to float is exact).
  std::vector<float> reference = zktest::CliSamples(Mono441_10_5s(), 44100, 1);
  ASSERT_EQ(reference.size() * 4, static_cast<size_t>(bytes));
  EXPECT_EQ(std::memcmp(samples, reference.data(), bytes), 0);
  zk_free_audio_data(o.handle);
  zk_free_audio_data(o.handle);  // harmless
  EXPECT_EQ(d->audio_data, nullptr);
  zk_free_decoder(o.handle);
}

TEST(AudioLoad, SixtySecondStereoCapacity) {
  Opened o = Open(SixtySecondsStereo(), 1.0f);
  ASSERT_NE(o.handle, nullptr);
  int32_t bytes = 0;
  ASSERT_NE(zk_load_audio(o.handle, &bytes, 48000, 2), nullptr);
  EXPECT_EQ(static_cast<zk_decoder *>(o.handle)->audio_capacity.load(), 23424000);
  // About 60 s of stereo floats.
  EXPECT_NEAR(bytes / (48000.0 * 8), 60.0, 0.1);
  zk_free_decoder(o.handle);
}

TEST(AudioLoad, AudioOutlastingTheEstimateIsKept) {
  // An MP3 without a Xing header states its duration from the first frame's
  // bit rate: loud noise first, then silence, so it claims far less than 12 s.
  std::string clip = zktest::MakeMedia(
      "aud_mp3_underestimated.mp3",
      "-f lavfi -i anoisesrc=d=2:a=0.5:r=44100 -f lavfi -i anullsrc=r=44100:cl=mono "
      "-filter_complex [0][1]concat=n=2:v=0:a=1,atrim=0:12 -ac 1 -c:a libmp3lame -q:a 0 "
      "-write_xing 0");
  std::vector<float> reference = zktest::CliSamples(clip, 44100, 1);
  ASSERT_GT(reference.size(), 44100u * 11);
  zktest::LogCapture log(40);
  Opened o = Open(clip, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_LT(o.duration, 6.0f);
  int32_t bytes = 0;
  float *samples = zk_load_audio(o.handle, &bytes, 44100, 1);
  ASSERT_NE(samples, nullptr);
  EXPECT_EQ(static_cast<size_t>(bytes), reference.size() * 4);
  EXPECT_EQ(std::memcmp(samples, reference.data(), std::min<size_t>(bytes, reference.size() * 4)),
            0);
  EXPECT_EQ(bytes, static_cast<zk_decoder *>(o.handle)->audio_capacity.load());
  EXPECT_EQ(zk_audio_loaded_percentage(o.handle), 1.0f);
  EXPECT_TRUE(log.Contains("audio decode extended", 40));
  zk_free_decoder(o.handle);
}

TEST(AudioLoad, ResamplingMatchesCli) {
  std::string clip = zktest::MakeMedia(
      "aud_stereo_44100_3s.wav",
      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -f lavfi "
      "-i sine=frequency=1250:sample_rate=44100:duration=3 -filter_complex [0][1]amerge=inputs=2 "
      "-c:a pcm_s16le");
  struct Case {
    int rate, channels;
  } cases[] = {{48000, 2}, {48000, 1}, {44100, 1}, {22050, 2}};
  for (const Case &c : cases) {
    std::vector<float> reference = zktest::CliSamples(clip, c.rate, c.channels);
    ASSERT_FALSE(reference.empty());
    Opened o = Open(clip, 1.0f);
    ASSERT_NE(o.handle, nullptr);
    int32_t bytes = 0;
    float *samples = zk_load_audio(o.handle, &bytes, c.rate, c.channels);
    ASSERT_NE(samples, nullptr);
    size_t count = static_cast<size_t>(bytes) / 4;
    // The same resampler with the same settings: the same samples, give or
    // take the rounding of a different chunking of the input.
    EXPECT_EQ(count, reference.size()) << c.rate << "/" << c.channels;
    constexpr float kResampleTolerance = 1e-5f;
    size_t off = 0;
    for (size_t i = 0; i < std::min(count, reference.size()); ++i)
      off += std::fabs(samples[i] - reference[i]) > kResampleTolerance;
    EXPECT_EQ(off, 0u) << c.rate << "/" << c.channels;
    zk_free_decoder(o.handle);
  }
}

TEST(AudioLoad, ProgressWatchedFromAnotherThread) {
  // A load long enough (tens of milliseconds) for the watcher to see it rise.
  Opened o = Open(SixtySecondsStereo(), 1.0f);
  ASSERT_NE(o.handle, nullptr);
  std::atomic<bool> started{false}, done{false};
  std::vector<float> seen;
  std::thread watcher([&] {
    started.store(true);
    // Read at a steady pace rather than flat out: the reads stay a few
    // thousand, and a serialising tool (valgrind) still lets the load run.
    do {
      seen.push_back(zk_audio_loaded_percentage(o.handle));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    } while (!done.load());
    seen.push_back(zk_audio_loaded_percentage(o.handle));  // after the load
  });
  while (!started.load()) std::this_thread::yield();
  int32_t bytes = 0;
  float *samples = zk_load_audio(o.handle, &bytes, 48000, 2);
  done.store(true);
  watcher.join();
  ASSERT_NE(samples, nullptr);
  // Finished: exactly complete; while loading it rose, never fell, and stayed
  // below 1.
  EXPECT_EQ(zk_audio_loaded_percentage(o.handle), 1.0f);
  ASSERT_FALSE(seen.empty());
  bool rising = false;
  for (size_t i = 1; i < seen.size(); ++i) {
    ASSERT_LE(seen[i - 1], seen[i]) << i;
    rising |= seen[i] > 0.0f && seen[i] < 1.0f;
  }
  EXPECT_TRUE(rising) << "no value between 0 and 1 in " << seen.size() << " reads";
  EXPECT_EQ(seen.back(), 1.0f);
  zk_free_decoder(o.handle);
}

TEST(AudioLoad, HandlesWithoutAudioAndNullHandles) {
  zktest::LogCapture log;
  EXPECT_EQ(zk_audio_loaded_percentage(nullptr), 1.0f);
  zk_free_audio_data(nullptr);
  int32_t bytes = 5;
  EXPECT_EQ(zk_load_audio(nullptr, &bytes, 48000, 2), nullptr);
  EXPECT_EQ(bytes, 0);
  std::string silent_video = zktest::MakeMedia(
      "aud_video_only.mp4",
      "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -c:v libx264 -preset ultrafast");
  Opened o = Open(silent_video, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  bytes = 5;
  EXPECT_EQ(zk_load_audio(o.handle, &bytes, 48000, 2), nullptr);
  EXPECT_EQ(bytes, 0);
  EXPECT_TRUE(log.Contains("no audio stream", 16));
  EXPECT_EQ(zk_audio_loaded_percentage(o.handle), 0.0f);
  zk_free_decoder(o.handle);
}

TEST(AudioLoad, SecondLoadAndPicturesAfterwards) {
  std::string clip = zktest::MakeMedia(
      "aud_av_clip.mp4",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi "
      "-i sine=frequency=440:sample_rate=48000:duration=2 -c:v libx264 -preset veryfast -g 10 "
      "-c:a aac -shortest");
  Opened reference = Open(clip, 1.0f);
  ASSERT_NE(reference.handle, nullptr);
  double t = 0;
  uint8_t *expected = zk_seek_to(reference.handle, 1.0, &t);
  ASSERT_NE(expected, nullptr);

  Opened o = Open(clip, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  int32_t first_bytes = 0, second_bytes = 0;
  ASSERT_NE(zk_load_audio(o.handle, &first_bytes, 48000, 2), nullptr);
  float *second = zk_load_audio(o.handle, &second_bytes, 24000, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_NEAR(second_bytes, first_bytes / 4, 64);
  double t2 = 0;
  uint8_t *picture = zk_seek_to(o.handle, 1.0, &t2);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(t2, t);
  EXPECT_EQ(std::memcmp(picture, expected, 160 * 120 * 3), 0);
  zk_free_decoder(o.handle);
  zk_free_decoder(reference.handle);
}

}  // namespace
