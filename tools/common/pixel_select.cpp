/*
 * Converts the picture's bytes to floats and runs the library's pixel mask over that same array,
 * so the input values are replaced by the list of selected points.
 */
#include "common/pixel_select.h"

#include "zk.h"

namespace zk::tool {

PixelSelection SelectPixels(const Image &rgba, bool brightness, float threshold) {
  PixelSelection selection;
  // Four floats per pixel, each byte / 255.
  selection.points.resize(rgba.pixels.size());
  for (size_t k = 0; k < selection.points.size(); ++k)
    selection.points[k] = rgba.pixels[k] / 255.0f;
  selection.count = zk_cpu_eft_pixelmask(selection.points.data(), rgba.width, rgba.height,
                                         brightness ? 1u : 0u, threshold);
  return selection;
}

}  // namespace zk::tool
