/*
 * Reads a "VIDEO@T1,T2" argument and fetches the two pictures it names. The parser only splits and
 * checks the text. The reader opens the video once and takes both pictures from that one decoder,
 * so the second request continues from where the first left off unless it lies earlier. Each
 * picture is copied into the caller's image.
 */
#include "common/video_pair.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cli.h"
#include "common/media_facts.h"
#include "common/open_media.h"
#include "zk.h"

namespace zk::tool {
namespace {

bool ParseSeconds(const std::string &text, double *value) {
  // The comparison is also false for NaN, so that is refused along with negative times.
  return ParseReal(text, value) && *value >= 0;
}

}  // namespace

bool ParseVideoPair(const std::string &text, std::string *video, double *t1, double *t2) {
  size_t at = text.rfind('@');
  if (at == std::string::npos || at == 0) return false;
  std::string times = text.substr(at + 1);
  size_t comma = times.find(',');
  if (comma == std::string::npos) return false;
  if (!ParseSeconds(times.substr(0, comma), t1) || !ParseSeconds(times.substr(comma + 1), t2))
    return false;
  *video = text.substr(0, at);
  return true;
}

bool ReadVideoPair(const std::string &video, double t1, double t2, Image *first, Image *second,
                   double origin) {
  DecoderInfo info;
  OpenFailure failure;
  DecoderHandle decoder = OpenQuietly(video, 1.0f, NeededStream::kVideo, &info, &failure);
  const int32_t width = info.width, height = info.height;
  if (!decoder) {
    SayOpenFailure("flow", video, NeededStream::kVideo, failure);
    return false;
  }
  // Callers count from the file's start, the decoder by its own clock: with origin 1.4, a t1 of 2
  // is requested as 3.4, and the failure message takes the origin off again.
  const double times[2] = {t1 + origin, t2 + origin};
  TimeUntimedFrames(decoder.get(), video);
  Image *images[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    double delivered = -1;
    // The first picture and any step back need a seek; forward steps decode on.
    const uint8_t *rgb = (i == 0 || times[1] < times[0])
                             ? zk_seek_to(decoder.get(), times[i], &delivered)
                             : zk_next_frame(decoder.get(), times[i], 0, &delivered);
    if (rgb == nullptr) {
      std::fprintf(stderr,
                   "zk flow: no frame of %s at or after %.3f s from the start of the file (%s)\n",
                   video.c_str(), times[i] - origin, zk_last_error());
      return false;
    }
    Image &image = *images[i];
    image.width = width;
    image.height = height;
    image.layout = PixelLayout::kRgb24;
    // The copy must outlive the decoder, which is released on return. Widening the width first
    // keeps the size product out of 32-bit arithmetic.
    image.pixels.assign(rgb, rgb + static_cast<size_t>(width) * height * 3);
  }
  return true;
}

}  // namespace zk::tool
