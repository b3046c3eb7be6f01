/*
 * Builds .cube text by sampling a colour mapping on an even grid, and makes pictures to send
 * through such tables. The 3-D and 1-D builders share one line format, and the whole-file builder
 * puts the size and header lines before the 3-D lines.
 */
#include "support/cube_files.h"

#include <cmath>
#include <cstdio>
#include <random>

#include "support/files.h"

namespace zk::test {
namespace {

void AppendLine(std::string &text, const Colour &c, int digits) {
  char line[128];
  std::snprintf(line, sizeof line, "%.*f %.*f %.*f\n", digits, c.r, digits, c.g, digits, c.b);
  text += line;
}

}  // namespace

Colour Identity(const Colour &in) { return in; }

Colour WarmGrade(const Colour &in) {
  // pow of a negative base with a fractional exponent is NaN, so inputs below 0 are clamped first.
  // Black gives red -0.02 and white gives 1.07, outside 0..1 at both ends.
  return {std::pow(std::fmax(in.r, 0.0), 0.8) * 1.05 + 0.04 * in.g - 0.02,
          in.g * 0.85 + 0.15 * std::sin(2.5 * in.b) * std::sin(2.5 * in.b),
          std::pow(std::fmax(in.b, 0.0), 1.25) * 0.95 + 0.08 * in.r - 0.03};
}

ColourMap OneColour(Colour colour) {
  return [colour](const Colour &) { return colour; };
}

std::string Table3DLines(int size, const ColourMap &map, double low, double high, int digits) {
  std::string text;
  // Room for a sign, a digit, the point, the decimals and a separator per number.
  text.reserve(static_cast<size_t>(size) * size * size * (3 * (digits + 4)));
  // Needs a size of at least 2. Size 3 over 0..1 samples 0, 0.5 and 1, both ends included.
  auto at = [&](int i) { return low + i / (size - 1.0) * (high - low); };
  for (int b = 0; b < size; ++b)
    for (int g = 0; g < size; ++g)
      for (int r = 0; r < size; ++r) AppendLine(text, map({at(r), at(g), at(b)}), digits);
  return text;
}

std::string Table1DLines(int size, const ColourMap &map, double low, double high, int digits) {
  std::string text;
  for (int i = 0; i < size; ++i) {
    double v = low + i / (size - 1.0) * (high - low);
    AppendLine(text, map({v, v, v}), digits);
  }
  return text;
}

std::string Cube3DText(int size, const ColourMap &map, const std::string &header) {
  return "LUT_3D_SIZE " + std::to_string(size) + "\n" + header + Table3DLines(size, map);
}

bool WriteCubeFile(const std::string &path, const std::string &text) {
  return WriteFile(path, text);
}

std::vector<uint8_t> TestPicture(int width, int height, int channels, uint32_t seed) {
  // `channels` must be 3 or 4, as three bytes are written for every pixel.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
  std::mt19937 engine(seed);
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t p = 0; p < count; ++p) {
    uint8_t *pixel = &pixels[p * channels];
    if (p < 256) {  // every byte value, each channel in its own order
      pixel[0] = static_cast<uint8_t>(p);
      pixel[1] = static_cast<uint8_t>(255 - p);
      // 7 is odd, so p * 7 modulo 256 still meets every byte value once; pixel 1 is (1, 254, 7). A
      // picture under 256 pixels holds only part of the ramp.
      pixel[2] = static_cast<uint8_t>((p * 7) & 255);
    } else {
      for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>(engine() >> 24);
    }
    if (channels == 4) pixel[3] = static_cast<uint8_t>(p * 37 + 11);
  }
  return pixels;
}

}  // namespace zk::test
