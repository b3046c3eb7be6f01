// A potrace bitmap made from one byte channel of a host image: a pixel is set
// when its byte / 255 (single precision) is greater than the threshold.
#pragma once

#include <potracelib.h>

#include <cstdint>

namespace zk::trace {

class MaskBitmap {
 public:
  MaskBitmap() = default;
  MaskBitmap(const MaskBitmap &) = delete;
  MaskBitmap &operator=(const MaskBitmap &) = delete;
  ~MaskBitmap();

  // Allocates a cleared width x height bitmap in potrace's layout (rows of
  // whole words, most significant bit first, bitmap row y at map + y * dy).
  // False when width or height is not positive or memory runs out.
  bool Create(int32_t width, int32_t height);

  // Sets pixel (x, y) when image[(y * width + x) * bytesPerPixel + channel]
  // / 255.0f > threshold and clears it otherwise; bitmap row y is image row y.
  void Threshold(const uint8_t *image, int32_t bytesPerPixel, int32_t channel, float threshold);

  bool Get(int32_t x, int32_t y) const;
  const potrace_bitmap_t *get() const { return &bitmap_; }

 private:
  potrace_bitmap_t bitmap_{0, 0, 0, nullptr};
};

}  // namespace zk::trace
