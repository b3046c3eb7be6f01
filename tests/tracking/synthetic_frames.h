// Smooth textured frames for the tracking tests: a fixed sum of sinusoids
// rendered at continuous positions, so a moved frame is the same texture
// sampled through the inverse motion (no resampling of a rendered picture).
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tracktest {

// Maps a reference position to its position in the current frame: rotation
// by `angle` and scale `scale` about (cx, cy), then shift (dx, dy).
struct Motion {
  double dx = 0, dy = 0, angle = 0, scale = 1;
};

class Texture {
 public:
  explicit Texture(uint32_t seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 14; ++i) {
      const double wavelength = 14 + 40 * unit(rng);
      const double direction = 2 * M_PI * unit(rng);
      waves_.push_back({2 * M_PI / wavelength * std::cos(direction),
                        2 * M_PI / wavelength * std::sin(direction), 2 * M_PI * unit(rng),
                        0.5 + unit(rng)});
      norm_ += waves_.back().amplitude;
    }
  }
  // Brightness in (0, 1) at (x, y); `channel` shifts the phases a little so
  // the three colour bytes differ.
  double At(double x, double y, int channel = 0) const {
    double sum = 0;
    for (const Wave &w : waves_)
      sum += w.amplitude * std::sin(w.kx * x + w.ky * y + w.phase + channel);
    return 0.5 + 0.45 * sum / norm_;
  }

 private:
  struct Wave {
    double kx, ky, phase, amplitude;
  };
  std::vector<Wave> waves_;
  double norm_ = 0;
};

// Packed RGB frame of the texture moved by `motion` about (width / 2,
// height / 2) in integer division.
inline std::vector<uint8_t> RenderFrame(const Texture &texture, int width, int height,
                                        const Motion &motion = {}) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  const double cx = width / 2, cy = height / 2;
  const double c = std::cos(motion.angle) / motion.scale, s = std::sin(motion.angle) / motion.scale;
  for (int r = 0; r < height; ++r)
    for (int col = 0; col < width; ++col) {
      // Inverse motion: the reference position that lands on (col, r).
      const double qx = col - motion.dx - cx, qy = r - motion.dy - cy;
      const double px = c * qx + s * qy + cx, py = -s * qx + c * qy + cy;
      for (int k = 0; k < 3; ++k) {
        const double v = texture.At(px, py, k);
        rgb[(static_cast<size_t>(r) * width + col) * 3 + k] =
            static_cast<uint8_t>(std::lround(v * 255));
      }
    }
  return rgb;
}

// 4-byte mask frame: first byte `inside` within the rectangle, 0 elsewhere;
// the other three bytes are 255 everywhere (they must be ignored).
inline std::vector<uint8_t> RectMask(int width, int height, int x0, int y0, int w, int h,
                                     uint8_t inside = 255) {
  std::vector<uint8_t> mask(static_cast<size_t>(width) * height * 4, 255);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      mask[(static_cast<size_t>(r) * width + c) * 4] =
          (r >= y0 && r < y0 + h && c >= x0 && c < x0 + w) ? inside : 0;
  return mask;
}

}  // namespace tracktest
