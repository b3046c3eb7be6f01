/*
 * Passes one channel of a picture to the library's tracer and parses the returned buffer into
 * paths, which can then be tallied. The buffer is held by a local handle, so it lasts only until
 * parsing is done.
 */
#include "common/trace_outlines.h"

#include "zk.h"
#include "zk.hpp"

namespace zk::tool {

TraceStatus TraceOutlines(const Image &image, const TraceSettings &settings,
                          std::vector<TracedPath> *paths, int32_t *bytes) {
  *bytes = 0;
  PathBuffer buffer(zk_bpath_generate(
      image.pixels.data(), image.width, image.height, BytesPerPixel(image.layout), settings.channel,
      settings.threshold, bytes, settings.turdsize, settings.turnpolicy, settings.alphamax,
      settings.opticurve, settings.opttolerance));
  if (!buffer) return TraceStatus::kFailed;
  return ParseTracedPaths(buffer.get(), *bytes, paths) ? TraceStatus::kOk : TraceStatus::kMalformed;
}

OutlineCounts CountOutlines(const std::vector<TracedPath> &paths) {
  OutlineCounts counts;
  for (const TracedPath &path : paths) {
    (path.sign == ZK_PATH_OUTLINE ? counts.outlines : counts.holes)++;
    // Any segment that is not a Bezier curve counts as a corner.
    for (const TracedSegment &segment : path.segments)
      (segment.tag == ZK_SEGMENT_BEZIER ? counts.curves : counts.corners)++;
  }
  return counts;
}

}  // namespace zk::tool
