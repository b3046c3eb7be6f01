#include "common/decoder_open.h"

#include <cstdio>

#include "zk.h"

namespace zktool {

void *OpenDecoder(const std::string &path, float scale, DecoderInfo *info) {
  return zk_init_decoder(path.c_str(), scale, &info->width, &info->height, &info->duration,
                         &info->video, &info->audio, &info->rotation, &info->frame_rate,
                         &info->kbps, &info->pixel_format);
}

namespace {

bool Lacks(NeededStream needed, const DecoderInfo &info) {
  return (needed == NeededStream::kVideo && info.video < 0) ||
         (needed == NeededStream::kAudio && info.audio < 0);
}

const char *StreamName(NeededStream needed) {
  return needed == NeededStream::kVideo ? "video" : "audio";
}

}  // namespace

void *OpenForCommand(const char *command, const std::string &path, float scale, NeededStream needed,
                     DecoderInfo *info) {
  void *decoder = OpenDecoder(path, scale, info);
  if (decoder == nullptr) {
    std::fprintf(stderr, "zk %s: cannot open %s\n", command, path.c_str());
    return nullptr;
  }
  if (Lacks(needed, *info)) {
    std::fprintf(stderr, "zk %s: %s has no %s stream\n", command, path.c_str(), StreamName(needed));
    zk_free_decoder(decoder);
    return nullptr;
  }
  return decoder;
}

void *OpenDemoStream(const std::string &clip, float scale, NeededStream needed, DecoderInfo *info) {
  void *decoder = OpenDecoder(clip, scale, info);
  if (decoder == nullptr || Lacks(needed, *info)) {
    std::printf("   cannot open the %s of %s\n", StreamName(needed), clip.c_str());
    zk_free_decoder(decoder);
    return nullptr;
  }
  return decoder;
}

void DecoderFree::operator()(void *decoder) const { zk_free_decoder(decoder); }

}  // namespace zktool
