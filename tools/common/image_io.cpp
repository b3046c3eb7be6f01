#include "common/image_io.h"

#include <cstdio>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "common/av_handles.h"

namespace zktool {
namespace {

AVPixelFormat ToAv(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::kGray8:
      return AV_PIX_FMT_GRAY8;
    case PixelLayout::kRgb24:
      return AV_PIX_FMT_RGB24;
    case PixelLayout::kRgba32:
      return AV_PIX_FMT_RGBA;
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
  }
  return 3;
}

bool WritePng(const std::string &path, const uint8_t *pixels, int width, int height,
              PixelLayout layout) {
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (codec == nullptr || width <= 0 || height <= 0) {
    std::fprintf(stderr, "zk: cannot write PNG %s\n", path.c_str());
    return false;
  }
  CodecContext context(avcodec_alloc_context3(codec));
  FrameHandle frame(av_frame_alloc());
  PacketHandle packet(av_packet_alloc());
  if (!context || !frame || !packet) return false;
  context->width = width;
  context->height = height;
  context->pix_fmt = ToAv(layout);
  context->time_base = AVRational{1, 1};
  if (avcodec_open2(context.get(), codec, nullptr) < 0) {
    std::fprintf(stderr, "zk: PNG encoder refused %dx%d\n", width, height);
    return false;
  }
  frame->width = width;
  frame->height = height;
  frame->format = context->pix_fmt;
  // The encoder only reads the frame; point it at the caller's packed rows.
  av_image_fill_arrays(frame->data, frame->linesize, pixels, context->pix_fmt, width, height, 1);
  int ret = avcodec_send_frame(context.get(), frame.get());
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

bool ReadImage(const std::string &path, PixelLayout layout, Image *image) {
  AVFormatContext *raw_format = nullptr;
  if (avformat_open_input(&raw_format, path.c_str(), nullptr, nullptr) < 0) {
    std::fprintf(stderr, "zk: cannot open %s\n", path.c_str());
    return false;
  }
  InputFormat format(raw_format);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return false;
  const AVCodec *codec = nullptr;
  int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0 || codec == nullptr) {
    std::fprintf(stderr, "zk: %s holds no picture\n", path.c_str());
    return false;
  }
  CodecContext context(avcodec_alloc_context3(codec));
  if (!context ||
      avcodec_parameters_to_context(context.get(), format->streams[stream]->codecpar) < 0 ||
      avcodec_open2(context.get(), codec, nullptr) < 0)
    return false;
  FrameHandle frame(av_frame_alloc());
  PacketHandle packet(av_packet_alloc());
  bool got = false;
  bool flushing = false;
  while (!got) {
    if (!flushing) {
      int ret = av_read_frame(format.get(), packet.get());
      if (ret < 0) {
        flushing = true;
        avcodec_send_packet(context.get(), nullptr);
      } else {
        if (packet->stream_index == stream) avcodec_send_packet(context.get(), packet.get());
        av_packet_unref(packet.get());
      }
    }
    int ret = avcodec_receive_frame(context.get(), frame.get());
    if (ret == 0) {
      got = true;
    } else if (ret != AVERROR(EAGAIN) || flushing) {
      if (flushing) break;
    }
  }
  if (!got) {
    std::fprintf(stderr, "zk: no picture decoded from %s\n", path.c_str());
    return false;
  }
  ScalerHandle scaler(sws_getContext(
      frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
      frame->height, ToAv(layout), SWS_POINT, nullptr, nullptr, nullptr));
  if (!scaler) return false;
  image->width = frame->width;
  image->height = frame->height;
  image->layout = layout;
  int bpp = BytesPerPixel(layout);
  image->pixels.assign(static_cast<size_t>(frame->width) * frame->height * bpp, 0);
  uint8_t *dst[4] = {image->pixels.data(), nullptr, nullptr, nullptr};
  int dst_stride[4] = {frame->width * bpp, 0, 0, 0};
  sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
  return true;
}

}  // namespace zktool
