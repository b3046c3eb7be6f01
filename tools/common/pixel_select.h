// The work of `zk pixelmask`, also run by the demo: the pixels of an RGBA
// picture whose alpha (or brightness) reaches a threshold, as the library's
// pixel mask lists them.
#pragma once

#include <cstdint>
#include <vector>

#include "common/image_io.h"

namespace zk::tool {

struct PixelSelection {
  int32_t count = 0;
  // Four floats per pixel; the first two of group k are the normalised x, y
  // of selected pixel k, for k below count.
  std::vector<float> points;
};

PixelSelection SelectPixels(const Image &rgba, bool brightness, float threshold);

}  // namespace zk::tool
