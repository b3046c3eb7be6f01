/*
 * Turns a seeded description into a list of waves and evaluates their sum at a point. RandomWaves
 * draws the list, the constructor takes it over and totals its amplitudes, and At divides by that
 * total. The generator is local to each call, so equal draws give equal waves with the same
 * standard library.
 */
#include "support/textures.h"

#include <random>
#include <utility>

namespace zk::test {

std::vector<PlaneWave> RandomWaves(const WaveDraw &draw) {
  std::mt19937 rng(draw.seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<PlaneWave> waves;
  for (int i = 0; i < draw.count; ++i) {
    // With 14 to 54 and a draw of 0.5, log spacing gives about 27.5, the geometric mean, and
    // linear spacing gives 34.
    const double wavelength =
        draw.log_spaced ? draw.shortest * std::pow(draw.longest / draw.shortest, unit(rng))
                        : draw.shortest + (draw.longest - draw.shortest) * unit(rng);
    const double direction = 2 * M_PI * unit(rng);
    const double phase = 2 * M_PI * unit(rng);
    double amplitude = 1;
    if (draw.amplitude == WaveDraw::Amplitude::kRandom) amplitude = 0.5 + unit(rng);
    if (draw.amplitude == WaveDraw::Amplitude::kRootOfWavelength)
      amplitude = std::pow(wavelength, 0.5);
    const double k = 2 * M_PI / wavelength;
    waves.push_back(
        {k * std::cos(direction), k * std::sin(direction), phase, amplitude, draw.channel_phase});
  }
  return waves;
}

WaveTexture::WaveTexture(std::vector<PlaneWave> waves, double contrast)
    : waves_(std::move(waves)), contrast_(contrast) {
  for (const PlaneWave &w : waves_) {
    // At divides by this total, so the list needs a non-zero amplitude.
    norm_ += w.amplitude;
    grey_ = grey_ && w.channel_phase == 0;
  }
}

WaveTexture::WaveTexture() : WaveTexture(RandomWaves(WaveDraw{}), 0.45) {}

double WaveTexture::At(double x, double y, int channel) const {
  double sum = 0;
  for (const PlaneWave &w : waves_)
    sum += w.amplitude * std::sin(w.kx * x + w.ky * y + w.phase + w.channel_phase * channel);
  return 0.5 + contrast_ * sum / norm_;
}

}  // namespace zk::test
