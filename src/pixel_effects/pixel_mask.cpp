#include "pixel_effects/pixel_mask.h"

#include <climits>
#include <cstddef>
#include <vector>

#include "frame/failure.h"

namespace zk::pixel_effects {

float MaskValue(const float *pixel, bool use_brightness) {
  if (!use_brightness) return pixel[3];
  return static_cast<float>(static_cast<double>((pixel[0] + pixel[1]) + pixel[2]) / 3.0);
}

int32_t PixelMask(float *pixels, int32_t width, int32_t height, bool use_brightness,
                  float threshold) {
  ZK_FAIL_IF(pixels == nullptr, 0, kNoLog, "null pixels");
  ZK_FAIL_IF(width <= 0 || height <= 0, 0, kNoLog, "size %dx%d is not positive", width, height);
  // The count is returned as a signed 32-bit number.
  ZK_FAIL_IF(static_cast<int64_t>(width) * height > INT32_MAX, 0, kNoLog,
             "size %dx%d has more than 2^31 - 1 pixels", width, height);
  // A single column or row has no extent to normalise by: its coordinate is 0.
  const float x_scale = width > 1 ? static_cast<float>(width - 1) : 1.0f;
  const float y_scale = height > 1 ? static_cast<float>(height - 1) : 1.0f;

  // First pass: the scan reads image values only.
  std::vector<float> xs;
  std::vector<float> ys;
  const float *pixel = pixels;
  for (int32_t row = 0; row < height; ++row) {
    const float y = static_cast<float>(row) / y_scale;
    for (int32_t column = 0; column < width; ++column, pixel += 4) {
      if (MaskValue(pixel, use_brightness) >= threshold) {  // false for NaN
        xs.push_back(static_cast<float>(column) / x_scale);
        ys.push_back(y);
      }
    }
  }
  // Second pass: the points, over the start of the image.
  const std::size_t count = xs.size();
  for (std::size_t k = 0; k < count; ++k) {
    pixels[4 * k] = xs[k];
    pixels[4 * k + 1] = ys[k];
  }
  return static_cast<int32_t>(count);
}

}  // namespace zk::pixel_effects
