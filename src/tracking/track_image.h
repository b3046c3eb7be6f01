// Single-precision images of the region tracker, the borrowed 8-bit view over
// host pixels, rectangles of an image and the row chunks of passes over one,
// and the records of sampled mask pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace zk::tracking {

// The dimension and stride fields of the tracking images and the element
// they index: element (r, c, k) is data[r * row_stride + c * col_stride + k].
// T is the element type as the image hands it out (const for a read-only
// view).
template <typename T>
struct StridedImage {
  int32_t rows = 0;
  int32_t cols = 0;
  int32_t channels = 0;
  int32_t row_stride = 0;
  int32_t col_stride = 0;
  int32_t channel_stride = 1;
  T *data = nullptr;
  bool owns_data = false;

  T &operator()(int32_t r, int32_t c, int32_t k = 0) { return data[Index(r, c, k)]; }
  std::remove_const_t<T> operator()(int32_t r, int32_t c, int32_t k = 0) const {
    return data[Index(r, c, k)];
  }

 private:
  int64_t Index(int32_t r, int32_t c, int32_t k) const {
    return static_cast<int64_t>(r) * row_stride + static_cast<int64_t>(c) * col_stride + k;
  }
};

// Dense rows x cols x channels array of floats, row-major with interleaved
// channels. An owning image (the default) frees its buffer.
struct TrackImage : StridedImage<float> {
  TrackImage() { owns_data = true; }
  ~TrackImage();
  TrackImage(const TrackImage &) = delete;
  TrackImage &operator=(const TrackImage &) = delete;
};

// Gives `image` the shape rows x cols x channels. Keeps the buffer (and its
// contents) when the shape is unchanged; otherwise an owning image replaces
// its buffer with an uninitialised one (std::bad_alloc on failure) and a
// non-owning one only takes the new shape.
void Resize(TrackImage *image, int32_t rows, int32_t cols, int32_t channels);

// Read-only indexing over a caller's packed 8-bit buffer; never frees it.
struct ByteImageView : StridedImage<const uint8_t> {
  ByteImageView(const uint8_t *buffer, int32_t rows_in, int32_t cols_in, int32_t channels_in) {
    rows = rows_in;
    cols = cols_in;
    channels = channels_in;
    row_stride = cols_in * channels_in;
    col_stride = channels_in;
    data = buffer;
  }
};

// Rows [r0, r1) x columns [c0, c1) of an image; empty when either range is.
struct TrackRect {
  int32_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
  bool Empty() const { return r1 <= r0 || c1 <= c0; }
};

// Rows per chunk of a row-parallel pass over `values_per_row` values a row:
// about 16384 values, so that small images stay on the calling thread.
inline int64_t RowGrain(int64_t values_per_row) {
  return std::max<int64_t>(1, 16384 / std::max<int64_t>(1, values_per_row));
}

// One mask pixel: (row, column).
struct PatternPoint {
  int32_t row;
  int32_t col;
};

// Blurred value and its derivatives along columns (x) and rows (y) read at one
// position of a blurred 3-channel image.
struct PatternSample {
  double value;
  double dx;
  double dy;
};

using PatternPoints = std::vector<PatternPoint>;
using PatternSamples = std::vector<PatternSample>;

}  // namespace zk::tracking
