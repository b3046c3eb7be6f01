// The encoding family's part of the build information: the codecs the
// encoding calls offer and the FFmpeg encoder that writes each one here.
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "frame/build_info.h"

namespace zk {
namespace {

// "name": "encoder" (or null) for the encoder FFmpeg picks for `id`, as
// zk_init_encoder does.
std::string Entry(const char *name, AVCodecID id) {
  const AVCodec *codec = avcodec_find_encoder(id);
  return JsonString(name) + ": " + (codec != nullptr ? JsonString(codec->name) : "null");
}

}  // namespace

std::string EncodersJson() {
  return "{\"video\": {" + Entry("h264", AV_CODEC_ID_H264) + ", " +
         Entry("hevc", AV_CODEC_ID_HEVC) + "}, \"audio\": {" + Entry("aac", AV_CODEC_ID_AAC) + "}}";
}

}  // namespace zk
