#include "audio_effects/equalizer_bands.h"

#include <cmath>

#include "audio_effects/dsp_common.h"

namespace zk::audio_effects {
namespace {

const double kLn2 = std::log(2.0);

// Octave position of a neighbouring centre; its logarithm is taken in single
// precision.
double NeighbourOctave(float frequency) { return static_cast<double>(std::log(frequency)) / kLn2; }

}  // namespace

std::vector<float> EqualizerBands::CentresForMode(uint32_t mode) {
  switch (mode) {
    case 0:
      return {32, 100, 320, 1000, 3200, 10000};
    case 2:
      return {31.25f, 62.5f, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    case 3:
      return {22,   32,   44,   63,   90,   125,  175,  250,   350,   500,  700,
              1000, 1400, 2000, 2800, 4000, 5600, 8000, 11000, 16000, 22000};
    default:
      return {};
  }
}

void EqualizerBands::setBands(const std::vector<float> &centres) {
  bands_.clear();
  for (float centre : centres) {
    Band band;
    band.centre = centre;
    bands_.push_back(band);
  }
  design();
}

void EqualizerBands::design() {
  for (size_t i = 0; i < bands_.size(); ++i) designBand(i);
}

void EqualizerBands::designBand(size_t i) {
  const size_t n = bands_.size();
  if (n < 2) return;  // a width needs a neighbour
  Band &band = bands_[i];
  const double f = band.centre;
  const double own = std::log(f) / kLn2;

  // Width in octaves: the distance to the one neighbour at either end, the
  // mean distance to both elsewhere.
  double width;
  if (i == 0) {
    width = NeighbourOctave(bands_[1].centre) - own;
  } else if (i == n - 1) {
    width = own - NeighbourOctave(bands_[n - 2].centre);
  } else {
    width = ((NeighbourOctave(bands_[i + 1].centre) - own) +
             (own - NeighbourOctave(bands_[i - 1].centre))) /
            2.0;
  }
  const double lower_edge = std::round(f / std::pow(2.0, width / 2.0));

  const double r = SafeRate(static_cast<double>(sample_rate_));
  const double theta0 = 2.0 * kPi * f / r;
  const double theta = 2.0 * kPi * lower_edge / r;
  const double c0 = std::cos(theta0);
  const double c = std::cos(theta);
  const double s = std::sin(theta);

  // G is the squared -3 dB amplitude (1/sqrt 2)^2 as double evaluates it from
  // the correctly rounded 1/sqrt 2 (0.7071067811865476, just above the true
  // value): G = 0.5000000000000001, not 0.5. Computing 1 / sqrt(2.0) instead
  // rounds twice and lands below 0.5, which shifts the coefficients of the
  // narrow low bands, where q2, q1 and q0 nearly cancel.
  const double root_half = std::sqrt(0.5);
  const double g = root_half * root_half;
  const double g2 = 2.0 * g, g4 = g / 4.0, ghalf = g / 2.0;

  const double q2 = ((g * (c0 * c0) - g2 * c * c0) + g) - s * s;
  const double q1 = (((g2 * (c * c) + g * (c0 * c0)) - g2 * c * c0) - g) + s * s;
  const double q0 = ((g4 * (c0 * c0) - ghalf * c * c0) + g4) - s * s / 4.0;

  const double discriminant = q1 * q1 - q0 * (4.0 * q2);
  if (2.0 * q2 == 0.0 || !(discriminant >= 0.0)) return;  // no real solution: silent band
  const double x0 = (std::sqrt(discriminant) - q1) / (2.0 * q2);
  band.alpha = static_cast<float>(0.5 - x0);
  band.beta = static_cast<float>(2.0 * x0);
  band.gamma = static_cast<float>(2.0 * (0.5 + x0) * c0);
}

}  // namespace zk::audio_effects
