/*
 * Makes input frames and masks for tracking tests. RenderFrame walks the pixels of the moved frame
 * and asks the texture for the matching reference position, so no pixel is left unfilled. The
 * masks and the grey image are filled row by row.
 */
#include "support/tracking_fixtures.h"

#include <cmath>

namespace zk::test {

std::vector<uint8_t> RenderFrame(const WaveTexture &texture, int width, int height,
                                 const Motion &motion) {
  const double cx = width / 2, cy = height / 2;
  // Dividing by the scale and turning the other way undoes the motion. For a quarter turn at scale
  // 2, c is 0 and s is 0.5, so the offset (0, 10) samples the reference offset (5, 0).
  const double c = std::cos(motion.angle) / motion.scale, s = std::sin(motion.angle) / motion.scale;
  return RenderRgb(texture, width, height, [&](int x, int y, double *sx, double *sy) {
    // Inverse motion: the reference position that lands on (x, y).
    const double qx = x - motion.dx - cx, qy = y - motion.dy - cy;
    *sx = c * qx + s * qy + cx;
    *sy = -s * qx + c * qy + cy;
  });
}

// The far edges are exclusive: x0 = 2 and w = 3 cover columns 2, 3 and 4. Parts of the rectangle
// outside the frame are ignored.
std::vector<uint8_t> RectMask(int width, int height, int x0, int y0, int w, int h, uint8_t inside) {
  std::vector<uint8_t> mask(static_cast<size_t>(width) * height * 4, 255);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      mask[(static_cast<size_t>(r) * width + c) * 4] =
          (r >= y0 && r < y0 + h && c >= x0 && c < x0 + w) ? inside : 0;
  return mask;
}

void BoxMask(int width, int height, int x0, int y0, int w, int h, zk::tracking::TrackImage *mask) {
  zk::tracking::Resize(mask, height, width, 1);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      (*mask)(r, c) = (r >= y0 && r < y0 + h && c >= x0 && c < x0 + w) ? 1.0f : 0.0f;
}

void GreyImage(const std::vector<uint8_t> &rgb, int width, int height,
               zk::tracking::TrackImage *image) {
  zk::tracking::Resize(image, height, width, 1);
  // 765 is 3 * 255, so white gives 1.
  for (int i = 0; i < width * height; ++i)
    image->data[i] = static_cast<float>(rgb[3 * i] + rgb[3 * i + 1] + rgb[3 * i + 2]) / 765.0f;
}

}  // namespace zk::test
