// Key-frame seeking: the picture of the key frame at or before a time.
#pragma once

#include <cstdint>

#include "media/decoder.h"

namespace zk::media {

// zk_seek_keyframe on a record with a video stream; *out_time is valid.
uint8_t *SeekKeyframe(zk_decoder *decoder, double time, double *out_time);

}  // namespace zk::media
