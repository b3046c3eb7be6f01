// The picture queue: frames come out in order with their times, each the very
// bits a conversion on the calling thread gives, for any worker count, though
// the host reuses its buffer as soon as a call returns; slots are reused and
// a frame an encoder still holds is not written over.
#include "encode/picture_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "support/worker_scope.h"

namespace {

using zk::encode::InputFormat;
using zk::encode::PictureConverter;
using zk::encode::PictureQueue;

std::vector<uint8_t> Picture(size_t bytes, int index) {
  std::vector<uint8_t> pixels(bytes);
  for (size_t i = 0; i < bytes; ++i)
    pixels[i] = static_cast<uint8_t>(((i + 977 * index) * 2654435761u) >> 23);
  return pixels;
}

// The planes of a frame, rows packed.
std::vector<uint8_t> Planes(const AVFrame *frame) {
  const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  std::vector<uint8_t> planes;
  for (int p = 0; p < d->nb_components; ++p) {
    const bool chroma = p == 1 || p == 2;
    const int w = chroma ? frame->width >> d->log2_chroma_w : frame->width;
    const int h = chroma ? frame->height >> d->log2_chroma_h : frame->height;
    const int bytes = w * (d->comp[0].depth > 8 ? 2 : 1);
    for (int y = 0; y < h; ++y)
      planes.insert(planes.end(), frame->data[p] + y * frame->linesize[p],
                    frame->data[p] + y * frame->linesize[p] + bytes);
  }
  return planes;
}

// What converting `pixels` on the calling thread gives.
std::vector<uint8_t> Synchronous(const PictureConverter &converter, AVPixelFormat format,
                                 const std::vector<uint8_t> &pixels) {
  AVFrame *frame = av_frame_alloc();
  frame->format = format;
  frame->width = converter.coded_width();
  frame->height = converter.coded_height();
  EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
  converter.ConvertBands(pixels.data(), static_cast<ptrdiff_t>(converter.row_bytes()), frame, 0,
                         converter.bands());
  std::vector<uint8_t> planes = Planes(frame);
  av_frame_free(&frame);
  return planes;
}

TEST(PictureQueue, FramesComeOutInOrderAsTheCallingThreadWouldConvertThem) {
  const struct {
    InputFormat input;
    AVPixelFormat output;
    int width, height;
  } cases[] = {{InputFormat::kRgba, AV_PIX_FMT_YUV420P, 321, 241},
               {InputFormat::kRgb48, AV_PIX_FMT_YUV422P10LE, 640, 360},
               {InputFormat::kRgb24, AV_PIX_FMT_YUV420P, 1920, 1080}};
  for (const auto &c : cases) {
    PictureConverter converter;
    ASSERT_TRUE(converter.Init(c.input, c.width, c.height, c.output, c.width + (c.width & 1),
                               c.height + (c.height & 1), AVCOL_SPC_BT709, AVCOL_RANGE_MPEG));
    const int pictures = 8;
    std::vector<std::vector<uint8_t>> expected;
    for (int i = 0; i < pictures; ++i)
      expected.push_back(
          Synchronous(converter, c.output, Picture(converter.row_bytes() * c.height, i)));
    for (int32_t workers : {1, 2, 3, 8, 0}) {
      zk::test::WorkerCountScope scope(workers);
      PictureQueue queue;
      ASSERT_TRUE(queue.Init(&converter, c.output, zk::encode::ColourTags{}));
      EXPECT_TRUE(queue.Empty());
      // One buffer for every picture, written over as soon as a call returns:
      // the queue must hold what it needs.
      std::vector<uint8_t> host;
      int taken = 0;
      for (int i = 0; i < pictures; ++i) {
        if (queue.Full()) {
          AVFrame *frame = queue.Front(true);
          ASSERT_NE(frame, nullptr);
          EXPECT_EQ(frame->pts, 100 + taken);
          EXPECT_EQ(Planes(frame), expected[taken])
              << "picture " << taken << ", " << workers << " workers";
          queue.Pop();
          ++taken;
        }
        host = Picture(converter.row_bytes() * c.height, i);
        ASSERT_TRUE(
            queue.Push(host.data(), static_cast<ptrdiff_t>(converter.row_bytes()), 100 + i));
        std::fill(host.begin(), host.end(), 0x5a);
      }
      EXPECT_TRUE(queue.Full());
      while (AVFrame *frame = queue.Front(true)) {
        EXPECT_EQ(frame->pts, 100 + taken);
        EXPECT_EQ(Planes(frame), expected[taken])
            << "picture " << taken << ", " << workers << " workers";
        queue.Pop();
        ++taken;
      }
      EXPECT_EQ(taken, pictures);
      EXPECT_TRUE(queue.Empty());
    }
  }
}

// A frame still referenced elsewhere (a frame-threaded encoder holds the
// pictures it works on) keeps its contents: the slot takes a new buffer.
TEST(PictureQueue, AFrameAnEncoderStillHoldsIsNotWrittenOver) {
  zk::test::WorkerCountScope scope(1);
  PictureConverter converter;
  ASSERT_TRUE(converter.Init(InputFormat::kRgba, 64, 48, AV_PIX_FMT_YUV420P, 64, 48,
                             AVCOL_SPC_BT709, AVCOL_RANGE_MPEG));
  PictureQueue queue;
  ASSERT_TRUE(queue.Init(
      &converter, AV_PIX_FMT_YUV420P,
      zk::encode::ColourTags{AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709}));
  std::vector<AVFrame *> held;
  std::vector<std::vector<uint8_t>> contents;
  for (int i = 0; i < 2 * PictureQueue::kDepth; ++i) {
    std::vector<uint8_t> host = Picture(64 * 48 * 4, i);
    ASSERT_TRUE(queue.Push(host.data(), 64 * 4, i));
    AVFrame *frame = queue.Front(true);
    EXPECT_EQ(frame->colorspace, AVCOL_SPC_BT709);
    EXPECT_EQ(frame->color_trc, AVCOL_TRC_BT709);
    held.push_back(av_frame_clone(frame));
    contents.push_back(Planes(frame));
    queue.Pop();
  }
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(Planes(held[i]), contents[i]) << "picture " << i;
    av_frame_free(&held[i]);
  }
}

}  // namespace
