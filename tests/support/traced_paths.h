// The traced-path buffer of zk_bpath_generate read back as the header lays it
// out (little-endian, no padding), for checking what the library wrote.
#pragma once

#include <cstdint>
#include <vector>

namespace zk::test {

struct TracedSegment {
  int32_t tag;  // 1 Bezier, 2 corner
  double c[6];  // c0x c0y c1x c1y c2x c2y
};

struct TracedPath {
  int32_t area = 0;
  int32_t sign = 0;  // '+' outline, '-' hole
  std::vector<TracedSegment> segments;
};

// Reads `size` bytes of a traced-path buffer into *paths; false when the
// buffer is null or its length is not the one its counts give.
bool ReadTracedPaths(const uint8_t *buffer, int32_t size, std::vector<TracedPath> *paths);

}  // namespace zk::test
