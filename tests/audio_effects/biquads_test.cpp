/*
 * Runs the Biquads effect in its modes 0 to 3, where a shelf, a pass filter or both in series
 * filter interleaved stereo. Block builds the parameters, update turns them into sections, and
 * process then filters the samples. Reference works the coefficients out independently, so
 * measured sine gains can be held against the formulas, while the recursion test reads the
 * effect's own coefficients and checks the arithmetic bit for bit. The remaining tests pin down
 * side effects: the type written into the block, the input buffer being rewritten, and silence
 * until update has run.
 */
#include "audio_effects/biquads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio_effects/biquad_section.h"
#include "audio_effects/param_blocks.h"
#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"

namespace {

using zk::test::kTwoPi;
using namespace zk::audio_effects::biquads_params;

// A shelf block; the type element is the effect's to write.
std::vector<float> Block(float rate, float frequency, float slope, float gain_db,
                         float type = 0.0f) {
  return zk::test::ParamBlock(
      kCount,
      {{kType, type}, {kRate, rate}, {kFrequency, frequency}, {kSlope, slope}, {kGain, gain_db}});
}

// Cookbook shelf and pass sections with the shelf's alpha, as Biquads designs
// them: {b0, b1, b2, a1, a2} normalised by a0.
struct Coefficients {
  // a0 is divided out, so the recursion is y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, with the
  // feedback terms subtracted.
  double b0, b1, b2, a1, a2;
};

Coefficients Reference(int type, double rate, double f, double slope, double gain_db) {
  // Dividing by 40 instead of 20 makes a the square root of the shelf's linear gain: 12 dB gives a
  // = 1.995, and the shelf's plateau is a * a = 3.98.
  double a = std::pow(10.0, gain_db / 40.0);
  double w0 = kTwoPi * f / rate, cs = std::cos(w0), sn = std::sin(w0);
  // At slope 1 the gain term drops out and alpha is sn / sqrt(2). At other slopes the gain also
  // changes alpha, and so the pass filters too. The root needs a non-negative argument, which
  // slopes above 1 can break at large gains.
  double alpha = sn / 2.0 * std::sqrt((a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0);
  double k = 2.0 * std::sqrt(a) * alpha;
  double b0, b1, b2, a0, a1, a2;
  if (type == 0) {
    // Low-pass: the numerator and denominator sums are both 2 - 2 cs, so the gain at 0 Hz is
    // exactly 1.
    b0 = b2 = (1 - cs) / 2, b1 = 1 - cs, a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
  } else if (type == 1) {
    // High-pass: the numerator sums to 0, which removes a constant input.
    b0 = b2 = (1 + cs) / 2, b1 = -(1 + cs), a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
  } else if (type == 2) {
    // Low shelf: the gain is a * a at 0 Hz and falls to 1 at half the sample rate.
    b0 = a * ((a + 1) - (a - 1) * cs + k), b1 = 2 * a * ((a - 1) - (a + 1) * cs);
    b2 = a * ((a + 1) - (a - 1) * cs - k), a0 = (a + 1) + (a - 1) * cs + k;
    a1 = -2 * ((a - 1) + (a + 1) * cs), a2 = (a + 1) + (a - 1) * cs - k;
  } else {
    // High shelf, the mirror image: 1 at 0 Hz and a * a at half the sample rate.
    b0 = a * ((a + 1) + (a - 1) * cs + k), b1 = -2 * a * ((a - 1) + (a + 1) * cs);
    b2 = a * ((a + 1) + (a - 1) * cs - k), a0 = (a + 1) - (a - 1) * cs + k;
    a1 = 2 * ((a - 1) - (a + 1) * cs), a2 = (a + 1) - (a - 1) * cs - k;
  }
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// w is in radians per sample, so 1000 Hz at 48000 Hz is 0.131.
double Magnitude(const Coefficients &c, double w) {
  return std::abs(zk::test::Biquad(c.b0, c.b1, c.b2, c.a1, c.a2, w));
}

// A steady sine's measured gain against |H| of the formulas: a float output
// path limits the agreement to a few parts in 10^5.
constexpr double kResponseTolerance = 2e-4;

struct ResponseCase {
  uint32_t mode;
  float frequency, slope, gain_db;
};

TEST(Biquads, FrequencyResponseMatchesTheCookbookSections) {
  const double rate = 48000.0;
  const ResponseCase cases[] = {
      {0, 1000.0f, 1.0f, 6.0f}, {0, 300.0f, 0.5f, -9.0f},  {1, 2000.0f, 1.0f, 6.0f},
      {1, 500.0f, 0.7f, -6.0f}, {2, 200.0f, 1.0f, 9.0f},   {2, 1000.0f, 0.5f, -12.0f},
      {3, 4000.0f, 1.0f, 6.0f}, {3, 8000.0f, 0.8f, -9.0f}, {0, 1000.0f, 1.0f, 0.0f},
  };
  const double probes[] = {50.0, 200.0, 1000.0, 3000.0, 9000.0, 17000.0};
  for (const ResponseCase &c : cases) {
    // Modes 0 and 1: shelf then pass filter (the shelf alone is skipped at 0 dB).
    int shelf = c.mode == 0 || c.mode == 2 ? 2 : 3;
    bool has_pass = c.mode <= 1;
    // A shelf on its own still runs at 0 dB; the skip applies just to the modes that have a pass
    // filter behind it.
    bool shelf_runs = !has_pass || c.gain_db != 0.0f;
    Coefficients shelf_c = Reference(shelf, rate, c.frequency, c.slope, c.gain_db);
    // For modes 2 and 3 this result is unused, because has_pass replaces its factor by 1.
    Coefficients pass_c = Reference(c.mode == 0 ? 0 : 1, rate, c.frequency, c.slope, c.gain_db);
    for (double f : probes) {
      SCOPED_TRACE(testing::Message()
                   << "mode " << c.mode << " corner " << c.frequency << " slope " << c.slope
                   << " gain " << c.gain_db << " dB, probe " << f << " Hz");
      double w = kTwoPi * f / rate;
      // Sections in series multiply their magnitudes, so a stage that does not run contributes a
      // factor of 1.
      double expected =
          (shelf_runs ? Magnitude(shelf_c, w) : 1.0) * (has_pass ? Magnitude(pass_c, w) : 1.0);
      // A new effect for each probe keeps the previous sine's filter state out of the measurement.
      zk::audio_effects::Biquads effect(c.mode);
      std::vector<float> params = Block(static_cast<float>(rate), c.frequency, c.slope, c.gain_db);
      effect.init(params.data());
      effect.update(params.data());
      const float amplitude = 0.2f;  // stays clear of the output clamp
      // The tolerance is absolute up to a gain of 1 and relative above it: an expected gain of
      // 2.82 (9 dB) allows 5.6e-4.
      for (double gain : zk::test::SineGains(effect, f, rate, amplitude))
        EXPECT_NEAR(gain, expected, kResponseTolerance * std::max(1.0, expected));
    }
  }
}

TEST(Biquads, UpdateWritesTheSectionTypeIntoElementZero) {
  // {mode, type element afterwards, first section type, second section type}.
  const int cases[][4] = {{0, 0, 2, 0}, {1, 1, 3, 1}, {2, 2, 2, -1}, {3, 3, 3, -1}};
  for (const auto &c : cases) {
    zk::audio_effects::Biquads effect(c[0]);
    // 99 is no section type, so it shows both that init did not touch the element and that update
    // did.
    std::vector<float> params = Block(44100.0f, 1000.0f, 1.0f, 3.0f, 99.0f);
    effect.init(params.data());
    EXPECT_EQ(params[kType], 99.0f) << "init leaves the block alone";
    effect.update(params.data());
    EXPECT_EQ(params[kType], static_cast<float>(c[1])) << "mode " << c[0];
    EXPECT_EQ(effect.first().type(), c[2]) << "mode " << c[0];
    // -1 marks the modes with a single section, whose second section is not queried.
    if (c[3] >= 0) {
      EXPECT_EQ(effect.second().type(), c[3]) << "mode " << c[0];
    }
  }
}

// A zero-gain shelf reduces to an identity up to double rounding, which can
// leave a trace of a few 1e-16 where the input is exactly 0.
constexpr float kShelfIdentityTolerance = 1e-7f;

TEST(Biquads, LowShelfAtZeroGainPassesTheInputClamped) {
  for (float slope : {0.3f, 1.0f, 2.0f}) {
    // Mode 2 does not skip the shelf at 0 dB. With a = 1 the numerator and denominator
    // coefficients are equal, for instance b0 = a0 = 2 + k, so the section cancels itself at every
    // slope.
    zk::audio_effects::Biquads effect(2);
    std::vector<float> params = Block(48000.0f, 700.0f, slope, 0.0f);
    effect.update(params.data());
    std::vector<float> in = zk::test::Noise(3000, 1.8f);
    std::vector<float> out = zk::test::Process(effect, in, 512);
    int clamped = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      float expected = std::min(1.0f, std::max(-1.0f, in[i]));
      clamped += expected != in[i];
      ASSERT_NEAR(out[i], expected, kShelfIdentityTolerance) << "slope " << slope << " at " << i;
    }
    // Guards the input level: without enough samples beyond full scale the clamp would go
    // untested.
    EXPECT_GT(clamped, 100);
  }
}

TEST(Biquads, OutputIsClampedWhileTheRecursionKeepsTheUnclampedValue) {
  // A 12 dB high shelf drives a loud high tone well past full scale.
  zk::audio_effects::Biquads effect(3);
  std::vector<float> params = Block(48000.0f, 2000.0f, 1.0f, 12.0f);
  effect.update(params.data());
  std::vector<float> in = zk::test::QuadratureSine(2000, 6000.0, 48000.0, 0.6f, 0.45f);
  std::vector<float> out = zk::test::Process(effect, in, 256);

  // Using the effect's own coefficients leaves their design out of this test, so that exact
  // equality can be asked of the recursion.
  const zk::audio_effects::BiquadSection &s = effect.first();
  int clamped = 0, differs_from_clamped_state = 0;
  for (int ch = 0; ch < 2; ++ch) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;  // unclamped recursion
    double cy1 = 0, cy2 = 0;                // a recursion on the clamped output
    double cx1 = 0, cx2 = 0;
    for (size_t i = ch; i < in.size(); i += 2) {
      double x = in[i];
      // The order of the additions matters: another grouping rounds differently and would fail the
      // exact comparison below.
      double y = (((s.b1() * x1 + s.b2() * x2) + s.b0() * x) - s.a2() * y2) - s.a1() * y1;
      float expected = std::min(1.0f, std::max(-1.0f, static_cast<float>(y)));
      ASSERT_EQ(out[i], expected) << "float " << i;
      clamped += std::fabs(y) > 1.0;
      // The rival recursion, which feeds its clamped output back. It has to drift away from the
      // effect's output, or the test would prove nothing about the stored state.
      double cy = (((s.b1() * cx1 + s.b2() * cx2) + s.b0() * x) - s.a2() * cy2) - s.a1() * cy1;
      cy = std::min(1.0, std::max(-1.0, cy));
      differs_from_clamped_state += std::fabs(cy - out[i]) > 1e-3;
      // Older values move first; assigning x1 before x2 would lose a sample. y1 takes the
      // unclamped y.
      x2 = x1, x1 = x, y2 = y1, y1 = y;
      cx2 = cx1, cx1 = x, cy2 = cy1, cy1 = cy;
    }
  }
  EXPECT_GT(clamped, 200);
  EXPECT_GT(differs_from_clamped_state, 100) << "the case must tell the two recursions apart";
}

TEST(Biquads, ShelfStagesRewriteTheInputOnlyWhenTheShelfRuns) {
  std::vector<float> source = zk::test::Noise(800, 0.5f, 777);
  for (float gain_db : {0.0f, 0.005f, 6.0f, -6.0f}) {
    SCOPED_TRACE(testing::Message() << "gain " << gain_db << " dB");
    std::vector<float> params = Block(44100.0f, 1500.0f, 1.0f, gain_db);
    zk::audio_effects::Biquads combined(0);
    combined.update(params.data());
    // process may write to its input, so each run gets its own copy of source.
    std::vector<float> in = source, out(source.size());
    combined.process(in.data(), out.data(), static_cast<int32_t>(in.size()));

    // The same shelf alone, and a low-pass alone, as references.
    std::vector<float> shelf_params = Block(44100.0f, 1500.0f, 1.0f, gain_db);
    zk::audio_effects::Biquads shelf(2);
    shelf.update(shelf_params.data());
    std::vector<float> shelf_in = source, shelf_out(source.size());
    shelf.process(shelf_in.data(), shelf_out.data(), static_cast<int32_t>(source.size()));

    // Gains within 0.01 dB of zero count as no shelf, so 0.005 dB must leave the input as it was.
    bool bypassed = std::fabs(gain_db) <= 0.01f;
    // The combined mode leaves the shelf's result in the input buffer, where the pass filter then
    // reads it.
    EXPECT_EQ(in, bypassed ? source : shelf_out);
    EXPECT_NE(out, in);
  }
}

TEST(Biquads, SilentBeforeTheFirstUpdate) {
  for (uint32_t mode : {0u, 1u, 2u, 3u}) {
    zk::audio_effects::Biquads effect(mode);
    std::vector<float> params = Block(48000.0f, 1000.0f, 1.0f, 6.0f);
    effect.init(params.data());
    std::vector<float> in = zk::test::Noise(256, 0.9f);
    // Filling with 5 tells samples written as zero from samples that were not written.
    std::vector<float> out(in.size(), 5.0f);
    effect.process(in.data(), out.data(), static_cast<int32_t>(in.size()));
    for (float v : out) ASSERT_EQ(v, 0.0f) << "mode " << mode;
  }
}

}  // namespace
