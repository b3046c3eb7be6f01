// Comparing pictures byte by byte.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zk::test {

// The number of bytes that differ between a[0, n) and b[0, n).
inline size_t CountDifferences(const uint8_t *a, const uint8_t *b, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) count += a[i] != b[i];
  return count;
}

// Peak signal-to-noise ratio of two byte buffers of the same size, in dB
// (99 for equal buffers).
inline double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  double mse = sum / a.size();
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Packed RGB bytes of packed RGBA ones.
inline std::vector<uint8_t> RgbOf(const std::vector<uint8_t> &rgba) {
  std::vector<uint8_t> rgb;
  rgb.reserve(rgba.size() / 4 * 3);
  for (size_t p = 0; p + 3 < rgba.size(); p += 4) rgb.insert(rgb.end(), &rgba[p], &rgba[p + 3]);
  return rgb;
}

}  // namespace zk::test
