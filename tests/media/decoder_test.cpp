// Opening (rotation metadata included), frame selection, reuse, end of input
// and the pictures of the plain path against the ffmpeg CLI's own conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "media/decoder.h"
#include "support/decoding.h"
#include "support/ffmpeg_cli.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/picture_compare.h"
#include "support/process_stats.h"
#include "zk.hpp"

namespace {

using zk::test::Open;
using zk::test::Opened;

// 25 fps with a time base of 1/50: frames at pts 0, 2, 4, ... B-frames on.
std::string Clip25() {
  // Two seconds at 25 fps give 50 frames. Frame i has pts 2i, so the last is at pts 98, or 1.96 s.
  // The odd ticks carry no frame, which is what lets a request fall between two pictures.
  return zk::test::MakeMedia(
      "dec_320x240_25fps_tb50.mp4",
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 "
      "-preset veryfast -g 12 -bf 2 -pix_fmt yuv420p -video_track_timescale 50");
}

// Frame times are multiples of 1/50 s, exact in double precision to well
// within this.
constexpr double kTimeTolerance = 1e-9;

TEST(DecoderOpen, ReportsStreamProperties) {
  Opened o = Open(Clip25(), 1.0f);
  ASSERT_NE(o.handle, nullptr);
  EXPECT_EQ(o.width, 320);
  EXPECT_EQ(o.height, 240);
  EXPECT_EQ(o.video, 0);
  EXPECT_EQ(o.audio, -1);
  EXPECT_EQ(o.rotation, 0);
  EXPECT_FLOAT_EQ(o.frame_rate, 25.0f);
  EXPECT_NEAR(o.duration, 2.0f, 0.05f);
  EXPECT_EQ(o.pixel_format, 0);  // AV_PIX_FMT_YUV420P
  EXPECT_GT(o.kbps, 0.0f);
}

// The threads a decoder and its scaler start, with the pictures they give.
struct ThreadedRun {
  // Both counts are -1 if the clip did not open, so a failed run cannot pass for one that added 0
  // threads.
  int added_threads;
  int codec_threads;
  std::vector<uint8_t> picture;
};

// The count is a setting of the whole process and stays in force after the return, so the order of
// the calls matters to whatever opens a decoder next. It is set before opening because a decoder
// that is already open does not pick it up. The factor 0.5 makes the scaler take part.
ThreadedRun RunWithThreads(const std::string &path, int32_t count) {
  EXPECT_EQ(zk_set_decoder_threads(count), count);
  // Taken before the opening, so that threads started there and by the first request both fall
  // into the difference. The second count is read while the decoder is still open.
  const int before = zk::test::ProcessThreads();
  Opened o = Open(path, 0.5f);
  ThreadedRun run{-1, -1, {}};
  if (o.handle == nullptr) return run;
  double t = 0;
  const uint8_t *picture = zk_next_frame(o.handle.get(), 0.1, 0, &t);
  // Copied because the pictures of the three runs are compared after each run's handle has gone
  // out of scope.
  if (picture != nullptr) run.picture.assign(picture, picture + o.picture_bytes());
  run.added_threads = zk::test::ProcessThreads() - before;
  run.codec_threads =
      static_cast<zk::media::zk_decoder *>(o.handle.get())->video_codec->thread_count;
  return run;
}

// (Not named for threads: the ThreadSanitizer stage runs the tests of the
// library's own threads, and FFmpeg's frame threads hand buffers over
// through libavcodec, which is not built with it.)
TEST(DecoderOpen, DecodingCountAppliesToDecodersOpenedAfterwards) {
  // A negative count is a query: it returns the setting in force and leaves it alone. The -1 here
  // expects the automatic default, and the -5 after the first run returns the 1 that run set. The
  // automatic run comes last, which leaves the process at the default for later tests.
  const std::string clip = Clip25();
  EXPECT_EQ(zk_set_decoder_threads(-1), ZK_DECODER_THREADS_AUTO);  // changes nothing
  const ThreadedRun one = RunWithThreads(clip, 1);
  EXPECT_EQ(zk_set_decoder_threads(-5), 1);
  const ThreadedRun two = RunWithThreads(clip, 2);
  const ThreadedRun automatic = RunWithThreads(clip, ZK_DECODER_THREADS_AUTO);
  EXPECT_EQ(one.codec_threads, 1);
  EXPECT_EQ(two.codec_threads, 2);
  // One thread starts none: decoding and scaling run on the calling thread.
  EXPECT_EQ(one.added_threads, 0);
  EXPECT_LE(two.added_threads, 4);
  EXPECT_GE(automatic.added_threads, two.added_threads);
  // Without this check, runs that gave no picture would compare equal as empty vectors.
  ASSERT_FALSE(one.picture.empty());
  EXPECT_EQ(one.picture, two.picture);
  EXPECT_EQ(one.picture, automatic.picture);
}

// The sizes are cut to whole pixels, not rounded: 1920 * 0.3333 is 639.9 and gives 639, and 1080 *
// 0.3333 is 359.96 and gives 359.
TEST(DecoderOpen, FactorSizesOnFullHd) {
  std::string clip = zk::test::MakeMedia(
      "dec_1920x1080_short.mp4",
      "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=0.2 -c:v libx264 -preset ultrafast");
  struct Case {
    float scale;
    int width, height;
  } cases[] = {{1.0f, 1920, 1080}, {0.5f, 960, 540}, {0.3333f, 639, 359}, {0.25f, 480, 270}};
  for (const Case &c : cases) {
    Opened o = Open(clip, c.scale);
    ASSERT_NE(o.handle, nullptr) << c.scale;
    EXPECT_EQ(o.width, c.width) << c.scale;
    EXPECT_EQ(o.height, c.height) << c.scale;
    // Starts at -1 so that the 0.0 checked below must have been written by the call.
    double t = -1;
    uint8_t *picture = zk_next_frame(o.handle.get(), 0.0, 0, &t);
    ASSERT_NE(picture, nullptr) << c.scale;
    EXPECT_NEAR(t, 0.0, kTimeTolerance);
  }
}

TEST(DecoderOpen, MissingAndNonMediaFilesFail) {
  // Captures the log from before the opening, since the message about the missing file is logged
  // while Open runs. 16 is FFmpeg's AV_LOG_ERROR.
  zk::test::LogCapture log;
  std::string missing = zk::test::FixturePath("no_such_file.mp4");
  EXPECT_EQ(Open(missing, 1.0f).handle, nullptr);
  EXPECT_TRUE(log.Contains("Could not open source file " + missing, 16));

  // An empty file has nothing to probe.
  std::string empty = zk::test::FixturePath("dec_empty.mp4");
  ASSERT_TRUE(zk::test::WriteFile(empty, ""));
  EXPECT_EQ(Open(empty, 1.0f).handle, nullptr);

  // Plain text: FFmpeg may read it as a text-art video; either way every
  // call returns cleanly.
  std::string text = zk::test::FixturePath("dec_not_media.txt");
  std::string words;
  for (int i = 0; i < 200; ++i) words += "just some words, nothing to decode\n";
  ASSERT_TRUE(zk::test::WriteFile(text, words));
  Opened o = Open(text, 1.0f);
  // Whether the text opens depends on FFmpeg's probing, so the results of these calls are left
  // unchecked. What is exercised is that reading and then seeking come back on such input.
  if (o.handle.get() != nullptr) {
    double t = 0;
    for (int i = 0; i < 3; ++i) zk_next_frame(o.handle.get(), -1.0, 0, &t);
    zk_seek_to(o.handle.get(), 0.0, &t);
  }
}

// A requested time is turned into a tick of the stream by cutting: 0.03 * 50 = 1.5 and 0.035 * 50
// = 1.75 both become pts 1. The answer is the first frame at or after that tick, here pts 2, which
// is 0.04 s.
TEST(DecoderFrames, SelectionAndReuseOnHalfFrameTimeBase) {
  Opened o = Open(Clip25(), 1.0f);
  ASSERT_NE(o.handle, nullptr);
  double t = -1;
  uint8_t *first = zk_next_frame(o.handle.get(), 0.0, 0, &t);
  ASSERT_NE(first, nullptr);
  EXPECT_NEAR(t, 0.0, kTimeTolerance);
  // Three bytes a pixel without padding between rows. The copy keeps the first picture for the
  // comparison after the next request.
  std::vector<uint8_t> frame0(first, first + 320 * 240 * 3);

  uint8_t *second = zk_next_frame(o.handle.get(), 0.03, 0, &t);  // target pts 1: the frame at 0.04
  ASSERT_NE(second, nullptr);
  EXPECT_NEAR(t, 0.04, kTimeTolerance);
  std::vector<uint8_t> frame1(second, second + 320 * 240 * 3);
  EXPECT_NE(frame0, frame1);

  uint8_t *again = zk_next_frame(o.handle.get(), 0.035, 0, &t);  // same target, reused
  ASSERT_NE(again, nullptr);
  EXPECT_NEAR(t, 0.04, kTimeTolerance);
  EXPECT_EQ(std::vector<uint8_t>(again, again + frame1.size()), frame1);

  // The target is still pts 1, which the held frame at 0.04 would satisfy. With reuse forbidden
  // the decoder has to move on, and the next frame is pts 4, or 0.08 s.
  uint8_t *next = zk_next_frame(o.handle.get(), 0.035, 1, &t);  // no_reuse: the following frame
  ASSERT_NE(next, nullptr);
  EXPECT_NEAR(t, 0.08, kTimeTolerance);
}

// The refusal compares the new request with the last requested time. 0.5 after 1.0 gives null,
// sets the time to -1 and logs one error, and the decoder stays usable for the requests that
// follow.
TEST(DecoderFrames, BackwardRequestIsRefused) {
  zk::test::LogCapture log;
  Opened o = Open(Clip25(), 1.0f);
  ASSERT_NE(o.handle, nullptr);
  double t = -1;
  ASSERT_NE(zk_next_frame(o.handle.get(), 1.0, 0, &t), nullptr);
  EXPECT_NEAR(t, 1.0, kTimeTolerance);
  EXPECT_EQ(zk_next_frame(o.handle.get(), 0.5, 0, &t), nullptr);
  EXPECT_EQ(t, -1.0);
  EXPECT_EQ(log.Count("Can not play backward, please reseek. 1.000000:0.500000\n", 16), 1);
  // Equal times are allowed, and a sequential request does not move the mark.
  EXPECT_NE(zk_next_frame(o.handle.get(), 1.0, 0, &t), nullptr);
  EXPECT_NE(zk_next_frame(o.handle.get(), -1.0, 0, &t), nullptr);
  EXPECT_NEAR(t, 1.04, kTimeTolerance);
  // The last picture given was at 1.04, but the comparison is with the earlier request for 1.0, so
  // this one is accepted. The held picture already lies past the target and is given again, hence
  // 1.04 and not 1.0.
  EXPECT_NE(zk_next_frame(o.handle.get(), 1.0, 0, &t), nullptr);
  EXPECT_NEAR(t, 1.04, kTimeTolerance);
}

// A negative time asks for the following frame, whatever its time. The expected list is probed
// from the file itself, so a frame that is skipped, repeated or given in decoding order instead of
// display order shows as a difference.
TEST(DecoderFrames, SequentialRequestsGiveEveryFrameInOrder) {
  std::string clip = Clip25();
  std::vector<int64_t> expected = zk::test::ProbePts(clip);
  ASSERT_EQ(expected.size(), 50u);
  Opened o = Open(clip, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  // Holds pts values: a time times 50 gives the tick again, and rounding removes the error of the
  // double, so 0.04 s becomes exactly 2.
  std::vector<int64_t> got;
  double t = 0;
  while (zk_next_frame(o.handle.get(), -1.0, 0, &t) != nullptr) got.push_back(std::llround(t * 50));
  EXPECT_EQ(t, -1.0);
  EXPECT_EQ(got, expected);
  // Exhausted: stays null.
  EXPECT_EQ(zk_next_frame(o.handle.get(), -1.0, 0, &t), nullptr);
  EXPECT_EQ(t, -1.0);
}

TEST(DecoderFrames, RequestPastTheEndDrains) {
  // 32 is FFmpeg's AV_LOG_INFO. The message about the end is looked up at that level, below the
  // errors that the other tests look for.
  zk::test::LogCapture log(32);
  Opened o = Open(Clip25(), 1.0f);
  ASSERT_NE(o.handle, nullptr);
  double t = 0;
  // The last frame is at 1.96 s and comes out of the drain.
  ASSERT_NE(zk_next_frame(o.handle.get(), 1.95, 0, &t), nullptr);
  EXPECT_NEAR(t, 1.96, kTimeTolerance);
  EXPECT_EQ(zk_next_frame(o.handle.get(), 5.0, 0, &t), nullptr);
  // A request by time that runs into the end reports -1 tick, which is -1/50 = -0.02 s here. A
  // sequential request at the end reports -1.0 instead, so a caller should go by the null picture
  // and not by one fixed time.
  EXPECT_NEAR(t, -0.02, kTimeTolerance);
  EXPECT_TRUE(log.Contains("reach EOF", 32));
}

// The pictures must equal the CLI's byte for byte, which ties the library to nearest-neighbour
// sampling and to the same colour conversion. The sizes follow the cutting rule: 320 * 0.3333 =
// 106.7 gives 106, and 240 * 0.3333 = 79.99 gives 79.
TEST(DecoderFrames, PlainPathMatchesCliNearestNeighbour) {
  std::string clip = Clip25();
  struct Case {
    float scale;
    int width, height;
  } cases[] = {{1.0f, 320, 240}, {0.5f, 160, 120}, {0.3333f, 106, 79}};
  for (const Case &c : cases) {
    size_t bytes = static_cast<size_t>(c.width) * c.height * 3;
    auto reference = zk::test::CliFrames(
        clip,
        "scale=" + std::to_string(c.width) + ":" + std::to_string(c.height) + ":flags=neighbor",
        bytes, 8);
    // The loop below runs over the reference frames, so a short or empty reference would otherwise
    // let the comparison pass with little or nothing compared.
    ASSERT_EQ(reference.size(), 8u);
    Opened o = Open(clip, c.scale);
    ASSERT_NE(o.handle, nullptr);
    ASSERT_EQ(o.width, c.width);
    for (size_t i = 0; i < reference.size(); ++i) {
      double t = 0;
      uint8_t *picture = zk_next_frame(o.handle.get(), -1.0, 0, &t);
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(zk::test::CountDifferences(picture, reference[i].data(), bytes), 0u)
          << "scale " << c.scale << " frame " << i;
    }
  }
}

// The factor 0.5 turns 200x120 into the 100x60 of the reference. The limited-range clip guards the
// other direction: a conversion that took each source for full range would match the first two
// clips and fail on it.
TEST(DecoderFrames, FullRangeSourcesMatchCli) {
  struct Case {
    const char *name, *args;
  } cases[] = {
      // VP9 full range decodes to yuv420p with the range in the colour
      // description; H.264 full range to the yuvj420p format.
      {"dec_full_range_vp9.mkv",
       "-f lavfi -i testsrc2=size=200x120:rate=25:duration=0.4 -vf scale=out_range=pc,"
       "format=yuv420p -c:v libvpx-vp9 -deadline realtime -color_range pc"},
      {"dec_full_range_yuvj420p.mp4",
       "-f lavfi -i testsrc2=size=200x120:rate=25:duration=0.4 -c:v libx264 -preset veryfast "
       "-pix_fmt yuvj420p"},
      {"dec_limited_range.mp4",
       "-f lavfi -i testsrc2=size=200x120:rate=25:duration=0.4 -c:v libx264 -preset veryfast "
       "-pix_fmt yuv420p -color_range tv"},
  };
  for (const Case &c : cases) {
    std::string clip = zk::test::MakeMedia(c.name, c.args);
    const size_t bytes = 100 * 60 * 3;
    auto reference = zk::test::CliFrames(clip, "scale=100:60:flags=neighbor", bytes, 6);
    ASSERT_EQ(reference.size(), 6u) << c.name;
    Opened o = Open(clip, 0.5f);
    ASSERT_NE(o.handle, nullptr) << c.name;
    for (size_t i = 0; i < reference.size(); ++i) {
      double t = 0;
      uint8_t *picture = zk_next_frame(o.handle.get(), i * 0.04, 0, &t);
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(zk::test::CountDifferences(picture, reference[i].data(), bytes), 0u)
          << c.name << " frame " << i;
    }
  }
}

// Copies `source` to `name` in the fixture directory, keeping the first
// `keep` bytes and overwriting `garbage` bytes from `at` with a pattern.
std::string Damaged(const std::string &source, const std::string &name, long keep, long at,
                    long garbage) {
  // The cut comes first and the garbage is clipped to what is left. A `keep` beyond the file's
  // size leaves its length alone, and a `garbage` of 0 changes no byte. The pattern depends on the
  // position alone (byte 0 becomes 11, byte 1 becomes 48), so each run damages the file in the
  // same way. An empty result means that reading or writing failed.
  std::string out = zk::test::FixturePath(name);
  std::vector<uint8_t> bytes;
  if (!zk::test::ReadFile(source, &bytes)) return "";
  if (keep < static_cast<long>(bytes.size())) bytes.resize(keep);
  for (long i = at; i < at + garbage && i < static_cast<long>(bytes.size()); ++i)
    bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  return zk::test::WriteFile(out, bytes) ? out : "";
}

// No frame count is demanded, since how much survives depends on the demuxer and the codec. What
// counts is that the loop ends, that seeking after the end returns, and that the audio size is not
// negative. The cut at 40000 bytes falls inside a transport packet, as 40000 / 188 is not whole.
TEST(DecoderFrames, CorruptAndTruncatedFilesFailCleanly) {
  std::string ts = zk::test::MakeMedia(
      "dec_clip.ts",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi "
      "-i sine=frequency=440:sample_rate=48000:duration=2 -c:v libx264 -preset veryfast -g 10 "
      "-c:a aac");
  std::string mp4 = Clip25();
  struct Case {
    std::string path;
  } cases[] = {
      {Damaged(mp4, "dec_truncated.mp4", 3000, 0, 0)},
      {Damaged(mp4, "dec_header_garbage.mp4", 1 << 22, 0, 200)},
      {Damaged(ts, "dec_middle_garbage.ts", 1 << 22, 30000, 20000)},
      {Damaged(ts, "dec_truncated.ts", 40000, 0, 0)},
  };
  for (const Case &c : cases) {
    ASSERT_FALSE(c.path.empty());
    Opened o = Open(c.path, 0.5f);
    if (o.handle == nullptr) continue;  // refused at opening: fine
    double t = 0;
    int frames = 0;
    // The damage may hide either stream, so the calls for each kind run just where opening
    // reported an index for it.
    if (o.video >= 0) {
      while (zk_next_frame(o.handle.get(), -1.0, 0, &t) != nullptr) ++frames;
      // The loop above has run the decoder to its end, so this covers seeking back from a drained
      // state, followed by a request ahead of the new position.
      zk_seek_to(o.handle.get(), 0.5, &t);
      zk_next_frame(o.handle.get(), 1.5, 0, &t);
    }
    if (o.audio >= 0) {
      int32_t bytes = 0;
      zk_load_audio(o.handle.get(), &bytes, 48000, 2);
      EXPECT_GE(bytes, 0);
    }
    const zk::InfoText info(zk_dump_info(o.handle.get(), c.path.c_str(), 0));
    EXPECT_NE(info, nullptr);
  }
}

// Both pieces must come out at 80x60, the size fixed at opening from the first piece: 160x120 at
// factor 0.5. After the change the 320x240 frames are scaled to a quarter instead, so a caller's
// buffer of 80 * 60 * 3 bytes stays right.
TEST(DecoderFrames, SizeChangeMidStreamKeepsTheReportedSize) {
  // Two MPEG-TS pieces of different picture sizes one after the other.
  std::string small = zk::test::MakeMedia(
      "dec_piece_160x120.ts",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.4 -c:v libx264 -preset veryfast");
  std::string large = zk::test::MakeMedia(
      "dec_piece_320x240.ts",
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=0.4 -c:v libx264 -preset veryfast");
  std::string joined = zk::test::FixturePath("dec_size_change.ts");
  // Plain joining works for MPEG-TS because it is a run of self-contained packets with no index or
  // header for the whole file.
  ASSERT_EQ(zk::test::RunCommand("cat '" + small + "' '" + large + "' > '" + joined + "'"), 0);
  Opened o = Open(joined, 0.5f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_EQ(o.width, 80);
  ASSERT_EQ(o.height, 60);
  double t = 0;
  int frames = 0;
  std::vector<uint8_t> last;
  while (uint8_t *picture = zk_next_frame(o.handle.get(), -1.0, 0, &t)) {
    ++frames;
    // Overwritten for each frame, so that after the loop it holds the last one, which comes from
    // the large piece.
    last.assign(picture, picture + 80 * 60 * 3);
  }
  // Each piece has 0.4 * 25 = 10 frames, 20 together. The bound of 15 leaves room for frames lost
  // at the join, yet cannot be met by the first piece alone.
  EXPECT_GE(frames, 15);
  // The large piece's last frame, at the reported size.
  auto reference = zk::test::CliFrames(large, "scale=80:60:flags=neighbor", 80 * 60 * 3, 10);
  ASSERT_EQ(reference.size(), 10u);
  EXPECT_EQ(zk::test::CountDifferences(last.data(), reference.back().data(), last.size()), 0u);
}

// Remuxes `source` into `name` with stream metadata "rotate" = `rotate`,
// written through libavformat (the CLI turns the tag into a display matrix).
std::string WithRotateTag(const std::string &source, const std::string &name, const char *rotate) {
  // The container is chosen from the extension of `name`. Packets of streams other than the first
  // are dropped, and an empty string reports a failure.
  std::string out = zk::test::FixturePath(name);
  AVFormatContext *in = nullptr;
  if (avformat_open_input(&in, source.c_str(), nullptr, nullptr) < 0) return "";
  avformat_find_stream_info(in, nullptr);
  AVFormatContext *mux = nullptr;
  avformat_alloc_output_context2(&mux, nullptr, nullptr, out.c_str());
  AVStream *stream = avformat_new_stream(mux, nullptr);
  avcodec_parameters_copy(stream->codecpar, in->streams[0]->codecpar);
  // A codec tag belongs to the source container. Zero lets the muxer choose one that is valid in
  // its own format.
  stream->codecpar->codec_tag = 0;
  stream->time_base = in->streams[0]->time_base;
  // Has to be set before the header is written, as that is where the muxer stores the stream
  // metadata.
  av_dict_set(&stream->metadata, "rotate", rotate, 0);
  bool ok = avio_open(&mux->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 &&
            avformat_write_header(mux, nullptr) >= 0;
  AVPacket *packet = av_packet_alloc();
  while (ok && av_read_frame(in, packet) >= 0) {
    if (packet->stream_index == 0) {
      // Writing the header may replace the time base requested above, so the times are converted
      // to the one the stream has now.
      av_packet_rescale_ts(packet, in->streams[0]->time_base, stream->time_base);
      packet->stream_index = 0;
      ok = av_interleaved_write_frame(mux, packet) >= 0;
    }
    av_packet_unref(packet);
  }
  if (ok) av_write_trailer(mux);
  av_packet_free(&packet);
  // Closed before the context is freed, because the context holds the pointer to the open file.
  avio_closep(&mux->pb);
  avformat_free_context(mux);
  avformat_close_input(&in);
  return ok ? out : "";
}

// The counter-clockwise angle of a file's display matrix as libavutil reads it.
double MatrixAngle(const std::string &path) {
  // 1000 stands for a file that does not open or has no matrix. It lies outside the -180 to 180
  // that libavutil returns, so it cannot be mistaken for an angle.
  AVFormatContext *in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return 1000;
  avformat_find_stream_info(in, nullptr);
  const uint8_t *data = av_stream_get_side_data(in->streams[0], AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  // The side data belongs to the stream, so the angle is worked out before the input is closed.
  double angle = data ? av_display_rotation_get(reinterpret_cast<const int32_t *>(data)) : 1000;
  avformat_close_input(&in);
  return angle;
}

TEST(Rotation, FromDisplayMatrixAndTag) {
  std::string plain = zk::test::MakeMedia(
      "rot_plain.mp4",
      "-f lavfi -i testsrc2=size=96x64:rate=10:duration=0.5 -c:v libx264 -preset ultrafast");
  // The CLI turns the tag into a display matrix when remuxing; the host gets
  // minus the matrix's counter-clockwise angle.
  struct Case {
    std::string name, tag;
    double matrix_angle;
  } cases[] = {
      {"rot_matrix_a.mp4", "90", 90},
      {"rot_matrix_b.mov", "-90", -90},
      {"rot_matrix_c.mp4", "270", -90},
  };
  for (const Case &c : cases) {
    std::string path =
        zk::test::MakeMedia(c.name, "-i " + plain + " -c copy -metadata:s:v:0 rotate=" + c.tag);
    // Confirms first that the remuxed file carries the expected matrix. If the CLI handled the tag
    // otherwise, the failure would show here and not as a wrong rotation from the library.
    ASSERT_DOUBLE_EQ(MatrixAngle(path), c.matrix_angle) << c.name;
    Opened o = Open(path, 1.0f);
    ASSERT_NE(o.handle, nullptr) << c.name;
    EXPECT_EQ(o.rotation, static_cast<int>(-c.matrix_angle)) << c.name;
    EXPECT_EQ(o.width, 96);  // not applied to the picture
  }
  std::string tagged = WithRotateTag(plain, "rot_tag_270.nut", "270");
  ASSERT_FALSE(tagged.empty());
  Opened o = Open(tagged, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  // The tag's number is passed on as written and not folded into -180 to 180. The same 270 reaches
  // the host as 90 when it comes through a matrix, as in the third case above.
  EXPECT_EQ(o.rotation, 270);
}

TEST(Rotation, TagTakesPrecedenceOverTheMatrix) {
  AVFormatContext *format = avformat_alloc_context();
  AVStream *stream = avformat_new_stream(format, nullptr);
  // Points into the stream's own side data, so rewriting it for each case changes what the next
  // RotationOf call reads. It is freed with the format context.
  int32_t *matrix = reinterpret_cast<int32_t *>(
      av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
  ASSERT_NE(matrix, nullptr);
  // The tag wins even when it is "0" beside a matrix of -30, so a tag that is present differs from
  // none. Without a tag the negated matrix angle is cut toward zero: 45.7 gives -45, where
  // rounding would give -46.
  struct Case {
    double matrix_angle;  // counter-clockwise, as av_display_rotation_get reads it
    const char *tag;
    int rotation;
  } cases[] = {{-90, nullptr, 90},   {90, nullptr, -90}, {-90, "90", 90},    {90, "90", 90},
               {45.7, nullptr, -45}, {0, nullptr, 0},    {90, "-180", -180}, {-30, "0", 0}};
  for (const Case &c : cases) {
    av_display_rotation_set(matrix, -c.matrix_angle);  // takes a clockwise angle
    // The matrix stores fixed-point numbers, so the angle read back can differ slightly from the
    // one set.
    ASSERT_NEAR(av_display_rotation_get(matrix), c.matrix_angle, 0.01);
    av_dict_set(&stream->metadata, "rotate", c.tag, 0);  // null removes it
    EXPECT_EQ(zk::media::RotationOf(stream), c.rotation) << c.matrix_angle;
  }
  avformat_free_context(format);
}

}  // namespace
