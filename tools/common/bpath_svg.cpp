/*
 * Turns a little-endian buffer of traced paths into structs, and writes such structs to an SVG
 * file as one black path on white. Parsing is strict about sizes, while the writer takes the
 * segments as they come.
 */
#include "common/bpath_svg.h"

#include <cstdio>
#include <cstring>

#include "zk.h"

namespace zk::tool {
namespace {

int32_t Int32At(const uint8_t *p) {
  uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(p[b]) << (8 * b);
  return static_cast<int32_t>(v);
}

// The bits are assembled in an integer and copied, so neither the alignment of p nor the host's
// byte order matters.
double Float64At(const uint8_t *p) {
  uint64_t v = 0;
  for (int b = 0; b < 8; ++b) v |= static_cast<uint64_t>(p[b]) << (8 * b);
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

}  // namespace

bool ParseTracedPaths(const uint8_t *buffer, int32_t size, std::vector<TracedPath> *paths) {
  paths->clear();
  if (buffer == nullptr || size < 4) return false;
  const size_t end = static_cast<size_t>(size);
  const int32_t count = Int32At(buffer);
  size_t at = 4;
  for (int32_t p = 0; p < count; ++p) {
    if (at + 12 > end) return false;
    const int32_t segments = Int32At(buffer + at);
    TracedPath path;
    path.area = Int32At(buffer + at + 4);
    path.sign = Int32At(buffer + at + 8);
    at += 12;
    // A segment takes 4 + 6 * 8 = 52 bytes. Dividing the bytes left avoids overflow from a huge
    // count: with 100 left, 2 segments are refused.
    if (segments < 0 || (end - at) / 52 < static_cast<size_t>(segments)) return false;
    for (int32_t s = 0; s < segments; ++s, at += 52) {
      TracedSegment segment;
      segment.tag = Int32At(buffer + at);
      for (int q = 0; q < 6; ++q) segment.c[q] = Float64At(buffer + at + 4 + 8 * q);
      path.segments.push_back(segment);
    }
    paths->push_back(std::move(path));
  }
  // Leftover bytes also mean failure; on false, *paths may still hold the paths read before it.
  return at == end;
}

bool WriteTracedSvg(const std::string &path, const std::vector<TracedPath> &paths, int width,
                    int height) {
  FILE *out = std::fopen(path.c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  std::fprintf(out,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
               "viewBox=\"0 0 %d %d\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
               "<path fill=\"black\" fill-rule=\"evenodd\" d=\"",
               width, height, width, height);
  for (const TracedPath &traced : paths) {
    if (traced.segments.empty()) continue;
    // The outline is closed, so its first segment starts where the last one ends.
    const TracedSegment &last = traced.segments.back();
    std::fprintf(out, "M%.3f %.3f", last.c[4], last.c[5]);
    for (const TracedSegment &s : traced.segments) {
      // A corner is two straight lines, through c[2], c[3] to c[4], c[5]; its first pair is not
      // drawn.
      if (s.tag == ZK_SEGMENT_BEZIER)
        std::fprintf(out, " C%.3f %.3f %.3f %.3f %.3f %.3f", s.c[0], s.c[1], s.c[2], s.c[3], s.c[4],
                     s.c[5]);
      else
        std::fprintf(out, " L%.3f %.3f L%.3f %.3f", s.c[2], s.c[3], s.c[4], s.c[5]);
    }
    std::fprintf(out, " Z\n");
  }
  std::fprintf(out, "\"/>\n</svg>\n");
  // Buffered text may reach the file only on closing, so a failed close counts as a failed write.
  const bool ok = std::fclose(out) == 0;
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace zk::tool
