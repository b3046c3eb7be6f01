#include "lut/table_apply.h"

#include "frame/worker_pool.h"

namespace zk::lut {
namespace {

// About this many pixels per chunk: small enough that a 1080p picture gives
// every worker of a large machine several chunks, large enough that claiming
// a chunk costs nothing next to computing it.
constexpr int64_t kPixelsPerChunk = 16384;

template <typename Sample>
void ApplyRows(const ColourTable &table, Sample *pixels, int32_t width, int32_t height,
               int64_t stride, int32_t channels, Interpolation interpolation) {
  auto *bytes = reinterpret_cast<unsigned char *>(pixels);
  ParallelFor(height, RowsPerChunk(width), [&](int64_t begin, int64_t end) {
    for (int64_t y = begin; y < end; ++y)
      ApplyRow(table, reinterpret_cast<Sample *>(bytes + y * stride), width, channels,
               interpolation);
  });
}

}  // namespace

int64_t RowsPerChunk(int32_t width) {
  if (width <= 0) return 1;
  return (kPixelsPerChunk + width - 1) / width;
}

void ApplyToPicture(const ColourTable &table, uint8_t *pixels, int32_t width, int32_t height,
                    int64_t stride, int32_t channels, Interpolation interpolation) {
  ApplyRows(table, pixels, width, height, stride, channels, interpolation);
}

void ApplyToPicture(const ColourTable &table, float *pixels, int32_t width, int32_t height,
                    int64_t stride, int32_t channels, Interpolation interpolation) {
  ApplyRows(table, pixels, width, height, stride, channels, interpolation);
}

}  // namespace zk::lut
