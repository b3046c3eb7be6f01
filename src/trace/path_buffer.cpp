/*
 * Flattens potrace's linked path list into one block with a fixed byte layout. PathBufferSize
 * walks the list to get the exact length, then SerialisePaths allocates that much and walks it
 * again, each Put helper returning the position after what it wrote. No write checks the remaining
 * space, so the size constants and the fields written must change together.
 */
#include "trace/path_buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace zk::trace {

namespace {

constexpr uint64_t kHeaderBytes = 4;
constexpr uint64_t kPathBytes = 12;
// A tag plus three points of two doubles: 4 + 48 = 52 bytes.
constexpr uint64_t kSegmentBytes = 4 + 6 * 8;

// Writes little-endian whatever the host's byte order.
uint8_t *PutUint(uint8_t *out, uint64_t value, int bytes) {
  // Lowest byte first: 258 in 4 bytes becomes 2, 1, 0, 0.
  for (int b = 0; b < bytes; ++b) out[b] = static_cast<uint8_t>(value >> (8 * b));
  return out + bytes;
}

uint8_t *PutInt32(uint8_t *out, int32_t value) {
  return PutUint(out, static_cast<uint32_t>(value), 4);
}

uint8_t *PutFloat64(uint8_t *out, double value) {
  uint64_t bits;
  static_assert(sizeof bits == sizeof value, "float64 is 8 bytes");
  // Copying the bits avoids the undefined behaviour of reading a double through an integer
  // pointer.
  std::memcpy(&bits, &value, sizeof bits);
  return PutUint(out, bits, 8);
}

}  // namespace

uint64_t PathBufferSize(const potrace_path_t *plist) {
  uint64_t size = kHeaderBytes;
  // One path of 4 segments gives 4 + 12 + 4 * 52 = 224 bytes; an empty list gives 4.
  for (const potrace_path_t *path = plist; path != nullptr; path = path->next)
    size +=
        kPathBytes + kSegmentBytes * static_cast<uint64_t>(path->curve.n > 0 ? path->curve.n : 0);
  return size;
}

uint8_t *SerialisePaths(const potrace_path_t *plist, int32_t *size) {
  const uint64_t bytes = PathBufferSize(plist);
  // The 64-bit total is tested before it is narrowed for malloc and *size. The limit also keeps
  // the path count within int32, as each path takes at least 12 bytes.
  if (bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return nullptr;
  int32_t count = 0;
  for (const potrace_path_t *path = plist; path != nullptr; path = path->next) ++count;

  auto *block = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(bytes)));
  if (block == nullptr) return nullptr;
  uint8_t *out = PutInt32(block, count);
  for (const potrace_path_t *path = plist; path != nullptr; path = path->next) {
    const potrace_curve_t &curve = path->curve;
    // Uses the same clamp as PathBufferSize; if the two differed, the writes would no longer match
    // the allocated length.
    const int32_t segments = curve.n > 0 ? curve.n : 0;
    out = PutInt32(out, segments);
    out = PutInt32(out, path->area);
    out = PutInt32(out, path->sign);
    for (int32_t s = 0; s < segments; ++s) {
      out = PutInt32(out, curve.tag[s]);
      // A corner has no first control point; the tracer leaves that slot
      // unset, so the vertex is written there instead of stray memory.
      const bool corner = curve.tag[s] == POTRACE_CORNER;
      for (int q = 0; q < 3; ++q) {
        const potrace_dpoint_t &point = corner && q == 0 ? curve.c[s][1] : curve.c[s][q];
        out = PutFloat64(out, point.x);
        out = PutFloat64(out, point.y);
      }
    }
  }
  *size = static_cast<int32_t>(bytes);
  return block;
}

}  // namespace zk::trace
