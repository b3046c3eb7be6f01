// The choice of a decoder's video and audio streams after opening.
#pragma once

#include <cstdint>

#include "media/decoder.h"

namespace zk::media {

// zk_select_streams on a record: 1, or -1 after logging why with nothing
// changed.
int32_t SelectStreams(zk_decoder *decoder, int32_t video_stream, int32_t audio_stream);

}  // namespace zk::media
