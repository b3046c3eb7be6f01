/*
 * Turns dense flow and error buffers into row-major fields, RGB pictures and .flo files. The
 * library's buffers are column-major: pixel (x, y) is entry x * height + y there, but y * width +
 * x in what is produced here. FlowFromColumnMajor makes the field that FlowToColourWheel and
 * WriteFlo take, while ConsistencyPicture reads its column-major errors directly.
 */
#include "common/flow_picture.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

namespace zk::tool {
namespace {

// The 55 hues of the wheel: red-yellow 15, yellow-green 6, green-cyan 4,
// cyan-blue 11, blue-magenta 13, magenta-red 6.
std::vector<std::array<double, 3>> MakeWheel() {
  std::vector<std::array<double, 3>> wheel;
  const int segments[6] = {15, 6, 4, 11, 13, 6};
  for (int s = 0; s < 6; ++s) {
    for (int i = 0; i < segments[s]; ++i) {
      // The ramp stops short of 1 because the next segment starts with that hue: the first ends at
      // 14/15 green, and full yellow opens the second.
      double up = static_cast<double>(i) / segments[s], down = 1 - up;
      switch (s) {
        case 0:
          wheel.push_back({1, up, 0});
          break;
        case 1:
          wheel.push_back({down, 1, 0});
          break;
        case 2:
          wheel.push_back({0, 1, up});
          break;
        case 3:
          wheel.push_back({0, down, 1});
          break;
        case 4:
          wheel.push_back({up, 0, 1});
          break;
        default:
          wheel.push_back({1, 0, down});
          break;
      }
    }
  }
  return wheel;
}

}  // namespace

FlowField FlowFromColumnMajor(const float *buffer, int width, int height) {
  FlowField flow;
  flow.width = width;
  flow.height = height;
  flow.uv.resize(static_cast<size_t>(width) * height * 2);
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) {
      // For a field 3 wide and 2 high, pixel (1, 0) is read from float 4 and written to float 2.
      size_t from = 2 * (static_cast<size_t>(x) * height + y);
      size_t to = 2 * (static_cast<size_t>(y) * width + x);
      flow.uv[to] = buffer[from];
      flow.uv[to + 1] = buffer[from + 1];
    }
  return flow;
}

std::vector<uint8_t> FlowToColourWheel(const FlowField &flow, double minimum_scale,
                                       double *max_magnitude) {
  static const std::vector<std::array<double, 3>> wheel = MakeWheel();
  const size_t pixels = static_cast<size_t>(flow.width) * flow.height;
  double largest = 0;
  for (size_t p = 0; p < pixels; ++p) {
    double u = flow.uv[2 * p], v = flow.uv[2 * p + 1];
    // Without this test one infinite vector would make the scale infinite, and every finite vector
    // would shrink to zero and turn white.
    if (std::isfinite(u) && std::isfinite(v)) largest = std::fmax(largest, std::hypot(u, v));
  }
  if (max_magnitude != nullptr) *max_magnitude = largest;
  // A positive minimum also keeps a field with no motion from dividing by zero.
  const double scale = std::fmax(largest, minimum_scale);
  const int hues = static_cast<int>(wheel.size());
  std::vector<uint8_t> rgb(pixels * 3, 0);
  for (size_t p = 0; p < pixels; ++p) {
    double u = flow.uv[2 * p] / scale, v = flow.uv[2 * p + 1] / scale;
    if (!std::isfinite(u) || !std::isfinite(v)) continue;  // unknown flow stays black
    double radius = std::hypot(u, v);
    double angle = std::atan2(-v, -u) / M_PI;
    // Maps the angle from -1..1 to 0..54 on the 55 hues. Flow straight to the right (v = 0) gives
    // angle -1, position 0, red; flow to the left gives position 27.
    double position = (angle + 1) / 2 * (hues - 1);
    int k0 = static_cast<int>(std::floor(position));
    int k1 = (k0 + 1) % hues;
    double f = position - k0;
    for (int c = 0; c < 3; ++c) {
      double colour = (1 - f) * wheel[k0 % hues][c] + f * wheel[k1][c];
      // Blends from white at radius 0 to the full hue at 1: a component of 0.2 at radius 0.5
      // becomes 1 - 0.5 * 0.8 = 0.6. As the scale is at least the largest magnitude, only rounding
      // can take the radius past 1.
      colour = radius <= 1 ? 1 - radius * (1 - colour) : colour * 0.75;
      rgb[p * 3 + c] = static_cast<uint8_t>(std::lround(255 * colour));
    }
  }
  return rgb;
}

std::vector<uint8_t> ConsistencyPicture(const float *errors, int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) {
      const float e = errors[static_cast<size_t>(x) * height + y];
      uint8_t *pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      if (!std::isfinite(e)) {
        pixel[0] = 255, pixel[1] = 0, pixel[2] = 0;
        continue;
      }
      // An error of 0.5 pixels gives 255 * 0.25, rounded to 64.
      const uint8_t grey = static_cast<uint8_t>(std::lround(255 * std::fmin(1.0, e / 2.0)));
      pixel[0] = pixel[1] = pixel[2] = grey;
    }
  return rgb;
}

bool WriteFlo(const std::string &path, const FlowField &flow) {
  std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    return false;
  }
  const float magic = 202021.25f;
  const int32_t size[2] = {flow.width, flow.height};
  bool ok =
      std::fwrite(&magic, sizeof magic, 1, file.get()) == 1 &&
      std::fwrite(size, sizeof size, 1, file.get()) == 1 &&
      std::fwrite(flow.uv.data(), sizeof(float), flow.uv.size(), file.get()) == flow.uv.size();
  // Closing flushes what is still buffered, so a full disk may show only here. The release keeps
  // the smart pointer from closing the file a second time.
  if (std::fclose(file.release()) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace zk::tool
