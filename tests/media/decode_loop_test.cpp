// The packet reading loop and the receive half of the send/receive exchange
// that picture decoding, seeking and audio loading run.
#include "media/decode_loop.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.h"
#include "support/log_capture.h"

namespace {

using zk_media::kReceiveStopped;
using zk_media::ReadPackets;
using zk_media::ReceiveFrames;

// 25 frames with B-frames, one packet a frame, no audio.
std::string Clip() {
  return zktest::MakeMedia("loop_160x120_25f.mp4",
                           "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v libx264 "
                           "-preset ultrafast -bf 3 -g 25 -pix_fmt yuv420p");
}

// An opened input and its video decoder; frame threads hold back frames, so
// that several are still pending once the end of input is sent.
struct Input {
  AVFormatContext *format = nullptr;
  AVCodecContext *codec = nullptr;
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  int stream = -1;

  explicit Input(const std::string &path) {
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return;
    if (avformat_find_stream_info(format, nullptr) < 0) return;
    const AVCodec *decoder = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0) return;
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    codec->thread_count = 3;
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

TEST(DecodeLoop, ReadPacketsHandsOutEveryPacketOnceAndStopsWhenAsked) {
  Input in(Clip());
  ASSERT_NE(in.codec, nullptr);
  int total = 0;
  EXPECT_FALSE(ReadPackets(in.format, in.packet, [&](const AVPacket *packet) {
    EXPECT_GT(packet->size, 0);
    ++total;
    return true;
  }));
  EXPECT_EQ(total, 25);
  EXPECT_EQ(in.packet->buf, nullptr);  // unreferenced at the end

  ASSERT_GE(av_seek_frame(in.format, in.stream, 0, AVSEEK_FLAG_BACKWARD), 0);
  int seen = 0;
  int64_t third_pos = -1;
  EXPECT_TRUE(ReadPackets(in.format, in.packet, [&](const AVPacket *packet) {
    third_pos = packet->pos;
    return ++seen < 3;
  }));
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(in.packet->buf, nullptr);  // the packet that stopped it too
  // Reading goes on after the packet that stopped it.
  int rest = 0;
  EXPECT_FALSE(ReadPackets(in.format, in.packet, [&](const AVPacket *packet) {
    if (rest++ == 0) {
      EXPECT_GT(packet->pos, third_pos);
    }
    return true;
  }));
  EXPECT_EQ(rest, 22);
}

TEST(DecodeLoop, ReceiveFramesGivesEveryFrameThenEndsAtEndOfInputAndFlushes) {
  Input in(Clip());
  ASSERT_NE(in.codec, nullptr);
  zktest::LogCapture log;
  int frames = 0;
  auto count = [&](AVFrame *frame) {
    EXPECT_NE(frame->buf[0], nullptr);
    ++frames;
    return true;
  };
  // Nothing sent yet: no output now, the handler is not called.
  EXPECT_EQ(ReceiveFrames(in.codec, in.frame, "video", count), AVERROR(EAGAIN));
  EXPECT_EQ(frames, 0);
  ReadPackets(in.format, in.packet, [&](const AVPacket *packet) {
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
  ReadPackets(in.format, in.packet, [&](const AVPacket *packet) {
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
  zktest::LogCapture log;
  int frames = 0;
  EXPECT_EQ(ReceiveFrames(codec, frame, "audio", [&](AVFrame *) { return ++frames > 0; }),
            AVERROR(EINVAL));
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(log.Count("Error decoding audio frame (Invalid argument)\n", AV_LOG_ERROR), 1);
  EXPECT_EQ(log.Lines().size(), 1u);
  av_frame_free(&frame);
  avcodec_free_context(&codec);
}

}  // namespace
