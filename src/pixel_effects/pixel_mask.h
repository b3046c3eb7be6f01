// The pixel mask: the pixels of a four-float image whose mask value reaches a
// threshold, turned into a list of normalised coordinates in the same buffer.
#pragma once

#include <cstdint>

namespace zk::pixel_effects {

// The mask value of a pixel: its brightness ((c0 + c1) + c2) / 3, or channel 3.
float MaskValue(const float *pixel, bool use_brightness);

// Selects in scan order, then writes point k's x and y into floats 4k and
// 4k + 1. Returns the count. A single column (row) gives x (y) = 0. May throw
// std::bad_alloc before the buffer is written.
int32_t PixelMask(float *pixels, int32_t width, int32_t height, bool use_brightness,
                  float threshold);

}  // namespace zk::pixel_effects
