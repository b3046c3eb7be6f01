/*
 * Packs one thresholded byte channel into the words of a potrace bitmap and reads single pixels
 * back. Create has to succeed first: it allocates the map and records the width, height and row
 * step that Threshold and Get rely on. Both use the same bit order, so Get sees what Threshold
 * wrote. The object owns the map, which the destructor or the next Create frees.
 */
#include "trace/mask_bitmap.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <limits>

namespace zk::trace {

namespace {

constexpr int kWordBits = static_cast<int>(sizeof(potrace_word) * CHAR_BIT);
constexpr potrace_word kTopBit = static_cast<potrace_word>(1) << (kWordBits - 1);

}  // namespace

MaskBitmap::~MaskBitmap() { std::free(bitmap_.map); }

bool MaskBitmap::Create(int32_t width, int32_t height) {
  std::free(bitmap_.map);
  // Resetting the fields straight after the free leaves an empty bitmap if a check below fails, so
  // the destructor cannot free the old map twice.
  bitmap_ = potrace_bitmap_t{0, 0, 0, nullptr};
  if (width <= 0 || height <= 0) return false;
  // Rounds up to whole words: with 64-bit words, a width of 65 gives (65 + 63) / 64 = 2.
  const size_t words = (static_cast<size_t>(width) + kWordBits - 1) / kWordBits;
  // potrace keeps the row step dy as an int, so the word count must fit one.
  if (words > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  auto *map = static_cast<potrace_word *>(
      std::calloc(words * static_cast<size_t>(height), sizeof(potrace_word)));
  if (map == nullptr) return false;
  bitmap_ = potrace_bitmap_t{width, height, static_cast<int>(words), map};
  return true;
}

void MaskBitmap::Threshold(const uint8_t *image, int32_t bytesPerPixel, int32_t channel,
                           float threshold) {
  // The comparison depends on the byte only: decide the 256 cases once, with
  // exactly the per-pixel expression.
  bool inside[256];
  // At threshold 0.5, byte 127 (0.498) stays clear and 128 (0.502) is set. A threshold of 1 or
  // more sets nothing, a negative one everything.
  for (int value = 0; value < 256; ++value)
    inside[value] = static_cast<float>(value) / 255.0f > threshold;

  const size_t stride = static_cast<size_t>(bytesPerPixel);
  const size_t width = static_cast<size_t>(bitmap_.w);
  for (int y = 0; y < bitmap_.h; ++y) {
    const uint8_t *pixel = image + static_cast<size_t>(y) * width * stride + channel;
    potrace_word *row = bitmap_.map + static_cast<ptrdiff_t>(y) * bitmap_.dy;
    for (size_t x0 = 0; x0 < width; x0 += kWordBits) {
      // The last word of a row stops at the width, which leaves its padding bits zero.
      const size_t end = width - x0 < static_cast<size_t>(kWordBits) ? width : x0 + kWordBits;
      potrace_word word = 0;
      potrace_word bit = kTopBit;
      for (size_t x = x0; x < end; ++x, bit >>= 1, pixel += stride)
        if (inside[*pixel]) word |= bit;
      // Storing the whole word also clears old bits, so Threshold can run again on the same
      // bitmap.
      row[x0 / kWordBits] = word;
    }
  }
}

bool MaskBitmap::Get(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= bitmap_.w || y >= bitmap_.h) return false;
  const potrace_word word = bitmap_.map[static_cast<ptrdiff_t>(y) * bitmap_.dy + x / kWordBits];
  // With 64-bit words, x = 70 is word 1, six places below the top bit.
  return (word & (kTopBit >> (x % kWordBits))) != 0;
}

}  // namespace zk::trace
