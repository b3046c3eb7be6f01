// The information text of an opened file.
#pragma once

#include <cstdint>

#include "media/decoder.h"

namespace zk::media {

// zk_dump_info on a record: a 256-byte block of the C runtime holding the
// summary, or null when memory runs out. Reads the record without changing it.
char *DumpInfo(const zk_decoder *decoder, const char *path, int32_t audio_only);

}  // namespace zk::media
