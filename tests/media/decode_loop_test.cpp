// The send and receive halves of the exchange with a decoder that picture
// decoding, seeking and audio loading run.
#include "media/decode_loop.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <string>
#include <vector>

#include "support/ffmpeg_cli.h"
#include "support/fixtures.h"
#include "support/log_capture.h"

namespace {

using zk::media::kReceiveStopped;
using zk::media::ReceiveFrames;
using zk::media::SendPacket;

// 25 frames with B-frames, one packet a frame, no audio.
std::string Clip() {
  return zk::test::MakeMedia("loop_160x120_25f.mp4",
                             "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v libx264 "
                             "-preset ultrafast -bf 3 -g 25 -pix_fmt yuv420p");
}

// An opened input and its decoder of `type` on `threads` frame threads; a
// video decoder's frame threads hold back frames, so that several are still
// pending once the end of input is sent.
struct Input {
  AVFormatContext *format = nullptr;
  AVCodecContext *codec = nullptr;
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  int stream = -1;

  explicit Input(const std::string &path, AVMediaType type = AVMEDIA_TYPE_VIDEO, int threads = 3) {
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return;
    if (avformat_find_stream_info(format, nullptr) < 0) return;
    const AVCodec *decoder = nullptr;
    stream = av_find_best_stream(format, type, -1, -1, &decoder, 0);
    if (stream < 0) return;
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    codec->thread_count = threads;
    codec->thread_type = FF_THREAD_FRAME;
    if (avcodec_open2(codec, decoder, nullptr) < 0) avcodec_free_context(&codec);
  }
  ~Input() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

// Hands the input's packets to `on_packet` (false stops) one after another,
// each unreferenced after it, up to the end of input.
template <typename OnPacket>
void ForEachPacket(Input &in, OnPacket &&on_packet) {
  while (av_read_frame(in.format, in.packet) >= 0) {
    const bool more = on_packet(in.packet);
    av_packet_unref(in.packet);
    if (!more) return;
  }
}

TEST(DecodeLoop, ReceiveFramesGivesEveryFrameThenEndsAtEndOfInputAndFlushes) {
  Input in(Clip());
  ASSERT_NE(in.codec, nullptr);
  zk::test::LogCapture log;
  int frames = 0;
  auto count = [&](AVFrame *frame) {
    EXPECT_NE(frame->buf[0], nullptr);
    ++frames;
    return true;
  };
  // Nothing sent yet: no output now, the handler is not called.
  EXPECT_EQ(ReceiveFrames(in.codec, in.frame, "video", count), AVERROR(EAGAIN));
  EXPECT_EQ(frames, 0);
  ForEachPacket(in, [&](const AVPacket *packet) {
    EXPECT_GE(avcodec_send_packet(in.codec, packet), 0);
    EXPECT_EQ(ReceiveFrames(in.codec, in.frame, "video", count), AVERROR(EAGAIN));
    return true;
  });
  const int before_end = frames;
  EXPECT_LT(before_end, 25);  // the frame threads still hold some
  ASSERT_GE(avcodec_send_packet(in.codec, nullptr), 0);
  EXPECT_EQ(ReceiveFrames(in.codec, in.frame, "video", count), AVERROR_EOF);
  EXPECT_EQ(frames, 25);
  EXPECT_EQ(in.frame->buf[0], nullptr);
  EXPECT_FALSE(log.Contains("Error decoding"));
  // The end of input flushed the decoder: it takes packets again (a drained
  // decoder that was not flushed refuses them with AVERROR_EOF).
  ASSERT_GE(av_seek_frame(in.format, in.stream, 0, AVSEEK_FLAG_BACKWARD), 0);
  ASSERT_GE(av_read_frame(in.format, in.packet), 0);
  EXPECT_EQ(avcodec_send_packet(in.codec, in.packet), 0);
  av_packet_unref(in.packet);
}

TEST(DecodeLoop, ReceiveFramesStopsWhereTheHandlerSaysAndLeavesTheRestPending) {
  Input in(Clip());
  ASSERT_NE(in.codec, nullptr);
  int frames = 0;
  ForEachPacket(in, [&](const AVPacket *packet) {
    EXPECT_GE(avcodec_send_packet(in.codec, packet), 0);
    ReceiveFrames(in.codec, in.frame, "video", [&](AVFrame *) { return ++frames > 0; });
    return true;
  });
  ASSERT_GE(avcodec_send_packet(in.codec, nullptr), 0);
  const int pending = 25 - frames;
  ASSERT_GE(pending, 2);
  int64_t stopped_at = -1;
  EXPECT_EQ(ReceiveFrames(in.codec, in.frame, "video",
                          [&](AVFrame *frame) {
                            stopped_at = frame->pts;
                            return false;
                          }),
            kReceiveStopped);
  EXPECT_EQ(in.frame->buf[0], nullptr);  // unreferenced after the handler
  int rest = 0;
  int64_t first_rest = -1;
  EXPECT_EQ(ReceiveFrames(in.codec, in.frame, "video",
                          [&](AVFrame *frame) {
                            if (rest++ == 0) first_rest = frame->pts;
                            return true;
                          }),
            AVERROR_EOF);
  EXPECT_EQ(rest, pending - 1);
  EXPECT_GT(first_rest, stopped_at);
}

TEST(DecodeLoop, ReceiveFramesLogsOtherErrorsWithTheKindOfStream) {
  // A decoder context that was never opened refuses to give frames with
  // AVERROR(EINVAL).
  AVCodecContext *codec = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
  ASSERT_NE(codec, nullptr);
  AVFrame *frame = av_frame_alloc();
  zk::test::LogCapture log;
  int frames = 0;
  EXPECT_EQ(ReceiveFrames(codec, frame, "audio", [&](AVFrame *) { return ++frames > 0; }),
            AVERROR(EINVAL));
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(log.Count("Error decoding audio frame (Invalid argument)\n", AV_LOG_ERROR), 1);
  EXPECT_EQ(log.Lines().size(), 1u);
  av_frame_free(&frame);
  avcodec_free_context(&codec);
}

// VP9 superframes carry a hidden frame with each shown one; the decoder
// splits them, and with enough frame threads to hold frames back it refuses
// the next packet while their frames wait. (The same clip as the picture
// decoding tests'.)
std::string Vp9Clip() {
  return zk::test::MakeMedia("fd_vp9_160x96.webm",
                             "-f lavfi -i testsrc2=size=160x96:rate=25:duration=2 -c:v libvpx-vp9 "
                             "-b:v 300k -deadline realtime -cpu-used 8");
}

TEST(DecodeLoop, SendPacketTakesPendingFramesAndSendsThePacketAgain) {
  const std::string clip = Vp9Clip();
  Input in(clip, AVMEDIA_TYPE_VIDEO, 8);
  ASSERT_NE(in.codec, nullptr);
  zk::test::LogCapture log;
  std::vector<int64_t> pts;
  int waits = 0;  // packets the decoder could not take before a frame was taken
  // Taking one frame at a time, as a picture request does.
  auto one = [&](AVFrame *frame) {
    pts.push_back(frame->pts);
    return false;
  };
  ForEachPacket(in, [&](const AVPacket *packet) {
    bool sent = false;
    while (!sent) {
      const int ret = SendPacket(in.codec, in.frame, "video", packet, &sent, one);
      if (!sent) {
        EXPECT_EQ(ret, kReceiveStopped);
        if (ret != kReceiveStopped) return false;
        ++waits;
      }
    }
    return true;
  });
  bool sent = false;
  EXPECT_EQ(SendPacket(in.codec, in.frame, "video", nullptr, &sent,
                       [&](AVFrame *frame) {
                         pts.push_back(frame->pts);
                         return true;
                       }),
            AVERROR_EOF);
  EXPECT_TRUE(sent);
  EXPECT_GT(waits, 0) << "the decoder never refused a packet: the clip shows nothing";
  EXPECT_EQ(pts, zk::test::ProbePts(clip));
  EXPECT_TRUE(log.Lines().empty());
}

TEST(DecodeLoop, SendPacketResendsAnAudioPacketBehindPendingFrames) {
  const std::string clip = zk::test::MakeMedia(
      "loop_tone.wav", "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1");
  Input in(clip, AVMEDIA_TYPE_AUDIO);
  ASSERT_NE(in.codec, nullptr);
  std::vector<AVPacket *> packets;
  ForEachPacket(in, [&](const AVPacket *packet) {
    packets.push_back(av_packet_clone(packet));
    return packets.size() < 3;
  });
  ASSERT_EQ(packets.size(), 3u);
  // Two packets sent without taking their frames: the decoder holds one frame
  // and one packet, and refuses the third.
  ASSERT_EQ(avcodec_send_packet(in.codec, packets[0]), 0);
  ASSERT_EQ(avcodec_send_packet(in.codec, packets[1]), 0);
  ASSERT_EQ(avcodec_send_packet(in.codec, packets[2]), AVERROR(EAGAIN));
  int frames = 0;
  bool sent = false;
  EXPECT_EQ(SendPacket(in.codec, in.frame, "audio", packets[2], &sent,
                       [&](AVFrame *) {
                         ++frames;
                         return true;
                       }),
            AVERROR(EAGAIN));
  EXPECT_TRUE(sent);
  EXPECT_EQ(frames, 3);
  for (AVPacket *&packet : packets) av_packet_free(&packet);
}

}  // namespace
