/*
 * Turns one packed picture in memory into a complete image file. WriteImage checks its arguments,
 * ImageEncoder picks an encoder from the path, and Encode opens it, hands it the caller's rows or
 * a converted copy, then writes the packets it returns. ImageFormatSupported runs the same path
 * check without touching a file. No state is kept between calls, and the FFmpeg objects belong to
 * smart pointers local to Encode, so an early return on failure releases them.
 */
#include "encode/image_writer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "frame/failure.h"
#include "zk.h"

namespace zk::encode {
namespace {

// FFmpeg's pixel format of a ZK_PIXEL_* layout and its bytes per pixel.
struct Layout {
  AVPixelFormat format;
  int bytes;
};

// Leaves *layout untouched for an unknown value, so the caller must test the result before using
// it.
bool FindLayout(int32_t pixel_format, Layout *layout) {
  switch (pixel_format) {
    case ZK_PIXEL_RGB:
      *layout = {AV_PIX_FMT_RGB24, 3};
      return true;
    case ZK_PIXEL_RGBA:
      *layout = {AV_PIX_FMT_RGBA, 4};
      return true;
    case ZK_PIXEL_BGRA:
      *layout = {AV_PIX_FMT_BGRA, 4};
      return true;
    case ZK_PIXEL_RGB48:
      *layout = {AV_PIX_FMT_RGB48LE, 6};
      return true;
    case ZK_PIXEL_GRAY:
      *layout = {AV_PIX_FMT_GRAY8, 1};
      return true;
    default:
      return false;
  }
}

// Adapts FFmpeg's free functions to unique_ptr. They take the address of a pointer so as to null
// it; here that is the deleter's own copy, which unique_ptr no longer needs.
template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T *object) const {
    Release(&object);
  }
};
using CodecContext = std::unique_ptr<AVCodecContext, ReleaseWith<avcodec_free_context>>;
using Frame = std::unique_ptr<AVFrame, ReleaseWith<av_frame_free>>;
using Packet = std::unique_ptr<AVPacket, ReleaseWith<av_packet_free>>;
// Separate from ReleaseWith because sws_freeContext takes the pointer itself, not its address.
struct FreeScaler {
  void operator()(SwsContext *scaler) const { sws_freeContext(scaler); }
};
using Scaler = std::unique_ptr<SwsContext, FreeScaler>;
// Drops fclose's result, so it serves only the early returns; the successful path closes the file
// itself and checks.
struct CloseFile {
  void operator()(FILE *file) const { std::fclose(file); }
};

// The image encoder for a path's extension: FFmpeg's image2 muxer names the
// codec of each still-image extension it knows. Null, with *problem saying
// why, when there is none.
const AVCodec *ImageEncoder(const char *path, std::string *problem) {
  const std::string name = path;
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  // A dot before the last slash belongs to a directory: in "out.d/pic" the dot is at 5 - 2 = 3 and
  // the slash at 5, so the name has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    *problem =
        "the name has no extension to choose the image format (.png, .jpg, .bmp, .tiff, ...)";
    return nullptr;
  }
  const std::string extension = name.substr(dot);
  const AVOutputFormat *muxer = av_guess_format(nullptr, path, nullptr);
  const AVOutputFormat *image2 = av_guess_format("image2", nullptr, nullptr);
  // Compares the muxer found by extension with image2 itself, so a path such as "a.mp4", which
  // leads to a video container, is refused although FFmpeg can write it.
  if (muxer == nullptr || image2 == nullptr || muxer != image2) {
    *problem = "FFmpeg has no still-image format for '" + extension +
               "' (use .png, .jpg, .bmp, .tiff, ...)";
    return nullptr;
  }
  const AVCodecID id = av_guess_codec(image2, nullptr, path, nullptr, AVMEDIA_TYPE_VIDEO);
  const AVCodec *codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
  if (codec == nullptr) {
    *problem = "FFmpeg has no encoder for '" + extension + "' pictures";
    return nullptr;
  }
  return codec;
}

// The encoder's pixel format closest to `source`; JPEG takes full-range YUV.
AVPixelFormat EncoderFormat(const AVCodec *codec, AVPixelFormat source) {
  // Applies to each source layout, grey included: the picture becomes 4:4:4, which keeps a chroma
  // sample for every pixel.
  if (codec->id == AV_CODEC_ID_MJPEG) return AV_PIX_FMT_YUVJ444P;
  // An encoder without a format list gives nothing to choose from, so the source format is tried
  // as it is and avcodec_open2 has the last word.
  if (codec->pix_fmts == nullptr) return source;
  // Makes the loss of alpha count against a candidate format; for sources without alpha that loss
  // is ignored.
  const int has_alpha = source == AV_PIX_FMT_RGBA || source == AV_PIX_FMT_BGRA ? 1 : 0;
  return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, source, has_alpha, nullptr);
}

// 16-bit RGB from little- to big-endian (what PNG stores) by swapping the
// bytes of every channel: exact, where the scaler's path through its own
// intermediate precision may change the lowest bits. False (nothing done)
// for any other pair of formats.
bool SwapToBigEndian(const AVFrame &source, AVFrame *target) {
  if (source.format != AV_PIX_FMT_RGB48LE || target->format != AV_PIX_FMT_RGB48BE) return false;
  // Three channels of two bytes. Rows are walked separately because either frame may have padding
  // after them, so the two linesizes can differ.
  const size_t row_bytes = static_cast<size_t>(source.width) * 6;
  for (int y = 0; y < source.height; ++y) {
    const uint8_t *in = source.data[0] + static_cast<ptrdiff_t>(y) * source.linesize[0];
    uint8_t *out = target->data[0] + static_cast<ptrdiff_t>(y) * target->linesize[0];
    for (size_t i = 0; i < row_bytes; i += 2) {
      // The value 0x1234 lies in memory as 34 12 and leaves as 12 34.
      out[i] = in[i + 1];
      out[i + 1] = in[i];
    }
  }
  return true;
}

// Encodes the checked picture with `codec` and writes its packets to `path`.
int32_t Encode(const char *path, const AVCodec *codec, const uint8_t *pixels, int32_t width,
               int32_t height, int32_t stride, AVPixelFormat source) {
  CodecContext context(avcodec_alloc_context3(codec));
  Frame input(av_frame_alloc());
  Frame converted(av_frame_alloc());
  Packet packet(av_packet_alloc());
  ZK_FAIL_IF(!context || !input || !converted || !packet, -1, kNoLog, "out of memory");
  context->width = width;
  context->height = height;
  context->pix_fmt = EncoderFormat(codec, source);
  // Video encoders need a valid time base to open, even for a single picture without timing.
  context->time_base = AVRational{1, 1};
  if (codec->id == AV_CODEC_ID_MJPEG) {
    // A fixed quantiser of 2: the encoder's default bit rate is far too low
    // for a still picture.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * 2;
    // Declares the full-range samples that the conversion below produces; the two must agree, or
    // the picture is encoded with the wrong range.
    context->color_range = AVCOL_RANGE_JPEG;
  }
  int code = avcodec_open2(context.get(), codec, nullptr);
  ZK_FAIL_IF_CAUSE(code < 0, -1, kNoLog, Cause::FromAvError(code).c_str(),
                   "the %s encoder refused a %dx%d picture for %s", codec->name, width, height,
                   path);
  input->width = width;
  input->height = height;
  input->format = source;
  // The encoder and the scaler only read the frame: it points at the
  // caller's rows.
  input->data[0] = const_cast<uint8_t *>(pixels);
  // The frame holds no buffer reference, so freeing it leaves the caller's pixels alone. They must
  // stay valid until Encode returns.
  input->linesize[0] = stride;
  AVFrame *frame = input.get();
  // When the formats already match, the caller's rows go to the encoder without a conversion.
  if (context->pix_fmt != source) {
    converted->width = width;
    converted->height = height;
    converted->format = context->pix_fmt;
    code = av_frame_get_buffer(converted.get(), 0);
    ZK_FAIL_IF_CAUSE(code < 0, -1, kNoLog, Cause::FromAvError(code).c_str(),
                     "no %dx%d picture for %s", width, height, path);
    // A true result means the target is already filled, so the scaler is set up only for the other
    // format pairs.
    if (!SwapToBigEndian(*input, converted.get())) {
      // The scaler warns of the full-range "J" formats: it is given their
      // limited-range twin (the same layout) and told the range instead.
      const bool full_range = context->pix_fmt == AV_PIX_FMT_YUVJ444P;
      const AVPixelFormat target = full_range ? AV_PIX_FMT_YUV444P : context->pix_fmt;
      Scaler scaler(sws_getContext(width, height, source, width, height, target,
                                   SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                   nullptr, nullptr));
      ZK_FAIL_IF(!scaler, -1, kNoLog, "no converter from %s to %s for %s",
                 av_get_pix_fmt_name(source), av_get_pix_fmt_name(context->pix_fmt), path);
      if (full_range) {
        int *from = nullptr, *to = nullptr;
        int source_range = 0, target_range = 0, brightness = 0, contrast = 0, saturation = 0;
        // The setter takes all the values at once, so the current ones are read first and handed
        // back with only the target range changed to 1 (full). Without this, white would land on
        // 235 instead of 255 in a file read as full range.
        sws_getColorspaceDetails(scaler.get(), &from, &source_range, &to, &target_range,
                                 &brightness, &contrast, &saturation);
        sws_setColorspaceDetails(scaler.get(), from, source_range, to, 1, brightness, contrast,
                                 saturation);
      }
      sws_scale(scaler.get(), input->data, input->linesize, 0, height, converted->data,
                converted->linesize);
    }
    // Only an alias: converted still owns the frame.
    frame = converted.get();
  }
  // With AV_CODEC_FLAG_QSCALE the quantiser is taken from the frame's quality, so the context's
  // value has to be copied here.
  frame->quality = context->global_quality;
  code = avcodec_send_frame(context.get(), frame);
  // The null frame starts draining: the encoder then gives out what it holds and ends with
  // AVERROR_EOF instead of asking for more input. It is skipped if the picture was refused, which
  // keeps the first error code.
  if (code >= 0) code = avcodec_send_frame(context.get(), nullptr);
  ZK_FAIL_IF_CAUSE(code < 0, -1, kNoLog, Cause::FromAvError(code).c_str(),
                   "the %s encoder refused a %dx%d picture for %s", codec->name, width, height,
                   path);
  // Opened only once the encoder has accepted the picture, since "wb" empties an existing file at
  // once.
  std::unique_ptr<FILE, CloseFile> out(std::fopen(path, "wb"));
  ZK_FAIL_IF_CAUSE(!out, -1, kNoLog, Cause::FromErrno(errno).c_str(), "cannot create %s", path);
  bool wrote = false;
  for (;;) {
    code = avcodec_receive_packet(context.get(), packet.get());
    if (code < 0) break;
    const size_t size = static_cast<size_t>(packet->size);
    const bool whole = std::fwrite(packet->data, 1, size, out.get()) == size;
    av_packet_unref(packet.get());
    ZK_FAIL_IF_CAUSE(!whole, -1, kNoLog, Cause::FromErrno(errno).c_str(), "writing %s failed",
                     path);
    wrote = true;
  }
  // The loop ends on a negative code even in the normal case, so success is judged by whether a
  // packet was written.
  ZK_FAIL_IF_CAUSE(!wrote, -1, kNoLog, Cause::FromAvError(code).c_str(), "writing %s failed", path);
  // Buffered bytes may reach the disk only now, so a full disk can first show here. release()
  // keeps CloseFile from closing the file a second time.
  const int closed = std::fclose(out.release());
  ZK_FAIL_IF_CAUSE(closed != 0, -1, kNoLog, Cause::FromErrno(errno).c_str(), "writing %s failed",
                   path);
  return 1;
}

}  // namespace

// Shares ImageEncoder with WriteImage, so both give the same verdict and the same reason for a
// path.
bool ImageFormatSupported(const char *path) {
  ZK_FAIL_IF(path == nullptr, false, kNoLog, "path is null");
  std::string problem;
  ZK_FAIL_IF(ImageEncoder(path, &problem) == nullptr, false, kNoLog, "cannot write %s: %s", path,
             problem.c_str());
  return true;
}

// The order of the checks matters: the path comes first because later messages print it, and the
// layout precedes the size checks because they need its bytes per pixel.
int32_t WriteImage(const char *path, const uint8_t *pixels, int32_t width, int32_t height,
                   int32_t stride, int32_t pixel_format) {
  ZK_FAIL_IF(path == nullptr, -1, kNoLog, "path is null");
  std::string problem;
  const AVCodec *codec = ImageEncoder(path, &problem);
  ZK_FAIL_IF(codec == nullptr, -1, kNoLog, "cannot write %s: %s", path, problem.c_str());
  ZK_FAIL_IF(width <= 0 || height <= 0, -1, kNoLog, "cannot write %s: no picture (%dx%d)", path,
             width, height);
  Layout layout{};
  ZK_FAIL_IF(!FindLayout(pixel_format, &layout), -1, kNoLog,
             "pixel_format %d is not a ZK_PIXEL_* layout (0 to 4)", pixel_format);
  ZK_FAIL_IF(pixels == nullptr, -1, kNoLog, "pixels is null");
  // FFmpeg's own bound on a picture's size (av_image_check_size's, which
  // would log).
  const uint64_t area = static_cast<uint64_t>(width + 128) * static_cast<uint64_t>(height + 128);
  // The limit is 268435455: 16000x16000 gives 16128 x 16128 = 260112384 and passes, while
  // 16384x16384 gives 272646144 and is refused. The width test keeps the row size computed below
  // within an int.
  ZK_FAIL_IF(area >= INT_MAX / 8 || width > INT_MAX / layout.bytes, -1, kNoLog,
             "a %dx%d picture is too large for FFmpeg's pictures", width, height);
  // The stride may exceed the row, as with 304 bytes for 100 RGB pixels (300). A negative stride,
  // for rows stored bottom-up, is refused here too.
  ZK_FAIL_IF(stride < width * layout.bytes, -1, kNoLog,
             "stride %d is below a row of %d pixels of %d bytes (%d)", stride, width, layout.bytes,
             width * layout.bytes);
  return Encode(path, codec, pixels, width, height, stride, layout.format);
}

}  // namespace zk::encode
