// The traced-path buffer handed to the host: potrace's path list serialised
// little-endian with no padding.
//
//   int32 pathCount
//   per path:    int32 segmentCount, int32 area, int32 sign ('+' 43, '-' 45)
//   per segment: int32 tag (1 Bezier, 2 corner), float64 c0x c0y c1x c1y c2x c2y
#pragma once

#include <potracelib.h>

#include <cstdint>

namespace zk::trace {

// Bytes of the buffer for `plist`: 4 + sum of (12 + 52 * segmentCount).
uint64_t PathBufferSize(const potrace_path_t *plist);

// Serialises the path list (following `next`) into a block from malloc that
// the caller frees, and stores its length in *size. Null when the length
// would not fit a signed 32-bit count or memory runs out (*size untouched).
uint8_t *SerialisePaths(const potrace_path_t *plist, int32_t *size);

}  // namespace zk::trace
