// The media family's exports as a host meets their failures and stops them:
// every failure kind the header documents with its reason, and zk_cancel on
// each long call (mid-way from another thread, and asked before the call).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/decoding.h"
#include "support/failure_table.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/timeline_checks.h"
#include "zk.hpp"

namespace {

using zk::test::FailureRow;
using zk::test::Open;
using zk::test::Opened;

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string ShortClip() {
  return zk::test::MakeMedia("exports_320x240_1s.mp4",
                             "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v libx264 "
                             "-preset veryfast -g 10 -pix_fmt yuv420p");
}

// Twenty minutes of tiny pictures at a low rate with a sound track: cheap to
// make (once per build tree) and long to read.
std::string LongClip() {
  return zk::test::MakeMedia("exports_64x48_20min.mkv",
                             "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1200 "
                             "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1200 "
                             "-c:v libx264 -preset ultrafast -g 250 -c:a aac -b:a 16k");
}

// One key frame for a minute of pictures: a far frame is a long decode.
std::string LongGopClip() {
  return zk::test::MakeMedia("exports_320x240_long_gop.mp4",
                             "-f lavfi -i testsrc2=size=320x240:rate=25:duration=60 -c:v libx264 "
                             "-preset ultrafast -g 1500 -keyint_min 1500 -sc_threshold 0");
}

// The short picture clip and the tone, open; `video` and `audio` their
// handles.
struct ClipAndTone {
  Opened clip = Open(ShortClip(), 1.0f);
  Opened tone = Open(zk::test::ToneClip(), 1.0f);
  void *video = clip.handle.get(), *audio = tone.handle.get();
  bool Both() const { return video != nullptr && audio != nullptr; }
};

// A file that is not one the decoder can read, written once.
std::string Written(const std::string &name, const std::string &bytes) {
  const std::string path = zk::test::FixturePath(name);
  EXPECT_TRUE(zk::test::WriteFile(path, bytes));
  return path;
}

bool OpensNothing(const std::string &path) {
  Opened o = Open(path, 1.0f);
  return o.handle == nullptr;
}

// zk_init_decoder on a path that may be null, with every out-parameter or
// with the last one null.
bool OpensNothing(const char *path, bool every_out) {
  int32_t i = 0;
  float f = 0;
  return zk_init_decoder(path, 1.0f, &i, &i, &f, &i, &i, &i, &f, &f, every_out ? &i : nullptr) ==
         nullptr;
}

// ---- failures --------------------------------------------------------------

TEST(MediaExports, FilesThatCannotBeOpenedSayWhy) {
  zk::test::LogCapture log(ZK_LOG_QUIET);
  const std::string clip = ShortClip();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(zk::test::ReadFile(clip, &bytes));
  const std::string directory = zk::test::FixturePath("exports-directory.mp4");
  mkdir(directory.c_str(), 0755);
  std::string random(20000, '\0');
  uint32_t state = 7;
  for (char &c : random) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  const std::string noise = Written("exports-random.mp4", random);
  const std::string cut =
      Written("exports-cut.mp4", std::string(bytes.begin(), bytes.begin() + 600));
  const std::string empty = Written("exports-empty.mp4", "");
  const std::string locked = Written("exports-locked.mp4", std::string(bytes.begin(), bytes.end()));
  chmod(locked.c_str(), 0);
  const std::string missing = zk::test::FixturePath("exports-missing.mp4");
  // Each file with the cause in the system's or FFmpeg's words; the locked
  // one read without root's rights.
  const struct {
    std::string path;
    const char *cause;
    bool unprivileged;
  } files[] = {
      {missing, "No such file or directory", false},
      {directory, "Is a directory", false},
      {locked, "Permission denied", true},
      {noise, "Invalid data found when processing input", false},
      {cut, "Invalid data found when processing input", false},
      {empty, "Invalid data found when processing input", false},
  };
  std::vector<FailureRow> rows;
  for (const auto &file : files)
    rows.push_back({"zk_init_decoder",
                    {"Could not open source file " + file.path, file.cause},
                    [path = file.path] { return OpensNothing(path); },
                    file.unprivileged});
  rows.push_back({"zk_init_decoder", {"Could not open source file (null)", "null path"}, [] {
                    return OpensNothing(nullptr, true);
                  }});
  rows.push_back({"zk_init_decoder", {"an out-parameter is null"}, [&] {
                    return OpensNothing(clip.c_str(), false);
                  }});
  rows.push_back({"zk_init_decoder", {"Invalid picture size for factor 0.000100 on 320x240"}, [&] {
                    Opened o = Open(clip, 0.0001f);
                    return o.handle == nullptr;
                  }});
  zk::test::CheckFailures(rows);
  chmod(locked.c_str(), 0644);
}

TEST(MediaExports, DecodingCallsSayWhyTheyFail) {
  zk::test::LogCapture log(ZK_LOG_QUIET);
  const ClipAndTone open;
  ASSERT_TRUE(open.Both());
  void *v = open.video, *a = open.audio;
  double time = 0;
  uint8_t key = 0;
  int32_t bytes = 0;
  auto no_picture = [&](const uint8_t *picture) { return picture == nullptr && time == -1.0; };
  zk::test::CheckFailures({
      {"zk_next_frame",
       {"null handle"},
       [&] { return no_picture(zk_next_frame(nullptr, 0, 0, &time)); }},
      {"zk_next_frame",
       {"the input has no video stream"},
       [&] { return no_picture(zk_next_frame(a, 0, 0, &time)); }},
      {"zk_next_frame",
       {"Can not play backward, please reseek. 0.500000:0.100000"},
       [&] {
         zk_seek_to(v, 0.5, &time);
         return no_picture(zk_next_frame(v, 0.1, 0, &time));
       }},
      {"zk_next_frame",
       {"no frame at or after 5.000000 s: the input ends before it"},
       [&] { return zk_next_frame(v, 5.0, 0, &time) == nullptr; }},
      {"zk_seek_to",
       {"no frame at or after 9.000000 s"},
       [&] { return zk_seek_to(v, 9.0, &time) == nullptr; }},
      {"zk_seek_to", {"null handle"}, [&] { return no_picture(zk_seek_to(nullptr, 0, &time)); }},
      {"zk_seek_keyframe",
       {"the input has no video stream"},
       [&] { return no_picture(zk_seek_keyframe(a, 0, &time)); }},
      {"zk_build_index",
       {"the input has no video stream"},
       [&] { return zk_build_index(a) == -1; }},
      {"zk_build_index", {"null handle"}, [] { return zk_build_index(nullptr) == -1; }},
      {"zk_index_percentage", {"null handle"}, [] { return zk_index_percentage(nullptr) == 1.0f; }},
      {"zk_index_entry",
       {"no frame index"},
       [&] { return zk_index_entry(v, 0, &time, &key) == 0 && time == -1.0; }},
      {"zk_frame_at",
       {"no frame index; call zk_build_index first"},
       [&] { return no_picture(zk_frame_at(v, 0, &time)); }},
      {"zk_frame_at",
       {"frame 25 is out of range (the index has 25 frames)"},
       [&] { return zk_build_index(v) == 25 && no_picture(zk_frame_at(v, 25, &time)); }},
      {"zk_index_entry", {"frame -1"}, [&] { return zk_index_entry(v, -1, &time, &key) == 0; }},
      {"zk_load_audio",
       {"the input has no audio stream"},
       [&] { return zk_load_audio(v, &bytes, 48000, 2) == nullptr && bytes == 0; }},
      {"zk_load_audio",
       {"must be at least 1000 Hz, not 999"},
       [&] { return zk_load_audio(a, &bytes, 999, 2) == nullptr && bytes == 0; }},
      {"zk_load_audio",
       {"null handle"},
       [&] { return zk_load_audio(nullptr, &bytes, 48000, 2) == nullptr; }},
      {"zk_audio_loaded_percentage",
       {"null handle"},
       [] { return zk_audio_loaded_percentage(nullptr) == 1.0f; }},
      {"zk_audio_start_offset",
       {"no track held"},
       [&] { return std::isnan(zk_audio_start_offset(a)); }},
      {"zk_audio_start_offset",
       {"null handle"},
       [] { return std::isnan(zk_audio_start_offset(nullptr)); }},
      {"zk_dump_info",
       {"null handle"},
       [] { return zk_dump_info(nullptr, "x.mp4", 0) == nullptr; }},
      {"zk_describe_media",
       {"could not open", "exports-no-such.mp4", "No such file or directory"},
       [] {
         const std::string path = zk::test::FixturePath("exports-no-such.mp4");
         return zk_describe_media(path.c_str()) == nullptr;
       }},
      {"zk_describe_media", {"null path"}, [] { return zk_describe_media(nullptr) == nullptr; }},
      {"zk_set_output",
       {"size 0x10 is outside 1x1 to 16384x16384"},
       [&] { return zk_set_output(v, 0, 10, ZK_PIXEL_RGB, ZK_SCALE_NEAREST) == -1; }},
      {"zk_set_output",
       {"pixel_format 9 is not a ZK_PIXEL_* layout"},
       [&] { return zk_set_output(v, 10, 10, 9, ZK_SCALE_NEAREST) == -1; }},
      {"zk_set_output",
       {"the input has no video"},
       [&] { return zk_set_output(a, 10, 10, ZK_PIXEL_RGB, ZK_SCALE_NEAREST) == -1; }},
      {"zk_select_streams",
       {"audio stream 7", "(the file has 1 streams)"},
       [&] { return zk_select_streams(v, ZK_STREAM_NONE, 7) == -1; }},
  });
  zk::test::CheckSuccessKeepsReason([&] {
    return zk_seek_to(v, 0.2, &time) != nullptr && zk_next_frame(v, -1, 0, &time) != nullptr &&
           zk_frame_at(v, 3, &time) != nullptr && zk_index_entry(v, 24, &time, &key) == 1 &&
           zk_load_audio(a, &bytes, 8000, 1) != nullptr && !std::isnan(zk_audio_start_offset(a));
  });
}

// ---- cancelling ------------------------------------------------------------

// Runs `call` on a thread of its own and cancels `handle` once `started`
// says the call is under way; the time from the cancel to the call's return
// in *latency_ms. `started` is polled; it is given how long the call runs.
template <typename Call, typename Started>
auto CancelMidway(void *handle, Call &&call, Started &&started, double *latency_ms) {
  using Result = decltype(call());
  std::atomic<bool> done{false};
  Result result{};
  std::string reason;
  Clock::time_point returned;
  const Clock::time_point begun = Clock::now();
  std::thread worker([&] {
    result = call();
    reason = zk_last_error();
    returned = Clock::now();
    done.store(true);
  });
  while (!done.load() && !started(MillisecondsSince(begun))) std::this_thread::yield();
  const Clock::time_point cancelled = Clock::now();
  zk_cancel(handle);
  worker.join();
  *latency_ms = done ? std::chrono::duration<double, std::milli>(returned - cancelled).count() : 0;
  struct Outcome {
    Result result;
    std::string reason;
  };
  return Outcome{result, reason};
}

// A stop that arrives while the call runs must end it long before it would
// have ended; a generous bound, which a machine under load still keeps (the
// 50 ms figure is measured by the media benchmark).
constexpr double kPromptMs = 500.0;

std::vector<std::pair<double, uint8_t>> IndexOf(void *handle) {
  std::vector<std::pair<double, uint8_t>> entries;
  double time = 0;
  uint8_t key = 0;
  for (int32_t i = 0; zk_index_entry(handle, i, &time, &key) == 1; ++i)
    entries.push_back({time, key});
  return entries;
}

TEST(MediaCancel, IndexBuildStopsMidwayLeavesNoIndexAndBuildsAgain) {
  zk::test::LogCapture log(ZK_LOG_ERROR);
  const std::string clip = LongClip();
  Opened reference = Open(clip, 1.0f);
  ASSERT_NE(reference.handle, nullptr);
  const int32_t frames = zk_build_index(reference.handle.get());
  ASSERT_EQ(frames, 12000);
  Opened o = Open(clip, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  void *d = o.handle.get();
  // The build may outrun the watcher on a fast machine: tried a few times.
  bool stopped = false;
  for (int attempt = 0; attempt < 20 && !stopped; ++attempt) {
    double latency = 0;
    auto outcome = CancelMidway(
        d, [&] { return zk_build_index(d); }, [&](double) { return zk_index_percentage(d) > 0.2f; },
        &latency);
    if (outcome.result != -1) {
      ASSERT_EQ(outcome.result, frames) << "a build the cancel missed is whole";
      continue;
    }
    stopped = true;
    EXPECT_EQ(outcome.reason, "zk_build_index: cancelled");
    EXPECT_LT(latency, kPromptMs);
    double time = 0;
    uint8_t key = 0;
    EXPECT_EQ(zk_index_entry(d, 0, &time, &key), 0) << "a cancelled build leaves no index";
  }
  EXPECT_TRUE(stopped) << "no build was cancelled mid-way";
  EXPECT_FALSE(log.Contains("zk_build_index:")) << "a cancelled build logs nothing";
  // The handle works as before: a second build gives the uncancelled index.
  ASSERT_EQ(zk_build_index(d), frames);
  EXPECT_EQ(IndexOf(d), IndexOf(reference.handle.get()));
}

TEST(MediaCancel, AudioLoadStopsMidwayKeepsNoSamplesAndLoadsAgain) {
  zk::test::LogCapture log(ZK_LOG_ERROR);
  const std::string clip = LongClip();
  Opened o = Open(clip, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  void *d = o.handle.get();
  int32_t bytes = -1;
  double latency = 0;
  auto outcome = CancelMidway(
      d, [&] { return zk_load_audio(d, &bytes, 8000, 1); },
      [&](double) { return zk_audio_loaded_percentage(d) > 0.2f; }, &latency);
  ASSERT_EQ(outcome.result, nullptr);
  EXPECT_EQ(outcome.reason, "zk_load_audio: cancelled");
  EXPECT_EQ(bytes, 0);
  EXPECT_LT(latency, kPromptMs);
  EXPECT_TRUE(std::isnan(zk_audio_start_offset(d))) << "a cancelled load holds no track";
  EXPECT_FALSE(log.Contains("zk_load_audio"));
  // The pictures play from the start again, as on a fresh handle.
  Opened fresh = Open(clip, 1.0f);
  double time = -7, first = -7;
  ASSERT_NE(zk_next_frame(fresh.handle.get(), ZK_TIME_NEXT, 0, &first), nullptr);
  ASSERT_NE(zk_next_frame(d, ZK_TIME_NEXT, 0, &time), nullptr);
  EXPECT_EQ(time, first);
  // A load afterwards gives the samples a load after an uncancelled one
  // gives (each load starts by seeking back to the start).
  int32_t fresh_bytes = 0;
  ASSERT_NE(zk_load_audio(fresh.handle.get(), &fresh_bytes, 8000, 1), nullptr);
  const float *expected = zk_load_audio(fresh.handle.get(), &fresh_bytes, 8000, 1);
  ASSERT_NE(expected, nullptr);
  const float *samples = zk_load_audio(d, &bytes, 8000, 1);
  ASSERT_NE(samples, nullptr);
  ASSERT_EQ(bytes, fresh_bytes);
  EXPECT_EQ(std::memcmp(samples, expected, static_cast<size_t>(bytes)), 0);
}

TEST(MediaCancel, FarFrameAndSeekStopMidwayAndTheHandlePlaysOn) {
  zk::test::LogCapture log(ZK_LOG_ERROR);
  Opened o = Open(LongGopClip(), 1.0f);
  ASSERT_NE(o.handle, nullptr);
  void *d = o.handle.get();
  ASSERT_EQ(zk_build_index(d), 1500);
  double time = 0;
  // The far frame decoded in full, as the reference and for the duration.
  const Clock::time_point begun = Clock::now();
  const uint8_t *far = zk_frame_at(d, 1490, &time);
  ASSERT_NE(far, nullptr);
  const double whole_ms = MillisecondsSince(begun);
  const std::vector<uint8_t> expected(far, far + o.picture_bytes());
  struct Call {
    const char *name;
    std::function<const uint8_t *(double *)> run;
  };
  const Call calls[] = {
      {"zk_frame_at", [&](double *t) { return zk_frame_at(d, 1490, t); }},
      {"zk_seek_to", [&](double *t) { return zk_seek_to(d, 59.6, t); }},
  };
  for (const Call &call : calls) {
    SCOPED_TRACE(call.name);
    // From the start each time, so that the call decodes the whole way.
    ASSERT_NE(zk_frame_at(d, 0, &time), nullptr);
    double out_time = 5, latency = 0;
    auto outcome = CancelMidway(
        d, [&] { return call.run(&out_time); },
        [&](double elapsed) { return elapsed > whole_ms / 4; }, &latency);
    ASSERT_EQ(outcome.result, nullptr);
    EXPECT_EQ(outcome.reason, std::string(call.name) + ": cancelled");
    EXPECT_EQ(out_time, -1.0);
    EXPECT_LT(latency, kPromptMs);
    // The handle starts again as after opening (its first frame is at 0),
    // and the frame still comes.
    ASSERT_NE(zk_next_frame(d, ZK_TIME_NEXT, 0, &time), nullptr);
    EXPECT_EQ(time, 0.0);
    const uint8_t *again = zk_frame_at(d, 1490, &time);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::memcmp(again, expected.data(), expected.size()), 0);
  }
  EXPECT_FALSE(log.Contains("zk_frame_at")) << "a cancelled search logs nothing";
}

// A cancel with nothing running stops the next long call at once, and only
// that one; calls that are not long do not see it. Each long call in turn.
TEST(MediaCancel, ACancelBeforehandStopsTheNextLongCallOnly) {
  const ClipAndTone open;
  ASSERT_TRUE(open.Both());
  void *d = open.video, *a = open.audio;
  double time = 0;
  int32_t bytes = 0;
  zk_cancel(d);
  ASSERT_NE(zk_next_frame(d, ZK_TIME_NEXT, 0, &time), nullptr) << "not a long call";
  // Each call answers true when it succeeded.
  const struct {
    const char *name;
    void *handle;
    std::function<bool()> run;
  } calls[] = {
      {"zk_build_index", d, [&] { return zk_build_index(d) == 25; }},
      {"zk_frame_at", d, [&] { return zk_frame_at(d, 3, &time) != nullptr; }},
      {"zk_seek_to", d, [&] { return zk_seek_to(d, 0.5, &time) != nullptr; }},
      {"zk_seek_keyframe", d, [&] { return zk_seek_keyframe(d, 0.5, &time) != nullptr; }},
      {"zk_load_audio", a, [&] { return zk_load_audio(a, &bytes, 8000, 1) != nullptr; }},
  };
  for (const auto &call : calls) {
    SCOPED_TRACE(call.name);
    zk_cancel(call.handle);
    const Clock::time_point begun = Clock::now();
    EXPECT_FALSE(call.run());
    EXPECT_LT(MillisecondsSince(begun), kPromptMs);
    EXPECT_EQ(std::string(zk_last_error()), std::string(call.name) + ": cancelled");
    EXPECT_TRUE(call.run()) << "the request is spent";
  }
  // Addresses that are no live handle are passed over.
  zk_cancel(nullptr);
  int other = 0;
  zk_cancel(&other);
}

}  // namespace
