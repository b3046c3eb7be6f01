// Frame-exact access by frame number of the index.
#pragma once

#include <cstdint>

#include "media/decoder.h"

namespace zk::media {

// zk_frame_at on a record with a video stream; *out_time is valid.
uint8_t *FrameAt(zk_decoder *decoder, int32_t frame, double *out_time);

}  // namespace zk::media
