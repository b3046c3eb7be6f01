#include "support/optical_flow_fixtures.h"

#include <cmath>
#include <random>

namespace zktest {

double KnownFlow::U(double x, double y) const {
  return u0 + swing_u * std::sin(2 * M_PI * (x / width + 0.3 * y / height));
}

double KnownFlow::V(double x, double y) const {
  return v0 + swing_v * std::cos(2 * M_PI * (0.4 * x / width + y / height));
}

void KnownFlow::SourceOf(double x, double y, double *qx, double *qy) const {
  *qx = x - U(x, y);
  *qy = y - V(x, y);
  for (int i = 0; i < 30; ++i) {
    const double nx = x - U(*qx, *qy), ny = y - V(*qx, *qy);
    *qx = nx;
    *qy = ny;
  }
}

const WaveTexture &FlowTexture() {
  // Channel c shifts the phases by multiples of 0.9 c, so the colour
  // channels differ.
  static const WaveTexture texture(
      {
          {0.31, 0.13, 0, 0.17, 0.9},
          {0.09, -0.27, 0, 0.13, 1.8},
          {0.53, 0.41, M_PI / 2, 0.11, -0.9},
          {0.21 * 0.7, -0.6, 0, 0.07, 0},
      },
      0.48);
  return texture;
}

std::vector<uint8_t> RenderFlowFrame(const WaveTexture &texture, int width, int height,
                                     const KnownFlow *flow) {
  return RenderRgb(texture, width, height, [flow](int x, int y, double *sx, double *sy) {
    if (flow != nullptr) flow->SourceOf(x, y, sx, sy);
  });
}

double MeanEndpointError(const float *buffer, int width, int height, const KnownFlow &flow,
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

OFImage<double> FlowInput(const std::vector<uint8_t> &rgb, int width, int height, bool colour) {
  OFImage<double> image;
  image.Create(width, height, colour ? 3 : 1);
  for (int p = 0; p < width * height; ++p) {
    if (colour) {
      for (int c = 0; c < 3; ++c)
        image.data[3 * p + c] = static_cast<float>(rgb[3 * p + c]) / 255.0f;
    } else {
      int sum = rgb[3 * p] + rgb[3 * p + 1] + rgb[3 * p + 2];
      image.data[p] = static_cast<float>(sum) / 765.0f;
    }
  }
  return image;
}

RandomSorSystem::RandomSorSystem(int w, int h, unsigned seed, double coupling, double a)
    : width(w), height(h), alpha(a) {
  const size_t n = static_cast<size_t>(w) * h;
  for (auto *array : {&du, &dv, &axy, &axx, &ayy, &bx, &by, &phi}) array->resize(n);
  scratch.resize(optical_flow::SorScratchDoubles(w, h));
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (size_t i = 0; i < n; ++i) {
    du[i] = unit(random) - 0.5;
    dv[i] = unit(random) - 0.5;
    axy[i] = 2 * coupling * unit(random) - coupling;
    axx[i] = unit(random);
    ayy[i] = unit(random);
    bx[i] = unit(random) - 0.5;
    by[i] = unit(random) - 0.5;
    phi[i] = 0.05 + 2 * unit(random);
  }
}

optical_flow::SorSystem RandomSorSystem::View() {
  return {du.data(), dv.data(),  axy.data(), axx.data(), ayy.data(), bx.data(),
          by.data(), phi.data(), width,      height,     alpha,      scratch.data()};
}

}  // namespace zktest
