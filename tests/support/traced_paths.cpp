/*
 * Decodes a byte buffer into outlines and checks its length on the way. ReadTracedPaths asks the
 * reader whether enough bytes are left before it takes a header or a run of segments, because the
 * reader does not check for itself. Every take moves the same cursor, so fields must be read in
 * the order they are laid out.
 */
#include "support/traced_paths.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace zk::test {
namespace {

// Takes little-endian values from the front of a byte range.
class LittleEndianReader {
 public:
  LittleEndianReader(const uint8_t *bytes, size_t size) : bytes_(bytes), left_(size) {}

  bool Holds(size_t bytes) const { return left_ >= bytes; }
  bool Empty() const { return left_ == 0; }

  int32_t Int32() { return static_cast<int32_t>(static_cast<uint32_t>(Take(4))); }
  double Float64() {
    const uint64_t bits = Take(8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  // The caller must have checked Holds first. Bytes 01 02 00 00 give 1 + 2 * 256 = 513 on a host
  // of either byte order.
  uint64_t Take(int count) {
    uint64_t value = 0;
    for (int b = 0; b < count; ++b) value |= static_cast<uint64_t>(bytes_[b]) << (8 * b);
    bytes_ += count;
    left_ -= count;
    return value;
  }

  const uint8_t *bytes_;
  size_t left_;
};

}  // namespace

bool ReadTracedPaths(const uint8_t *buffer, int32_t size, std::vector<TracedPath> *paths) {
  // int32 segment count, area and sign; int32 tag and six float64 a segment.
  constexpr size_t kPathBytes = 12, kSegmentBytes = 52;
  paths->clear();
  if (buffer == nullptr || size < 4) return false;
  LittleEndianReader in(buffer, static_cast<size_t>(size));
  for (int32_t count = in.Int32(); count > 0; --count) {
    if (!in.Holds(kPathBytes)) return false;
    const int32_t segments = in.Int32();
    TracedPath path;
    path.area = in.Int32();
    path.sign = in.Int32();
    // The sign is tested before the cast, which would turn a negative count into a huge one, and
    // the length before the resize, so a corrupt count allocates nothing.
    if (segments < 0 || !in.Holds(kSegmentBytes * static_cast<size_t>(segments))) return false;
    path.segments.resize(static_cast<size_t>(segments));
    for (TracedSegment &segment : path.segments) {
      segment.tag = in.Int32();
      for (double &c : segment.c) c = in.Float64();
    }
    paths->push_back(std::move(path));
  }
  // Leftover bytes fail as well: one path of two segments must take exactly 4 + 12 + 104 = 120
  // bytes. After a failure *paths may still hold the paths read so far.
  return in.Empty();
}

}  // namespace zk::test
