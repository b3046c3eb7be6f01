#include "audio_effects/equalizer_bands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"

namespace {

using zk::test::kTwoPi;

double BandGain(const zk::audio_effects::EqualizerBands::Band &band, double frequency,
                double rate) {
  return std::abs(zk::test::Biquad(band.alpha, 0.0, -band.alpha, -band.gamma, band.beta,
                                   kTwoPi * frequency / rate));
}

// Lower edge of band i: half the band's width in octaves below the centre,
// the width being the mean distance to the neighbouring centres (the one
// neighbour at either end), rounded to whole hertz.
double LowerEdge(const std::vector<double> &centres, size_t i) {
  size_t n = centres.size();
  double width;
  if (i == 0) {
    width = std::log2(centres[1] / centres[0]);
  } else if (i == n - 1) {
    width = std::log2(centres[n - 1] / centres[n - 2]);
  } else {
    width = (std::log2(centres[i + 1] / centres[i]) + std::log2(centres[i] / centres[i - 1])) / 2;
  }
  return std::round(centres[i] / std::pow(2.0, width / 2));
}

// The quoted coefficients carry four or five significant digits.
constexpr double kQuotedDigitsTolerance = 5e-5;

TEST(EqualizerBands, TenBandDesignAt44100MatchesTheWorkedExample) {
  zk::audio_effects::EqualizerBands bands;
  bands.setSampleRate(44100.0f);
  bands.setBands(zk::audio_effects::EqualizerBands::CentresForMode(2));
  ASSERT_EQ(bands.bands().size(), 10u);
  const zk::audio_effects::EqualizerBands::Band &band = bands.bands()[5];
  EXPECT_EQ(band.centre, 1000.0f);
  EXPECT_NEAR(band.alpha, 0.04794, kQuotedDigitsTolerance);
  EXPECT_NEAR(band.beta, 0.9041, kQuotedDigitsTolerance);
  EXPECT_NEAR(band.gamma, 1.8848, kQuotedDigitsTolerance);
  EXPECT_NEAR(BandGain(band, 707.0, 44100.0), std::sqrt(0.5), 1e-4);
}

// Float coefficients put the unit centre gain and the -3 dB edge within about
// 1e-5 / alpha: the narrower the band (the smaller alpha), the more the
// rounding of beta and gamma near 1 and 2 shows.
constexpr double kBandGainTolerance = 1e-5;

TEST(EqualizerBands, EveryBandHasUnitGainAtItsCentreAndMinus3dBAtItsLowerEdge) {
  const std::vector<std::vector<double>> tables = {
      {32, 100, 320, 1000, 3200, 10000},
      {31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000},
      {22,   32,   44,   63,   90,   125,  175,  250,   350,   500,  700,
       1000, 1400, 2000, 2800, 4000, 5600, 8000, 11000, 16000, 22000}};
  const uint32_t modes[] = {0, 2, 3};
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (int t = 0; t < 3; ++t) {
      zk::audio_effects::EqualizerBands bands;
      bands.setSampleRate(rate);
      bands.setBands(zk::audio_effects::EqualizerBands::CentresForMode(modes[t]));
      const std::vector<double> &centres = tables[t];
      ASSERT_EQ(bands.bands().size(), centres.size());
      for (size_t i = 0; i < centres.size(); ++i) {
        SCOPED_TRACE(testing::Message()
                     << "rate " << rate << " mode " << modes[t] << " band " << centres[i] << " Hz");
        const zk::audio_effects::EqualizerBands::Band &band = bands.bands()[i];
        EXPECT_EQ(band.centre, static_cast<float>(centres[i]));
        ASSERT_NE(band.alpha, 0.0f);
        double tolerance = kBandGainTolerance / band.alpha;
        EXPECT_NEAR(BandGain(band, centres[i], rate), 1.0, tolerance);
        EXPECT_NEAR(BandGain(band, LowerEdge(centres, i), rate), std::sqrt(0.5), tolerance);
      }
    }
  }
}

// The band design in double precision with the -3 dB constants written out:
// G = (1/sqrt 2)^2 as double evaluates it is 0.5000000000000001, so 2G, G/4
// and G/2 sit one step above 1, 1/8 and 1/4. The neighbours' logarithms are
// single precision. Returns {alpha, beta, gamma} rounded to float.
struct Designed {
  float alpha, beta, gamma;
};

Designed ReferenceBand(const std::vector<float> &centres, size_t i, double rate) {
  const double ln2 = std::log(2.0);
  const double pi = 3.14159265358979323846;
  size_t n = centres.size();
  auto neighbour = [&](size_t k) { return static_cast<double>(std::log(centres[k])) / ln2; };
  double own = std::log(static_cast<double>(centres[i])) / ln2;
  double width = i == 0       ? neighbour(1) - own
                 : i == n - 1 ? own - neighbour(n - 2)
                              : ((neighbour(i + 1) - own) + (own - neighbour(i - 1))) / 2.0;
  double f = centres[i];
  double edge = std::round(f / std::pow(2.0, width / 2.0));
  double c0 = std::cos(2.0 * pi * f / rate), c = std::cos(2.0 * pi * edge / rate);
  double s = std::sin(2.0 * pi * edge / rate);
  const double g = 0.5000000000000001, g2 = 1.0000000000000002;
  const double g4 = 0.12500000000000003, ghalf = 0.25000000000000006;
  double q2 = ((g * (c0 * c0) - g2 * c * c0) + g) - s * s;
  double q1 = (((g2 * (c * c) + g * (c0 * c0)) - g2 * c * c0) - g) + s * s;
  double q0 = ((g4 * (c0 * c0) - ghalf * c * c0) + g4) - s * s / 4.0;
  double x0 = (std::sqrt(q1 * q1 - q0 * (4.0 * q2)) - q1) / (2.0 * q2);
  return {static_cast<float>(0.5 - x0), static_cast<float>(2.0 * x0),
          static_cast<float>(2.0 * (0.5 + x0) * c0)};
}

TEST(EqualizerBands, CoefficientsFollowTheDoublePrecisionDesignExactly) {
  // The narrow low bands are where the three terms nearly cancel: a G that is
  // one rounding step off moves their float coefficients (the 32 Hz band at
  // 44100 Hz, the 31.25 Hz band at 96000 Hz, ...).
  for (uint32_t mode : {0u, 2u, 3u}) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
      zk::audio_effects::EqualizerBands bands;
      bands.setSampleRate(rate);
      std::vector<float> centres = zk::audio_effects::EqualizerBands::CentresForMode(mode);
      bands.setBands(centres);
      ASSERT_EQ(bands.bands().size(), centres.size());
      for (size_t i = 0; i < centres.size(); ++i) {
        SCOPED_TRACE(testing::Message()
                     << "rate " << rate << " mode " << mode << " band " << centres[i] << " Hz");
        Designed expected = ReferenceBand(centres, i, rate);
        EXPECT_EQ(bands.bands()[i].alpha, expected.alpha);
        EXPECT_EQ(bands.bands()[i].beta, expected.beta);
        EXPECT_EQ(bands.bands()[i].gamma, expected.gamma);
      }
    }
  }
}

TEST(EqualizerBands, UnusableRatesDesignAsOneHertzAndUnsolvableBandsStayZero) {
  auto design = [](float rate) {
    zk::audio_effects::EqualizerBands bands;
    bands.setSampleRate(rate);
    bands.setBands(zk::audio_effects::EqualizerBands::CentresForMode(2));
    return bands.bands();
  };
  std::vector<zk::audio_effects::EqualizerBands::Band> one = design(1.0f);
  for (const auto &band : one)
    EXPECT_TRUE(std::isfinite(band.alpha) && std::isfinite(band.beta) && std::isfinite(band.gamma));
  // At 3 Hz the centres and lower edges fall on multiples of a third of the
  // rate, where the design degenerates: for some bands the discriminant rounds
  // below zero and the band keeps its zero coefficients.
  int silent = 0;
  for (const auto &band : design(3.0f)) {
    silent += band.alpha == 0.0f && band.beta == 0.0f && band.gamma == 0.0f;
    EXPECT_TRUE(std::isfinite(band.alpha) && std::isfinite(band.beta) && std::isfinite(band.gamma));
  }
  EXPECT_GE(silent, 1) << "at 3 Hz some band has no real solution";
  for (float rate : {0.0f, -44100.0f, NAN}) {
    std::vector<zk::audio_effects::EqualizerBands::Band> other = design(rate);
    for (size_t i = 0; i < one.size(); ++i) {
      EXPECT_EQ(other[i].alpha, one[i].alpha) << "rate " << rate;
      EXPECT_EQ(other[i].beta, one[i].beta) << "rate " << rate;
      EXPECT_EQ(other[i].gamma, one[i].gamma) << "rate " << rate;
    }
  }
}

}  // namespace
