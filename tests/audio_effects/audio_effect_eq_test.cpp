/*
 * Compares the equaliser's measured output with a response worked out in double precision from the
 * band coefficients the effect itself reports. Block lays out the sample rate and one gain per
 * band, and init runs before bandSet is read, since the expected values come from those bands. A
 * mismatch therefore points to the filtering or the gain mixing, not to the choice of band
 * frequencies. Further tests cover the absent dry path, a rate change through update and bands
 * that have no solution.
 */
#include "audio_effects/audio_effect_eq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "audio_effects/dsp_common.h"
#include "audio_effects/param_blocks.h"
#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"

namespace {

using zk::test::kTwoPi;

using namespace zk::audio_effects::eq_params;

// The number of gains fixes the block's length, so it must equal the band count of the mode the
// effect was built with: 6 for mode 0, 10 for mode 2.
std::vector<float> Block(float rate, const std::vector<float> &gains_db) {
  const int32_t bands = static_cast<int32_t>(gains_db.size());
  std::vector<float> block = zk::test::ParamBlock(Count(bands), {{kRate, rate}});
  for (int32_t b = 0; b < bands; ++b) block[Band(b)] = gains_db[b];
  return block;
}

// The equaliser's response: the gain-weighted complex sum of its bands.
double ExpectedGain(const zk::audio_effects::EqualizerBands &set,
                    const std::vector<float> &gains_db, double frequency, double rate) {
  std::complex<double> sum = 0.0;
  double w = kTwoPi * frequency / rate;
  for (size_t b = 0; b < set.bands().size(); ++b) {
    const auto &band = set.bands()[b];
    // One band is alpha * (1 - z^-2) / (1 - gamma z^-1 + beta z^-2); Biquad takes the
    // denominator's own coefficients, so gamma changes sign. The gain is an amplitude factor: 6 dB
    // is 1.995, -120 dB is 1e-6.
    sum += std::pow(10.0, gains_db[b] / 20.0) *
           zk::test::Biquad(band.alpha, 0.0, -band.alpha, -band.gamma, band.beta, w);
  }
  // The magnitude is taken last, because overlapping bands differ in phase and adding their
  // magnitudes would overstate the result.
  return std::abs(sum);
}

// Measured steady-sine gain against the band sum: single-precision bands
// agree to a few parts in 10^4.
constexpr double kResponseTolerance = 1e-3;

struct EqCase {
  uint32_t mode;
  std::vector<float> gains_db;
};

TEST(AudioEffectEQ, OutputIsTheGainWeightedSumOfTheBands) {
  const double rate = 48000.0;
  const EqCase cases[] = {
      {0, {0, 0, 0, 0, 0, 0}},
      {0, {6, -6, 3, -3, 9, -9}},
      {2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {2, {-12, -9, -6, -3, 0, 3, 6, 9, 12, 0}},
      {2, {0, 0, 0, 0, 0, -120, 0, 0, 0, 0}},
      {3, {3, -3, 3, -3, 3, -3, 3, -3, 3, -3, 3, -3, 3, -3, 3, -3, 3, -3, 3, -3, 3}},
  };
  const double probes[] = {40.0, 250.0, 1000.0, 2900.0, 7000.0, 16000.0};
  for (const EqCase &c : cases) {
    for (double f : probes) {
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << " gains[0] " << c.gains_db[0]
                                      << ", probe " << f << " Hz");
      zk::audio_effects::AudioEffectEQ effect(c.mode);
      std::vector<float> params = Block(static_cast<float>(rate), c.gains_db);
      effect.init(params.data());
      // Guards the indexing in ExpectedGain, which reads one gain for each band.
      ASSERT_EQ(effect.bandCount(), c.gains_db.size());
      double expected = ExpectedGain(effect.bandSet(), c.gains_db, f, rate);
      const float amplitude = 0.25f;
      // The tolerance is absolute up to a gain of 1 and relative above it.
      for (double gain : zk::test::SineGains(effect, f, rate, amplitude))
        EXPECT_NEAR(gain, expected, kResponseTolerance * std::max(1.0, expected));
    }
  }
}

TEST(AudioEffectEQ, FlatGainsAreNotAnIdentityAndMinus120dBRemovesABand) {
  zk::audio_effects::AudioEffectEQ flat(2);
  std::vector<float> params = Block(48000.0f, std::vector<float>(10, 0.0f));
  flat.init(params.data());
  // The band sum at 0 dB ripples around unity: there is no dry path.
  double max_deviation = 0.0;
  // Steps of 10 percent from 40 Hz give 66 probes evenly spaced on a logarithmic scale.
  for (double f = 40.0; f < 20000.0; f *= 1.1)
    max_deviation = std::max(
        max_deviation,
        std::fabs(ExpectedGain(flat.bandSet(), std::vector<float>(10, 0.0f), f, 48000.0) - 1.0));
  EXPECT_GT(max_deviation, 0.05);

  // With the 1000 Hz band at -120 dB a 1000 Hz tone keeps only what the
  // neighbouring bands pass.
  std::vector<float> cut(10, 0.0f);
  cut[5] = -120.0f;
  zk::audio_effects::AudioEffectEQ effect(2);
  std::vector<float> cut_params = Block(48000.0f, cut);
  effect.init(cut_params.data());
  std::vector<float> in = zk::test::QuadratureSine(24000, 1000.0, 48000.0, 0.25f, 0.25f);
  std::vector<float> out = zk::test::Process(effect, in, 512);
  double without_band = 0.0;
  {
    std::complex<double> sum = 0.0;
    double w = kTwoPi * 1000.0 / 48000.0;
    for (size_t b = 0; b < 10; ++b) {
      // At -120 dB the band still adds a millionth of its response, far below the tolerance, so
      // leaving it out of the sum is accurate enough.
      if (b == 5) continue;
      const auto &band = effect.bandSet().bands()[b];
      sum += zk::test::Biquad(band.alpha, 0.0, -band.alpha, -band.gamma, band.beta, w);
    }
    without_band = std::abs(sum);
  }
  EXPECT_NEAR(zk::test::Amplitude(out, 0, 1000.0, 48000.0, 19200, 4800) / 0.25, without_band,
              kResponseTolerance);
}

TEST(AudioEffectEQ, ANewSampleRateInUpdateChangesNothing) {
  std::vector<float> gains = {2, -4, 6, -8, 10, -2, 4, -6, 8, -10};
  std::vector<float> first = Block(44100.0f, gains);
  std::vector<float> in = zk::test::Noise(3000, 0.5f);
  zk::audio_effects::AudioEffectEQ plain(2), changed(2);
  plain.init(first.data());
  changed.init(first.data());
  std::vector<float> head = zk::test::Process(plain, in, 1000);
  EXPECT_EQ(zk::test::Process(changed, in, 1000), head);
  std::vector<float> later = Block(96000.0f, gains);
  // Both effects have run the same noise by now, so their filter histories match and the rate is
  // the only new value in this block.
  changed.update(later.data());
  EXPECT_EQ(zk::test::Process(changed, in, 1000), zk::test::Process(plain, in, 1000));
  EXPECT_EQ(changed.bandSet().sampleRate(), 44100.0f);
}

TEST(AudioEffectEQ, ABandWithoutASolutionIsSilentWhateverItsGain) {
  // At 3 Hz some band of the 10-band set has no real solution.
  zk::audio_effects::AudioEffectEQ probe(2);
  std::vector<float> flat = Block(3.0f, std::vector<float>(10, 0.0f));
  probe.init(flat.data());
  // 10 stands for none found, and the assertion below stops the test before it could be used as an
  // index. If several bands qualify, the last one is taken.
  size_t silent = 10;
  for (size_t b = 0; b < 10; ++b)
    if (probe.bandSet().bands()[b].alpha == 0.0f && probe.bandSet().bands()[b].beta == 0.0f)
      silent = b;
  ASSERT_LT(silent, 10u);
  std::vector<float> boosted_gains(10, 0.0f), cut_gains(10, 0.0f);
  // With alpha at 0 the band gets no input and its history stays zero, so factors of 15.85 and
  // 1e-6 both multiply silence and the outputs match exactly.
  boosted_gains[silent] = 24.0f;
  cut_gains[silent] = -120.0f;
  std::vector<float> boosted = Block(3.0f, boosted_gains), cut = Block(3.0f, cut_gains);
  zk::audio_effects::AudioEffectEQ a(2), b(2);
  a.init(boosted.data());
  b.init(cut.data());
  std::vector<float> in = zk::test::Noise(500, 0.5f);
  EXPECT_EQ(zk::test::Process(a, in, 100), zk::test::Process(b, in, 100));
}

}  // namespace
