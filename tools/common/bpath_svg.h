// The traced-path buffer of zk_bpath_generate read back into paths, and
// written as an SVG of closed outlines (holes through the even-odd rule).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zk::tool {

struct TracedSegment {
  int32_t tag;  // ZK_SEGMENT_BEZIER or ZK_SEGMENT_CORNER
  double c[6];  // c0x c0y c1x c1y c2x c2y
};

struct TracedPath {
  int32_t area = 0;
  int32_t sign = 0;  // ZK_PATH_OUTLINE ('+') or ZK_PATH_HOLE ('-')
  std::vector<TracedSegment> segments;
};

// Parses `size` bytes of a traced-path buffer; false if it is malformed.
bool ParseTracedPaths(const uint8_t *buffer, int32_t size, std::vector<TracedPath> *paths);

// Writes the paths as one even-odd filled SVG path over a width x height
// canvas (pixel units, y down). Returns false and prints a reason on failure.
bool WriteTracedSvg(const std::string &path, const std::vector<TracedPath> &paths, int width,
                    int height);

}  // namespace zk::tool
