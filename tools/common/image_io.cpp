#include "common/image_io.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "common/av_handles.h"
#include "common/open_media.h"
#include "zk.h"

namespace zk::tool {
namespace {

AVPixelFormat ToAv(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::kGray8:
      return AV_PIX_FMT_GRAY8;
    case PixelLayout::kRgb24:
      return AV_PIX_FMT_RGB24;
    case PixelLayout::kRgba32:
      return AV_PIX_FMT_RGBA;
    case PixelLayout::kRgb48:
      return AV_PIX_FMT_RGB48LE;
  }
  return AV_PIX_FMT_RGB24;
}

}  // namespace

int BytesPerPixel(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::kGray8:
      return 1;
    case PixelLayout::kRgb24:
      return 3;
    case PixelLayout::kRgba32:
      return 4;
    case PixelLayout::kRgb48:
      return 6;
  }
  return 3;
}

namespace {

// The image encoder for a path's extension: FFmpeg's image2 muxer names the
// codec of each still-image extension it knows.
const AVCodec *ImageEncoder(const std::string &path, std::string *problem) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    *problem =
        "the name has no extension to choose the image format (.png, .jpg, .bmp, .tiff, ...)";
    return nullptr;
  }
  const std::string extension = path.substr(dot);
  const AVOutputFormat *muxer = av_guess_format(nullptr, path.c_str(), nullptr);
  const AVOutputFormat *image2 = av_guess_format("image2", nullptr, nullptr);
  if (muxer == nullptr || image2 == nullptr || muxer != image2) {
    *problem = "FFmpeg has no still-image format for '" + extension +
               "' (use .png, .jpg, .bmp, .tiff, ...)";
    return nullptr;
  }
  const AVCodecID id = av_guess_codec(image2, nullptr, path.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
  const AVCodec *codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
  if (codec == nullptr) {
    *problem = "FFmpeg has no encoder for '" + extension + "' pictures";
    return nullptr;
  }
  return codec;
}

// The encoder's pixel format closest to `source`; JPEG takes full-range YUV.
AVPixelFormat EncoderFormat(const AVCodec *codec, AVPixelFormat source) {
  if (codec->id == AV_CODEC_ID_MJPEG) return AV_PIX_FMT_YUVJ444P;
  if (codec->pix_fmts == nullptr) return source;
  const int has_alpha = source == AV_PIX_FMT_RGBA ? 1 : 0;
  return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, source, has_alpha, nullptr);
}

bool Encode(const std::string &path, const AVCodec *codec, const uint8_t *pixels, int width,
            int height, PixelLayout layout) {
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "zk: cannot write %s: no picture (%dx%d)\n", path.c_str(), width, height);
    return false;
  }
  const AVPixelFormat source = ToAv(layout);
  CodecContext context(avcodec_alloc_context3(codec));
  FrameHandle input(av_frame_alloc());
  FrameHandle converted(av_frame_alloc());
  PacketHandle packet(av_packet_alloc());
  if (!context || !input || !converted || !packet) return false;
  context->width = width;
  context->height = height;
  context->pix_fmt = EncoderFormat(codec, source);
  context->time_base = AVRational{1, 1};
  if (codec->id == AV_CODEC_ID_MJPEG) {
    // A fixed quantiser of 2: the encoder's default bit rate is far too low
    // for a still picture.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * 2;
    context->color_range = AVCOL_RANGE_JPEG;
  }
  if (avcodec_open2(context.get(), codec, nullptr) < 0) {
    std::fprintf(stderr, "zk: the %s encoder refused a %dx%d picture for %s\n", codec->name, width,
                 height, path.c_str());
    return false;
  }
  input->width = width;
  input->height = height;
  input->format = source;
  // The encoder only reads the frame; point it at the caller's packed rows.
  av_image_fill_arrays(input->data, input->linesize, pixels, source, width, height, 1);
  AVFrame *frame = input.get();
  if (context->pix_fmt != source) {
    converted->width = width;
    converted->height = height;
    converted->format = context->pix_fmt;
    ScalerHandle scaler(sws_getContext(width, height, source, width, height, context->pix_fmt,
                                       SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                       nullptr, nullptr));
    if (!scaler || av_frame_get_buffer(converted.get(), 0) < 0) return false;
    sws_scale(scaler.get(), input->data, input->linesize, 0, height, converted->data,
              converted->linesize);
    frame = converted.get();
  }
  frame->quality = context->global_quality;
  int ret = avcodec_send_frame(context.get(), frame);
  if (ret >= 0) ret = avcodec_send_frame(context.get(), nullptr);
  FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "zk: cannot create %s\n", path.c_str());
    return false;
  }
  bool wrote = false;
  while (ret >= 0) {
    ret = avcodec_receive_packet(context.get(), packet.get());
    if (ret < 0) break;
    wrote = std::fwrite(packet->data, 1, packet->size, out) == static_cast<size_t>(packet->size);
    av_packet_unref(packet.get());
  }
  bool closed = std::fclose(out) == 0;
  if (!wrote || !closed) std::fprintf(stderr, "zk: writing %s failed\n", path.c_str());
  return wrote && closed;
}

}  // namespace

std::string ImageOutputProblem(const std::string &path) {
  std::string problem;
  ImageEncoder(path, &problem);
  return problem;
}

bool WriteImage(const std::string &path, const uint8_t *pixels, int width, int height,
                PixelLayout layout) {
  std::string problem;
  const AVCodec *codec = ImageEncoder(path, &problem);
  if (codec == nullptr) {
    std::fprintf(stderr, "zk: cannot write %s: %s\n", path.c_str(), problem.c_str());
    return false;
  }
  return Encode(path, codec, pixels, width, height, layout);
}

bool WritePng(const std::string &path, const uint8_t *pixels, int width, int height,
              PixelLayout layout) {
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (codec == nullptr) {
    std::fprintf(stderr, "zk: cannot write PNG %s\n", path.c_str());
    return false;
  }
  return Encode(path, codec, pixels, width, height, layout);
}

bool ReadImage(const std::string &path, PixelLayout layout, Image *image) {
  // The library's decoder delivers the first picture (a still image is one
  // frame) in RGB24 or RGBA.
  DecoderInfo info;
  OpenFailure failure;
  DecoderHandle decoder = OpenQuietly(path, 1.0f, NeededStream::kVideo, &info, &failure);
  if (failure == OpenFailure::kNoStream) {
    std::fprintf(stderr, "zk: %s holds no picture\n", path.c_str());
    return false;
  }
  // The library's reason ("zk_init_decoder: Could not open source file
  // PATH: No such file or directory", say).
  if (!decoder) {
    std::fprintf(stderr, "zk: %s\n", zk_last_error());
    return false;
  }
  const bool rgba = layout == PixelLayout::kRgba32;
  const uint8_t *picture = nullptr;
  double time = 0;
  if (!rgba ||
      zk_set_output(decoder.get(), info.width, info.height, ZK_PIXEL_RGBA, ZK_SCALE_NEAREST) == 1)
    picture = zk_next_frame(decoder.get(), ZK_TIME_NEXT, 0, &time);
  if (picture == nullptr) {
    std::fprintf(stderr, "zk: no picture decoded from %s: %s\n", path.c_str(), zk_last_error());
    return false;
  }
  image->width = info.width;
  image->height = info.height;
  image->layout = layout;
  const int bpp = BytesPerPixel(layout);
  image->pixels.assign(static_cast<size_t>(info.width) * info.height * bpp, 0);
  if (layout != PixelLayout::kGray8) {
    std::memcpy(image->pixels.data(), picture, image->pixels.size());
    return true;
  }
  // Grey from the delivered RGB.
  ScalerHandle scaler(sws_getContext(info.width, info.height, AV_PIX_FMT_RGB24, info.width,
                                     info.height, AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr,
                                     nullptr));
  if (!scaler) return false;
  const uint8_t *src[4] = {picture, nullptr, nullptr, nullptr};
  const int src_stride[4] = {info.width * 3, 0, 0, 0};
  uint8_t *dst[4] = {image->pixels.data(), nullptr, nullptr, nullptr};
  const int dst_stride[4] = {info.width, 0, 0, 0};
  sws_scale(scaler.get(), src, src_stride, 0, info.height, dst, dst_stride);
  return true;
}

}  // namespace zk::tool
