#include "common/image_io.h"

#include <cstdio>
#include <cstring>

#include "common/open_media.h"
#include "zk.h"

namespace zk::tool {
namespace {

int32_t ToLibrary(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::kGray8:
      return ZK_PIXEL_GRAY;
    case PixelLayout::kRgb24:
      return ZK_PIXEL_RGB;
    case PixelLayout::kRgba32:
      return ZK_PIXEL_RGBA;
    case PixelLayout::kRgb48:
      return ZK_PIXEL_RGB48;
  }
  return ZK_PIXEL_RGB;
}

// The library's reason for the last failure of `call` without the call's
// name in front ("zk_write_image: ...").
std::string ReasonOf(const char *call) {
  const std::string reason = zk_last_error();
  const std::string prefix = std::string(call) + ": ";
  return reason.compare(0, prefix.size(), prefix) == 0 ? reason.substr(prefix.size()) : reason;
}

// What the tool says when a picture cannot be written: the library's reason,
// with the system's or FFmpeg's cause left out where the message ends with
// the path ("cannot create PATH", "writing PATH failed", "the png encoder
// refused a WxH picture for PATH"); "cannot write PATH: ..." stays whole.
std::string WriteProblem(const std::string &path) {
  const std::string reason = ReasonOf("zk_write_image");
  const std::string whole = "cannot write " + path + ": ";
  if (reason.compare(0, whole.size(), whole) == 0) return reason;
  const size_t at = reason.find(path);
  if (at == std::string::npos) return reason;
  const size_t cause = reason.find(": ", at + path.size());
  return cause == std::string::npos ? reason : reason.substr(0, cause);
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

std::string ImageOutputProblem(const std::string &path) {
  if (zk_image_format_supported(path.c_str()) == 1) return "";
  // "cannot write PATH: " in front of the problem itself.
  const std::string reason = ReasonOf("zk_image_format_supported");
  const std::string prefix = "cannot write " + path + ": ";
  return reason.compare(0, prefix.size(), prefix) == 0 ? reason.substr(prefix.size()) : reason;
}

bool WriteImage(const std::string &path, const uint8_t *pixels, int width, int height,
                PixelLayout layout) {
  if (zk_write_image(path.c_str(), pixels, width, height, width * BytesPerPixel(layout),
                     ToLibrary(layout)) == 1)
    return true;
  std::fprintf(stderr, "zk: %s\n", WriteProblem(path).c_str());
  return false;
}

bool WritePng(const std::string &path, const uint8_t *pixels, int width, int height,
              PixelLayout layout) {
  return WriteImage(path, pixels, width, height, layout);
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
  // Grey from the delivered RGB: BT.601 luma over the full range, as
  // FFmpeg's scaler gives it to within one level.
  for (size_t i = 0; i < image->pixels.size(); ++i) {
    const uint8_t *rgb = picture + 3 * i;
    image->pixels[i] =
        static_cast<uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
  }
  return true;
}

}  // namespace zk::tool
