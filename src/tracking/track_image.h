// Single-precision images of the region tracker, the borrowed 8-bit view over
// host pixels, and the records of sampled mask pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace zk::tracking {

// Dense rows x cols x channels array of floats, row-major with interleaved
// channels. Element (r, c, k) is data[r * row_stride + c * col_stride + k].
struct TrackImage {
  int32_t rows = 0;
  int32_t cols = 0;
  int32_t channels = 0;
  int32_t row_stride = 0;
  int32_t col_stride = 0;
  int32_t channel_stride = 1;
  float *data = nullptr;
  bool owns_data = true;

  TrackImage() = default;
  ~TrackImage();
  TrackImage(const TrackImage &) = delete;
  TrackImage &operator=(const TrackImage &) = delete;

  float &operator()(int32_t r, int32_t c, int32_t k = 0) {
    return data[static_cast<int64_t>(r) * row_stride + static_cast<int64_t>(c) * col_stride + k];
  }
  float operator()(int32_t r, int32_t c, int32_t k = 0) const {
    return data[static_cast<int64_t>(r) * row_stride + static_cast<int64_t>(c) * col_stride + k];
  }
};

// Gives `image` the shape rows x cols x channels. Keeps the buffer (and its
// contents) when the shape is unchanged; otherwise an owning image replaces
// its buffer with an uninitialised one (std::bad_alloc on failure) and a
// non-owning one only takes the new shape.
void Resize(TrackImage *image, int32_t rows, int32_t cols, int32_t channels);

// Read-only indexing over a caller's packed 8-bit buffer; never frees it.
struct ByteImageView {
  int32_t rows = 0;
  int32_t cols = 0;
  int32_t channels = 0;
  int32_t row_stride = 0;
  int32_t col_stride = 0;
  int32_t channel_stride = 1;
  const uint8_t *data = nullptr;
  bool owns_data = false;

  ByteImageView(const uint8_t *buffer, int32_t rows_in, int32_t cols_in, int32_t channels_in)
      : rows(rows_in),
        cols(cols_in),
        channels(channels_in),
        row_stride(cols_in * channels_in),
        col_stride(channels_in),
        data(buffer) {}

  uint8_t operator()(int32_t r, int32_t c, int32_t k = 0) const {
    return data[static_cast<int64_t>(r) * row_stride + static_cast<int64_t>(c) * col_stride + k];
  }
};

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
