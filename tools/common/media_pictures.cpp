/*
 * Passes a decoder's information text and pictures on to the tool, and corrects the output size
 * where it differs from the scale asked for. KeepScale changes both the decoder's output and the
 * DecoderInfo that WritePicture takes its dimensions from, so it has to run before the pictures it
 * should affect are fetched and written.
 */
#include "common/media_pictures.h"

#include <cstdio>

#include "common/image_io.h"
#include "common/media_facts.h"
#include "zk.h"

namespace zk::tool {

InfoText DescribeMedia(zk_decoder *decoder, const std::string &path) {
  return InfoText(zk_dump_info(decoder, path.c_str(), 0));
}

bool WritePicture(const std::string &path, const uint8_t *picture, const DecoderInfo &info,
                  PixelLayout layout) {
  return WriteImage(path, picture, info.width, info.height, layout);
}

void KeepScale(zk_decoder *decoder, const std::string &path, double scale, DecoderInfo *info) {
  MediaFacts facts;
  const StreamFacts *video = DescribeFile(path, &facts) ? facts.Read("video") : nullptr;
  if (video == nullptr || video->width <= 0 || video->height <= 0) return;
  // The factor as the library takes it, in single precision.
  const float factor = static_cast<float>(scale);
  // Truncated, not rounded: 1919 at 0.5 gives 959.
  const int width = static_cast<int>(static_cast<float>(video->width) * factor);
  const int height = static_cast<int>(static_cast<float>(video->height) * factor);
  if ((width == info->width && height == info->height) || width < 1 || height < 1) return;
  if (zk_set_output(decoder, width, height, ZK_PIXEL_RGB, ZK_SCALE_NEAREST) != 1) return;
  std::fprintf(stderr,
               "zk frame: the tone mapping gives HDR pictures at 1/2, 1/4 or 1/8 of their size "
               "(%dx%d for --scale %g); they are scaled to %dx%d as asked\n",
               info->width, info->height, scale, width, height);
  // Updated only once the decoder has accepted the size, so info keeps matching its pictures.
  info->width = width;
  info->height = height;
}

}  // namespace zk::tool
