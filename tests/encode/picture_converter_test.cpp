// The picture converter against a plain double-precision reference of the
// same matrix and range (every input format, depth and subsampling), against
// FFmpeg's scaler, band by band in any order and on any number of workers,
// with the padding of odd sizes and the alpha plane.
#include "encode/picture_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "frame/worker_pool.h"
#include "support/worker_scope.h"

namespace {

using zk::encode::InputFormat;
using zk::encode::PictureConverter;

struct FramePtr {
  AVFrame *frame = nullptr;
  FramePtr(AVPixelFormat format, int width, int height) {
    frame = av_frame_alloc();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    for (AVBufferRef *buffer : frame->buf)
      if (buffer != nullptr) std::memset(buffer->data, 0, buffer->size);
  }
  ~FramePtr() { av_frame_free(&frame); }
  FramePtr(const FramePtr &) = delete;
  FramePtr &operator=(const FramePtr &) = delete;
};

int Sample(const AVFrame *frame, int plane, int x, int y) {
  const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  const uint8_t *row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
  if (d->comp[0].depth > 8) {
    uint16_t value;
    std::memcpy(&value, row + 2 * x, 2);
    return value;
  }
  return row[x];
}

// Every sample of every plane equal.
bool SameFrames(const AVFrame *a, const AVFrame *b) {
  const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(a->format));
  for (int p = 0; p < d->nb_components; ++p) {
    const bool chroma = p == 1 || p == 2;
    const int w = chroma ? a->width >> d->log2_chroma_w : a->width;
    const int h = chroma ? a->height >> d->log2_chroma_h : a->height;
    const size_t bytes = static_cast<size_t>(w) * (d->comp[0].depth > 8 ? 2 : 1);
    for (int y = 0; y < h; ++y)
      if (std::memcmp(a->data[p] + y * a->linesize[p], b->data[p] + y * b->linesize[p], bytes) != 0)
        return false;
  }
  return true;
}

// A picture of pseudo-random channel values in the input format.
std::vector<uint8_t> Noise(InputFormat format, int width, int height, uint32_t seed) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height *
                              zk::encode::InputBytesPerPixel(format));
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t &byte : pixels) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return pixels;
}

struct Rgba {
  double r, g, b, a;  // 0 to 1
};

// The host's pixel (x, y), clamped into the picture, as fractions of full
// scale.
Rgba PixelAt(const std::vector<uint8_t> &pixels, InputFormat format, int width, int height, int x,
             int y) {
  x = std::min(x, width - 1);
  y = std::min(y, height - 1);
  const int bpp = zk::encode::InputBytesPerPixel(format);
  const uint8_t *p = pixels.data() + (static_cast<size_t>(y) * width + x) * bpp;
  auto deep = [&](int i) {
    uint16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return v / 65535.0;
  };
  switch (format) {
    case InputFormat::kRgba:
      return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
    case InputFormat::kBgra:
      return {p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, p[3] / 255.0};
    case InputFormat::kRgb24:
      return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, 1.0};
    case InputFormat::kRgb48:
      return {deep(0), deep(1), deep(2), 1.0};
    case InputFormat::kRgba64:
      return {deep(0), deep(1), deep(2), deep(3)};
  }
  return {};
}

struct Case {
  InputFormat input;
  AVPixelFormat output;
  AVColorSpace matrix;
  AVColorRange range;
  int width, height;
};

std::string NameOf(const Case &c) {
  return std::string(zk::encode::InputFormatName(c.input)) + " -> " +
         av_get_pix_fmt_name(c.output) + " " + av_color_space_name(c.matrix) + " " +
         av_color_range_name(c.range) + " " + std::to_string(c.width) + "x" +
         std::to_string(c.height);
}

const Case kCases[] = {
    {InputFormat::kRgba, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 96, 64},
    {InputFormat::kBgra, AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, 67, 35},
    {InputFormat::kRgb24, AV_PIX_FMT_YUV422P, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, 131, 17},
    {InputFormat::kRgba, AV_PIX_FMT_YUV444P, AVCOL_SPC_FCC, AVCOL_RANGE_MPEG, 5, 3},
    {InputFormat::kRgb48, AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 80, 47},
    {InputFormat::kRgb48, AV_PIX_FMT_YUV422P12LE, AVCOL_SPC_SMPTE240M, AVCOL_RANGE_JPEG, 64, 33},
    {InputFormat::kRgba64, AV_PIX_FMT_YUVA444P10LE, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 70, 20},
    {InputFormat::kRgba, AV_PIX_FMT_YUVA420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, 1, 1},
    {InputFormat::kRgb24, AV_PIX_FMT_YUV420P16LE, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_JPEG, 1920,
     1080},
    {InputFormat::kRgba64, AV_PIX_FMT_YUV440P, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, 33, 31},
};

// A case's converter, at the coded size its output's chroma subsampling
// asks for.
struct Prepared {
  const AVPixFmtDescriptor *d = nullptr;
  int hs = 1, vs = 1, coded_w = 0, coded_h = 0;
  ptrdiff_t stride = 0;  // of the case's pictures, rows back to back
  PictureConverter converter;
};

bool Prepare(const Case &c, Prepared *p) {
  p->d = av_pix_fmt_desc_get(c.output);
  p->hs = 1 << p->d->log2_chroma_w, p->vs = 1 << p->d->log2_chroma_h;
  p->coded_w = (c.width + p->hs - 1) / p->hs * p->hs;
  p->coded_h = (c.height + p->vs - 1) / p->vs * p->vs;
  p->stride = static_cast<ptrdiff_t>(c.width) * zk::encode::InputBytesPerPixel(c.input);
  return p->converter.Init(c.input, c.width, c.height, c.output, p->coded_w, p->coded_h, c.matrix,
                           c.range);
}

// What the frame must hold, computed in double precision from the matrix's
// weights: each chroma sample from the mean of the pixels it covers, the
// padding repeating the last column and row; within one code value of the
// rounded ideal.
TEST(PictureConverter, MatchesThePlainFormulaForEveryFormat) {
  for (const Case &c : kCases) {
    Prepared prepared;
    ASSERT_TRUE(Prepare(c, &prepared)) << NameOf(c);
    const AVPixFmtDescriptor *d = prepared.d;
    const int hs = prepared.hs, vs = prepared.vs;
    const int coded_w = prepared.coded_w, coded_h = prepared.coded_h;
    const std::vector<uint8_t> pixels = Noise(c.input, c.width, c.height, 7);
    FramePtr frame(c.output, coded_w, coded_h);
    prepared.converter.ConvertBands(pixels.data(), prepared.stride, frame.frame, 0,
                                    prepared.converter.bands());
    double kr = 0, kb = 0;
    ASSERT_TRUE(zk::encode::MatrixWeights(c.matrix, &kr, &kb));
    const double kg = 1 - kr - kb;
    const int depth = d->comp[0].depth;
    const double max = (1 << depth) - 1, step = 1 << (depth - 8);
    const bool full = c.range == AVCOL_RANGE_JPEG;
    auto luma = [&](const Rgba &p) {
      const double y = kr * p.r + kg * p.g + kb * p.b;
      return full ? y * max : 16 * step + 219 * step * y;
    };
    auto chroma = [&](double value) {
      return full ? (1 << (depth - 1)) + max * value : 128 * step + 224 * step * value;
    };
    int worst = 0;
    for (int y = 0; y < coded_h; ++y)
      for (int x = 0; x < coded_w; ++x) {
        const Rgba p = PixelAt(pixels, c.input, c.width, c.height, x, y);
        worst = std::max(
            worst, std::abs(Sample(frame.frame, 0, x, y) - static_cast<int>(std::lround(luma(p)))));
        if (d->nb_components == 4)
          worst = std::max(worst, std::abs(Sample(frame.frame, 3, x, y) -
                                           static_cast<int>(std::lround(p.a * max))));
      }
    for (int y = 0; y < coded_h / vs; ++y)
      for (int x = 0; x < coded_w / hs; ++x) {
        Rgba mean{0, 0, 0, 0};
        for (int j = 0; j < vs; ++j)
          for (int i = 0; i < hs; ++i) {
            const Rgba p = PixelAt(pixels, c.input, c.width, c.height, x * hs + i, y * vs + j);
            mean.r += p.r / (hs * vs), mean.g += p.g / (hs * vs), mean.b += p.b / (hs * vs);
          }
        const double yv = kr * mean.r + kg * mean.g + kb * mean.b;
        const double u = (mean.b - yv) / (2 * (1 - kb)), v = (mean.r - yv) / (2 * (1 - kr));
        worst = std::max(worst, std::abs(Sample(frame.frame, 1, x, y) -
                                         static_cast<int>(std::lround(chroma(u)))));
        worst = std::max(worst, std::abs(Sample(frame.frame, 2, x, y) -
                                         static_cast<int>(std::lround(chroma(v)))));
      }
    EXPECT_LE(worst, 1) << NameOf(c);
  }
}

// The same frame whether the bands run in order, backwards, or on the pool
// with any number of workers.
TEST(PictureConverter, BandsGiveTheSameBitsInAnyOrderOnAnyWorkers) {
  for (const Case &c : kCases) {
    Prepared prepared;
    ASSERT_TRUE(Prepare(c, &prepared)) << NameOf(c);
    const PictureConverter &converter = prepared.converter;
    const int coded_w = prepared.coded_w, coded_h = prepared.coded_h;
    const std::vector<uint8_t> pixels = Noise(c.input, c.width, c.height, 11);
    const ptrdiff_t stride = prepared.stride;
    FramePtr plain(c.output, coded_w, coded_h), backwards(c.output, coded_w, coded_h);
    converter.ConvertBands(pixels.data(), stride, plain.frame, 0, converter.bands());
    for (int64_t band = converter.bands() - 1; band >= 0; --band)
      converter.ConvertBands(pixels.data(), stride, backwards.frame, band, band + 1);
    EXPECT_TRUE(SameFrames(plain.frame, backwards.frame)) << NameOf(c);
    for (int32_t workers : {2, 3, 8, 0}) {
      zk::test::WorkerCountScope scope(workers);
      FramePtr pooled(c.output, coded_w, coded_h);
      zk::ParallelFor(converter.bands(), 1, [&](int64_t first, int64_t last) {
        converter.ConvertBands(pixels.data(), stride, pooled.frame, first, last);
      });
      EXPECT_TRUE(SameFrames(plain.frame, pooled.frame)) << NameOf(c) << " on " << workers;
    }
  }
}

// FFmpeg's scaler, given the same matrix and range, averaging chroma over the
// same areas, gives pictures within one code value of ours.
TEST(PictureConverter, AgreesWithTheScalerWithinOneCodeValue) {
  const struct {
    InputFormat input;
    AVPixelFormat scaler_input, output;
    AVColorSpace matrix;
    AVColorRange range;
  } cases[] = {
      {InputFormat::kRgba, AV_PIX_FMT_RGBA, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
      {InputFormat::kBgra, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV422P, AVCOL_SPC_SMPTE170M,
       AVCOL_RANGE_JPEG},
      {InputFormat::kRgb24, AV_PIX_FMT_RGB24, AV_PIX_FMT_YUV444P, AVCOL_SPC_BT2020_NCL,
       AVCOL_RANGE_MPEG},
  };
  const int w = 128, h = 64;
  for (const auto &c : cases) {
    PictureConverter converter;
    ASSERT_TRUE(converter.Init(c.input, w, h, c.output, w, h, c.matrix, c.range));
    const std::vector<uint8_t> pixels = Noise(c.input, w, h, 3);
    const int stride = w * zk::encode::InputBytesPerPixel(c.input);
    FramePtr ours(c.output, w, h), theirs(c.output, w, h);
    converter.ConvertBands(pixels.data(), stride, ours.frame, 0, converter.bands());
    SwsContext *scaler = sws_getContext(w, h, c.scaler_input, w, h, c.output,
                                        SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    ASSERT_NE(scaler, nullptr);
    const int *table = sws_getCoefficients(c.matrix);
    sws_setColorspaceDetails(scaler, table, 1, table, c.range == AVCOL_RANGE_JPEG, 0, 1 << 16,
                             1 << 16);
    const uint8_t *source[4] = {pixels.data(), nullptr, nullptr, nullptr};
    const int source_stride[4] = {stride, 0, 0, 0};
    sws_scale(scaler, source, source_stride, 0, h, theirs.frame->data, theirs.frame->linesize);
    sws_freeContext(scaler);
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(c.output);
    int worst = 0;
    for (int p = 0; p < 3; ++p) {
      const int pw = p ? w >> d->log2_chroma_w : w, ph = p ? h >> d->log2_chroma_h : h;
      for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
          worst = std::max(worst,
                           std::abs(Sample(ours.frame, p, x, y) - Sample(theirs.frame, p, x, y)));
    }
    EXPECT_LE(worst, 1) << av_get_pix_fmt_name(c.output);
  }
}

TEST(PictureConverter, RefusesWhatItCannotWrite) {
  for (AVPixelFormat format : {AV_PIX_FMT_RGB24, AV_PIX_FMT_GBRP, AV_PIX_FMT_NV12,
                               AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV420P10BE, AV_PIX_FMT_YUV410P,
                               AV_PIX_FMT_GRAY8, AV_PIX_FMT_P010LE, AV_PIX_FMT_NONE})
    EXPECT_NE(zk::encode::UnwritableFormat(format), nullptr) << av_get_pix_fmt_name(format);
  for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVA444P10LE, AV_PIX_FMT_YUV422P12LE,
                               AV_PIX_FMT_YUV444P16LE, AV_PIX_FMT_YUVJ420P})
    EXPECT_EQ(zk::encode::UnwritableFormat(format), nullptr) << av_get_pix_fmt_name(format);
  PictureConverter converter;
  EXPECT_FALSE(converter.Init(InputFormat::kRgba, 64, 48, AV_PIX_FMT_YUV420P, 64, 48,
                              AVCOL_SPC_YCGCO, AVCOL_RANGE_MPEG));
  EXPECT_FALSE(converter.Init(InputFormat::kRgba, 63, 48, AV_PIX_FMT_YUV420P, 63, 48,
                              AVCOL_SPC_BT709, AVCOL_RANGE_MPEG))
      << "a 4:2:0 frame of odd width";
  EXPECT_FALSE(converter.Init(InputFormat::kRgba, 64, 48, AV_PIX_FMT_YUV420P, 62, 48,
                              AVCOL_SPC_BT709, AVCOL_RANGE_MPEG))
      << "a frame smaller than the picture";
  EXPECT_FALSE(converter.Init(InputFormat::kRgba, 0, 48, AV_PIX_FMT_YUV420P, 2, 48, AVCOL_SPC_BT709,
                              AVCOL_RANGE_MPEG));
}

}  // namespace
