// Synthetic pictures: a texture that is a sum of plane waves, evaluated at
// continuous positions. A moved picture is the same texture sampled through
// the inverse motion, so sub-pixel motion needs no interpolation and no
// rendered picture is ever resampled.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace zk::test {

// amplitude * sin(kx * x + ky * y + phase + channel_phase * channel).
struct PlaneWave {
  double kx, ky, phase, amplitude, channel_phase;
};

// How RandomWaves draws its waves. Each wave takes, in this order, one
// uniform draw for its wavelength, one for its direction, one for its phase
// and, with random amplitudes only, one for its amplitude.
struct WaveDraw {
  enum class Amplitude {
    kEqual,             // 1
    kRandom,            // uniform in [0.5, 1.5)
    kRootOfWavelength,  // longer waves stronger: texture at every scale
  };
  uint32_t seed = 7;
  int count = 14;
  double shortest = 14, longest = 54;  // wavelengths in pixels
  bool log_spaced = false;             // uniform in log(wavelength) instead
  Amplitude amplitude = Amplitude::kRandom;
  double channel_phase = 1;  // 0: the same brightness in every channel
};

std::vector<PlaneWave> RandomWaves(const WaveDraw &draw);

class WaveTexture {
 public:
  // Brightness 0.5 + contrast * (sum of the waves) / (sum of their
  // amplitudes): within 0.5 +- contrast.
  WaveTexture(std::vector<PlaneWave> waves, double contrast);
  // The smooth colour texture of the tracking tests: RandomWaves of the
  // default draw, contrast 0.45.
  WaveTexture();

  double At(double x, double y, int channel = 0) const;
  // True when every channel has the same brightness.
  bool Grey() const { return grey_; }

 private:
  std::vector<PlaneWave> waves_;
  double contrast_, norm_ = 0;
  bool grey_ = true;
};

// A brightness in [0, 1] as a byte, rounded, clamped.
inline uint8_t ToByte(double brightness) {
  return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, brightness * 255))));
}

// Packed RGB picture whose pixel (x, y) shows the texture at the position
// source(x, y, &sx, &sy) writes.
template <typename Source>
std::vector<uint8_t> RenderRgb(const WaveTexture &texture, int width, int height, Source source) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double sx = x, sy = y;
      source(x, y, &sx, &sy);
      uint8_t *pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      if (texture.Grey()) {
        pixel[0] = pixel[1] = pixel[2] = ToByte(texture.At(sx, sy));
      } else {
        for (int c = 0; c < 3; ++c) pixel[c] = ToByte(texture.At(sx, sy, c));
      }
    }
  return rgb;
}

}  // namespace zk::test
