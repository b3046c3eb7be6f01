// Reads back the buffer zk_bpath_generate returns, field by field as the
// header lays it out (little-endian, no padding), for tests of what the
// library wrote.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zk::test {

// One piece of an outline: tag 1 a Bezier curve, 2 a corner; c holds c0x,
// c0y, c1x, c1y, c2x, c2y (c2 the end point).
struct TracedSegment {
  int32_t tag = 0;
  std::array<double, 6> c{};
};

// A closed outline: its area and sign ('+' outline, '-' hole), its pieces.
struct TracedPath {
  int32_t area = 0, sign = 0;
  std::vector<TracedSegment> segments;
};

// Reads `size` bytes of a traced-path buffer into *paths; false when the
// buffer is null or its length is not the one its counts give.
bool ReadTracedPaths(const uint8_t *buffer, int32_t size, std::vector<TracedPath> *paths);

}  // namespace zk::test
