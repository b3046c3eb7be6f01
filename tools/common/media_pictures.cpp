#include "common/media_pictures.h"

#include "common/image_io.h"
#include "zk.h"

namespace zk::tool {

InfoText DescribeMedia(zk_decoder *decoder, const std::string &path) {
  return InfoText(zk_dump_info(decoder, path.c_str(), 0));
}

bool WritePicture(const std::string &path, const uint8_t *picture, const DecoderInfo &info,
                  PixelLayout layout) {
  return WriteImage(path, picture, info.width, info.height, layout);
}

}  // namespace zk::tool
