// Synthetic frame pairs for the flow tests: a smooth multi-frequency texture
// and a copy of it moved by a known smooth flow, sampled analytically so that
// sub-pixel motion needs no interpolation.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace flowtest {

// The known motion: image 1's pixel (x, y) appears at (x + u, y + v) in image 2.
struct KnownFlow {
  double u0 = 0, v0 = 0;  // constant part
  double swing = 0;       // amplitude of a slow sinusoidal variation
  int width = 1, height = 1;
  double U(double x, double y) const {
    return u0 + swing * std::sin(2 * M_PI * (x / width + 0.3 * y / height));
  }
  double V(double x, double y) const {
    return v0 + swing * std::cos(2 * M_PI * (0.4 * x / width + y / height));
  }
};

inline double Texture(double x, double y, int channel) {
  double phase = 0.9 * channel;
  return 0.5 + 0.17 * std::sin(0.31 * x + 0.13 * y + phase) +
         0.13 * std::sin(0.09 * x - 0.27 * y + 2 * phase) +
         0.11 * std::cos(0.53 * x + 0.41 * y - phase) + 0.07 * std::sin(0.21 * x * 0.7 - 0.6 * y);
}

// Packed RGB bytes of the texture, moved by `flow` (identity when null):
// image 2 at p shows the texture at p - flow(p), so that image 1's content at
// q lands near q + flow(q) for a smooth flow.
inline std::vector<uint8_t> MakeRgb(int width, int height, const KnownFlow *flow) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double sx = x, sy = y;
      if (flow != nullptr) {
        // Fixed-point inversion of p = q + flow(q).
        double qx = x - flow->U(x, y), qy = y - flow->V(x, y);
        for (int i = 0; i < 20; ++i) {
          double nx = x - flow->U(qx, qy), ny = y - flow->V(qx, qy);
          qx = nx;
          qy = ny;
        }
        sx = qx;
        sy = qy;
      }
      for (int c = 0; c < 3; ++c) {
        double value = Texture(sx, sy, c) * 255.0;
        rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, value))));
      }
    }
  }
  return rgb;
}

// Mean endpoint error of a column-major (u, v) buffer against the known flow,
// over the pixels at least `margin` away from the border.
inline double MeanEndpointError(const float *buffer, int width, int height, const KnownFlow &flow,
                                int margin) {
  double sum = 0;
  int count = 0;
  for (int x = margin; x < width - margin; ++x) {
    for (int y = margin; y < height - margin; ++y) {
      size_t at = 2 * (static_cast<size_t>(x) * height + y);
      double du = buffer[at] - flow.U(x, y), dv = buffer[at + 1] - flow.V(x, y);
      sum += std::sqrt(du * du + dv * dv);
      ++count;
    }
  }
  return count > 0 ? sum / count : 0;
}

}  // namespace flowtest
