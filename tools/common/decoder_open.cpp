#include "common/decoder_open.h"

#include "zk.h"

namespace zktool {

void *OpenDecoder(const std::string &path, float scale, DecoderInfo *info) {
  return zk_init_decoder(path.c_str(), scale, &info->width, &info->height, &info->duration,
                         &info->video, &info->audio, &info->rotation, &info->frame_rate,
                         &info->kbps, &info->pixel_format);
}

void DecoderFree::operator()(void *decoder) const { zk_free_decoder(decoder); }

}  // namespace zktool
