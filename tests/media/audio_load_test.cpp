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
#include "support/damaged_media.h"
#include "support/decoding.h"
#include "support/ffmpeg_cli.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/sound_clips.h"
#include "zk.hpp"

namespace {

using zk::test::Open;
using zk::test::Opened;

std::string Mono441_10_5s() {
  return zk::test::MakeMedia("aud_mono_44100_10.5s.wav",
                             "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10.5 "
                             "-c:a pcm_s16le");
}

std::string SixtySecondsStereo() {
  return zk::test::MakeMedia(
      "aud_stereo_48000_60s.m4a",
      "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=60 -ac 2 -c:a aac -b:a 48k");
}

TEST(AudioLoad, MonoTenAndAHalfSeconds) {
  Opened o = Open(Mono441_10_5s(), 1.0f);
  ASSERT_NE(o.handle, nullptr);
  EXPECT_EQ(o.video, -1);
  ASSERT_EQ(o.audio, 0);
  EXPECT_EQ(zk_audio_loaded_percentage(o.handle.get()), 0.0f);  // never loaded
  int32_t bytes = -1;
  float *samples = zk_load_audio(o.handle.get(), &bytes, 44100, 1);
  ASSERT_NE(samples, nullptr);
  auto *d = static_cast<zk::media::zk_decoder *>(o.handle.get());
  EXPECT_EQ(d->audio_capacity.load(), 1940400);
  EXPECT_EQ(bytes, 1852200);
  EXPECT_EQ(zk_audio_loaded_percentage(o.handle.get()), 1.0f);  // finished
  // Same rate and layout: the samples are the CLI's (16-bit PCM to float is exact).
  std::vector<float> reference = zk::test::CliSamples(Mono441_10_5s(), 44100, 1);
  ASSERT_EQ(reference.size() * 4, static_cast<size_t>(bytes));
  EXPECT_EQ(std::memcmp(samples, reference.data(), bytes), 0);
  zk_free_audio_data(o.handle.get());
  zk_free_audio_data(o.handle.get());  // harmless
  EXPECT_EQ(d->audio_data, nullptr);
}

TEST(AudioLoad, SixtySecondStereoCapacity) {
  Opened o = Open(SixtySecondsStereo(), 1.0f);
  ASSERT_NE(o.handle, nullptr);
  int32_t bytes = 0;
  ASSERT_NE(zk_load_audio(o.handle.get(), &bytes, 48000, 2), nullptr);
  EXPECT_EQ(static_cast<zk::media::zk_decoder *>(o.handle.get())->audio_capacity.load(), 23424000);
  // About 60 s of stereo floats.
  EXPECT_NEAR(bytes / (48000.0 * 8), 60.0, 0.1);
}

TEST(AudioLoad, AudioOutlastingTheEstimateIsKept) {
  // An MP3 without a Xing header states its duration from the first frame's
  // bit rate: loud noise first, then silence, so it claims far less than 12 s.
  std::string clip = zk::test::MakeMedia(
      "aud_mp3_underestimated.mp3",
      "-f lavfi -i anoisesrc=d=2:a=0.5:r=44100 -f lavfi -i anullsrc=r=44100:cl=mono "
      "-filter_complex [0][1]concat=n=2:v=0:a=1,atrim=0:12 -ac 1 -c:a libmp3lame -q:a 0 "
      "-write_xing 0");
  std::vector<float> reference = zk::test::CliSamples(clip, 44100, 1);
  ASSERT_GT(reference.size(), 44100u * 11);
  zk::test::LogCapture log(40);
  Opened o = Open(clip, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_LT(o.duration, 6.0f);
  int32_t bytes = 0;
  float *samples = zk_load_audio(o.handle.get(), &bytes, 44100, 1);
  ASSERT_NE(samples, nullptr);
  EXPECT_EQ(static_cast<size_t>(bytes), reference.size() * 4);
  EXPECT_EQ(std::memcmp(samples, reference.data(), std::min<size_t>(bytes, reference.size() * 4)),
            0);
  EXPECT_EQ(bytes, static_cast<zk::media::zk_decoder *>(o.handle.get())->audio_capacity.load());
  EXPECT_EQ(zk_audio_loaded_percentage(o.handle.get()), 1.0f);
  EXPECT_TRUE(log.Contains("audio decode extended", 40));
}

// Two tones, one a channel, as 16-bit PCM: decoded exactly, no priming.
std::string TwoTonesWav() {
  return zk::test::MakeMedia(
      "aud_stereo_44100_3s.wav",
      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -f lavfi "
      "-i sine=frequency=1250:sample_rate=44100:duration=3 -filter_complex [0][1]amerge=inputs=2 "
      "-c:a pcm_s16le");
}

TEST(AudioLoad, ResamplingMatchesCli) {
  std::string clip = TwoTonesWav();
  struct Case {
    int rate, channels;
  } cases[] = {{48000, 2}, {48000, 1}, {44100, 1}, {22050, 2}};
  for (const Case &c : cases) {
    std::vector<float> reference = zk::test::CliSamples(clip, c.rate, c.channels);
    ASSERT_FALSE(reference.empty());
    Opened o = Open(clip, 1.0f);
    ASSERT_NE(o.handle, nullptr);
    int32_t bytes = 0;
    float *samples = zk_load_audio(o.handle.get(), &bytes, c.rate, c.channels);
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
  }
}

// The load decodes the track from its start as the CLI does (no seek that
// could pass over the packet the decoder primes itself with): the CLI's
// samples from the first to the last, at the track's rate and resampled,
// stereo and mono, in every codec and container of the sound clips.
TEST(AudioLoad, SamplesAreTheClisFromFirstToLast) {
  for (const zk::test::SoundClip &clip : zk::test::SoundClips()) {
    const std::string path = zk::test::MakeSoundClip(clip);
    ASSERT_FALSE(path.empty()) << clip.name;
    for (const auto &[rate, channels] : {std::pair{clip.rate, 2}, std::pair{44100, 1}}) {
      const std::vector<float> reference = zk::test::CliSamples(path, rate, channels);
      ASSERT_GT(reference.size(), static_cast<size_t>(rate * channels * 5)) << clip.name;
      Opened o = Open(path, 1.0f);
      ASSERT_NE(o.handle, nullptr) << clip.name;
      int32_t bytes = 0;
      const float *samples = zk_load_audio(o.handle.get(), &bytes, rate, channels);
      ASSERT_NE(samples, nullptr) << clip.name;
      ASSERT_EQ(static_cast<size_t>(bytes), reference.size() * 4) << clip.name << " " << rate;
      EXPECT_EQ(std::memcmp(samples, reference.data(), static_cast<size_t>(bytes)), 0)
          << clip.name << " at " << rate << " Hz, " << channels << " channel(s)";
    }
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
      seen.push_back(zk_audio_loaded_percentage(o.handle.get()));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    } while (!done.load());
    seen.push_back(zk_audio_loaded_percentage(o.handle.get()));  // after the load
  });
  while (!started.load()) std::this_thread::yield();
  int32_t bytes = 0;
  float *samples = zk_load_audio(o.handle.get(), &bytes, 48000, 2);
  done.store(true);
  watcher.join();
  ASSERT_NE(samples, nullptr);
  // Finished: exactly complete; while loading it rose, never fell, and stayed
  // below 1.
  EXPECT_EQ(zk_audio_loaded_percentage(o.handle.get()), 1.0f);
  ASSERT_FALSE(seen.empty());
  bool rising = false;
  for (size_t i = 1; i < seen.size(); ++i) {
    ASSERT_LE(seen[i - 1], seen[i]) << i;
    rising |= seen[i] > 0.0f && seen[i] < 1.0f;
  }
  EXPECT_TRUE(rising) << "no value between 0 and 1 in " << seen.size() << " reads";
  EXPECT_EQ(seen.back(), 1.0f);
}

TEST(AudioLoad, HandlesWithoutAudioAndNullHandles) {
  zk::test::LogCapture log;
  EXPECT_EQ(zk_audio_loaded_percentage(nullptr), 1.0f);
  zk_free_audio_data(nullptr);
  int32_t bytes = 5;
  EXPECT_EQ(zk_load_audio(nullptr, &bytes, 48000, 2), nullptr);
  EXPECT_EQ(bytes, 0);
  std::string silent_video = zk::test::MakeMedia(
      "aud_video_only.mp4",
      "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -c:v libx264 -preset ultrafast");
  Opened o = Open(silent_video, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  bytes = 5;
  EXPECT_EQ(zk_load_audio(o.handle.get(), &bytes, 48000, 2), nullptr);
  EXPECT_EQ(bytes, 0);
  EXPECT_TRUE(log.Contains("no audio stream", 16));
  EXPECT_EQ(zk_audio_loaded_percentage(o.handle.get()), 0.0f);
}

TEST(AudioLoad, SecondLoadAndPicturesAfterwards) {
  std::string clip = zk::test::MakeMedia(
      "aud_av_clip.mp4",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi "
      "-i sine=frequency=440:sample_rate=48000:duration=2 -c:v libx264 -preset veryfast -g 10 "
      "-c:a aac -shortest");
  Opened reference = Open(clip, 1.0f);
  ASSERT_NE(reference.handle, nullptr);
  double t = 0;
  uint8_t *expected = zk_seek_to(reference.handle.get(), 1.0, &t);
  ASSERT_NE(expected, nullptr);

  Opened o = Open(clip, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  int32_t first_bytes = 0, second_bytes = 0;
  ASSERT_NE(zk_load_audio(o.handle.get(), &first_bytes, 48000, 2), nullptr);
  float *second = zk_load_audio(o.handle.get(), &second_bytes, 24000, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_NEAR(second_bytes, first_bytes / 4, 64);
  double t2 = 0;
  uint8_t *picture = zk_seek_to(o.handle.get(), 1.0, &t2);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(t2, t);
  EXPECT_EQ(std::memcmp(picture, expected, 160 * 120 * 3), 0);
}

// A 2 s clip with a 440 Hz tone in `container`.
std::string TwoSecondClip(const std::string &container) {
  return zk::test::MakeMedia(
      "aud_av_2s." + container,
      "-f lavfi -i testsrc2=size=160x96:rate=25:duration=2 -f lavfi "
      "-i sine=frequency=440:sample_rate=48000:duration=2 -c:v libx264 -preset ultrafast -c:a aac "
      "-shortest");
}

// The middle halves of three audio packets of `path` (as ffprobe places
// them), so that only their payload is damaged and the container stays whole.
std::vector<std::pair<size_t, size_t>> AudioPayloads(const std::string &path) {
  const std::vector<zk::test::PacketPlace> packets = zk::test::ProbePackets(path, "a:0");
  std::vector<std::pair<size_t, size_t>> ranges;
  for (double part : {0.4, 0.5, 0.6}) {
    const zk::test::PacketPlace &p = packets[static_cast<size_t>(part * packets.size())];
    ranges.emplace_back(p.pos + p.size / 4, p.size / 2);
  }
  return ranges;
}

// The CLI skips the packets it cannot decode and goes on to the end, with one
// "Error while decoding stream" line for each: so must the load.
TEST(AudioLoad, DamagedPacketsAreSkippedToTheEnd) {
  const std::string mp4 = TwoSecondClip("mp4");
  const std::string mkv = TwoSecondClip("mkv");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(zk::test::ReadFile(mp4, &bytes));
  struct Case {
    std::string path;
  } cases[] = {
      // 4000 bytes in the middle of the file, which hit both streams.
      {zk::test::DamagedCopy(mp4, "aud_damaged_middle.mp4", {{bytes.size() / 2, 4000}})},
      // Three audio packets of a Matroska file.
      {zk::test::DamagedCopy(mkv, "aud_damaged_packets.mkv", AudioPayloads(mkv))},
  };
  for (const Case &c : cases) {
    ASSERT_FALSE(c.path.empty());
    std::string cli_log;
    zk::test::RunCommand(std::string(zk::test::FfmpegCli()) + " -nostdin -v error -i '" + c.path +
                             "' -vn -f null - 2>&1",
                         &cli_log);
    int damaged = 0;
    for (const std::string &line : zk::test::Lines(cli_log))
      damaged += line.find("Error while decoding stream") != std::string::npos;
    ASSERT_GT(damaged, 0) << c.path << ": the damage hit no audio packet";
    const std::vector<float> reference = zk::test::CliSamples(c.path, 48000, 2);
    ASSERT_GT(reference.size(), 48000u * 2 * 3 / 2) << c.path;

    zk::test::LogCapture log(24);
    Opened o = Open(c.path, 1.0f);
    ASSERT_NE(o.handle, nullptr) << c.path;
    int32_t loaded = 0;
    float *samples = zk_load_audio(o.handle.get(), &loaded, 48000, 2);
    ASSERT_NE(samples, nullptr) << c.path;
    EXPECT_EQ(static_cast<size_t>(loaded), reference.size() * 4) << c.path;
    // The same packets skipped: the samples are the CLI's from the first to
    // the last.
    EXPECT_EQ(
        std::memcmp(samples, reference.data(), std::min<size_t>(loaded / 4, reference.size()) * 4),
        0)
        << c.path;
    // One warning for each damaged packet, whichever call of the decoder
    // found the damage; no error from the load itself.
    int warnings = 0;
    for (const auto &[level, line] : log.Lines()) {
      const bool load_line = line.find("Error while sending a packet to the audio") == 0 ||
                             line.find("Error decoding audio frame") == 0;
      if (load_line) {
        EXPECT_EQ(level, AV_LOG_WARNING) << line;
      }
      warnings += load_line;
    }
    EXPECT_EQ(warnings, damaged) << c.path;
    EXPECT_EQ(zk_audio_loaded_percentage(o.handle.get()), 1.0f);
  }
}

TEST(AudioLoad, ProgressIsCompleteOnceLoaded) {
  struct Case {
    const char *name, *args;
  } cases[] = {
      {"aud_sine_2s.m4a", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -c:a aac"},
      {"aud_sine_3s.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3"},
      {"aud_sine_0.3s.mp3",
       "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.3 -c:a libmp3lame"},
  };
  for (const Case &c : cases) {
    Opened o = Open(zk::test::MakeMedia(c.name, c.args), 1.0f);
    ASSERT_NE(o.handle, nullptr) << c.name;
    EXPECT_EQ(zk_audio_loaded_percentage(o.handle.get()), 0.0f) << c.name;
    int32_t bytes = 0;
    ASSERT_NE(zk_load_audio(o.handle.get(), &bytes, 48000, 2), nullptr) << c.name;
    EXPECT_EQ(zk_audio_loaded_percentage(o.handle.get()), 1.0f) << c.name;
    // Freeing the samples does not undo the finished load's progress.
    zk_free_audio_data(o.handle.get());
    EXPECT_EQ(zk_audio_loaded_percentage(o.handle.get()), 1.0f) << c.name;
  }
}

// Below 1000 Hz the resampler, whose filter spans 32 output samples, gives
// whole seconds of sound nothing at all: such rates are refused with one
// message; 1000 Hz resamples as the CLI does.
TEST(AudioLoad, OutputRatesBelowOneThousandAreRefused) {
  const std::string clip = TwoSecondClip("mp4");
  for (int32_t rate : {1, 8, 100, 999, 0, -48000}) {
    zk::test::LogCapture log(40);
    Opened o = Open(clip, 1.0f);
    ASSERT_NE(o.handle, nullptr);
    int32_t bytes = 5;
    EXPECT_EQ(zk_load_audio(o.handle.get(), &bytes, rate, 2), nullptr) << rate;
    EXPECT_EQ(bytes, 0) << rate;
    EXPECT_EQ(log.Count("zk_load_audio: the output sample rate must be at least 1000 Hz, not " +
                            std::to_string(rate) + "\n",
                        AV_LOG_ERROR),
              1)
        << rate;
    int errors = 0;
    for (const auto &line : log.Lines()) errors += line.first <= AV_LOG_ERROR;
    EXPECT_EQ(errors, 1) << rate;
    EXPECT_TRUE(std::isnan(zk_audio_start_offset(o.handle.get()))) << rate;
  }
  zk::test::LogCapture log(40);
  const std::string wav = TwoTonesWav();
  const std::vector<float> reference = zk::test::CliSamples(wav, 1000, 2);
  ASSERT_GT(reference.size(), 2u * 2900);
  Opened o = Open(wav, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  int32_t bytes = 0;
  const float *samples = zk_load_audio(o.handle.get(), &bytes, 1000, 2);
  ASSERT_NE(samples, nullptr);
  ASSERT_EQ(static_cast<size_t>(bytes), reference.size() * 4);
  for (size_t i = 0; i < reference.size(); ++i) ASSERT_NEAR(samples[i], reference[i], 1e-5f) << i;
  EXPECT_FALSE(log.Contains("Could not get sample buffer size"));
}

// The index shift that lines `ours` up with `theirs` (ours[i + shift] is
// theirs[i]) around the middle of the tracks, within +-`range` samples.
int64_t Alignment(const std::vector<float> &ours, const std::vector<float> &theirs, int range) {
  const int64_t window = 4096;
  const int64_t from = static_cast<int64_t>(theirs.size()) / 2 - window / 2;
  int64_t best = 0;
  double best_error = -1;
  for (int64_t shift = -range; shift <= range; ++shift) {
    if (from + shift < 0 || from + shift + window > static_cast<int64_t>(ours.size())) continue;
    double error = 0;
    for (int64_t i = from; i < from + window; ++i) {
      const double d = ours[i + shift] - theirs[i];
      error += d * d;
    }
    if (best_error < 0 || error < best_error) {
      best_error = error;
      best = shift;
    }
  }
  return best;
}

// Where the loaded track starts relative to the first picture: placed there,
// its sound lines up with the CLI's decoded track placed where ffprobe puts
// the first audio frame (relative to the first video frame). A rising tone,
// so that one alignment fits.
TEST(AudioLoad, StartOffsetLinesTheSoundUpWithThePictures) {
  const std::string pictures = "-f lavfi -i testsrc2=size=160x96:rate=25:duration=2 ";
  const std::string chirp =
      "-f lavfi -i aevalsrc='0.5*sin(2*PI*(200+1500*t)*t)':sample_rate=48000:duration=1.5 ";
  struct Case {
    std::string name, args;
    double sign;       // of the offset: the sound starts later (1), earlier (-1), with it (0)
    double tolerance;  // seconds: Matroska counts whole milliseconds
  } cases[] = {
      {"aud_late_0.5.mp4",
       pictures + "-itsoffset 0.5 " + chirp + "-c:v libx264 -preset ultrafast -c:a aac", 1,
       1.5 / 48000},
      {"aud_late_0.3.mkv",
       pictures + "-itsoffset 0.3 " + chirp + "-c:v libx264 -preset ultrafast -c:a libopus", 1,
       1e-3},
      // Matroska moves the pictures by the AAC encoder's delay: the track's
      // priming lies before the first picture.
      {"aud_chirp.mkv", pictures + chirp + "-c:v libx264 -preset ultrafast -c:a aac", -1, 1e-3},
      {"aud_chirp.mp4", pictures + chirp + "-c:v libx264 -preset ultrafast -c:a aac", 0,
       1.5 / 48000},
  };
  for (const Case &c : cases) {
    const std::string clip = zk::test::MakeMedia(c.name, c.args);
    ASSERT_FALSE(clip.empty()) << c.name;
    const double cli_offset =
        zk::test::ProbeFirstFrameTime(clip, "a:0") - zk::test::ProbeFirstFrameTime(clip, "v:0");
    ASSERT_FALSE(std::isnan(cli_offset)) << c.name;
    if (c.sign > 0) {
      EXPECT_GT(cli_offset, 0.2) << c.name;
    } else if (c.sign < 0) {
      EXPECT_LT(cli_offset, -0.01) << c.name;
    } else {
      EXPECT_EQ(cli_offset, 0.0) << c.name;
    }
    const std::vector<float> cli = zk::test::CliSamples(clip, 48000, 1);
    ASSERT_GT(cli.size(), 48000u) << c.name;

    Opened o = Open(clip, 1.0f);
    ASSERT_NE(o.handle, nullptr) << c.name;
    EXPECT_TRUE(std::isnan(zk_audio_start_offset(o.handle.get())))
        << c.name << ": nothing loaded yet";
    int32_t bytes = 0;
    const float *samples = zk_load_audio(o.handle.get(), &bytes, 48000, 1);
    // A second load reads the track from its start again, as the first.
    for (int load = 0; load < 2; ++load) {
      if (load == 1) samples = zk_load_audio(o.handle.get(), &bytes, 48000, 1);
      ASSERT_NE(samples, nullptr) << c.name;
      const double offset = zk_audio_start_offset(o.handle.get());
      const std::vector<float> ours(samples, samples + bytes / 4);
      const int64_t shift = Alignment(ours, cli, 2000);
      // Our sample i + shift, at offset + (i + shift) / rate, is the CLI's
      // sample i, at cli_offset + i / rate.
      EXPECT_NEAR(offset + shift / 48000.0, cli_offset, c.tolerance)
          << c.name << " load " << load << ": offset " << offset << ", shift " << shift;
    }
    zk_free_audio_data(o.handle.get());
    EXPECT_TRUE(std::isnan(zk_audio_start_offset(o.handle.get()))) << c.name << ": released";
  }
  EXPECT_TRUE(std::isnan(zk_audio_start_offset(nullptr)));
  // Without pictures the track starts where the clip does.
  Opened o = Open(Mono441_10_5s(), 1.0f);
  ASSERT_NE(o.handle, nullptr);
  int32_t bytes = 0;
  ASSERT_NE(zk_load_audio(o.handle.get(), &bytes, 44100, 1), nullptr);
  EXPECT_EQ(zk_audio_start_offset(o.handle.get()), 0.0);
}

}  // namespace
