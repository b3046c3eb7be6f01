/*
 * Checks the filter effect against a second design of the same eight types in double precision.
 * Reference turns type, frequency, Q, gain and stage count into normalised coefficients, and the
 * response test raises that one-stage response to the power of the stage count before comparing it
 * with measured sine gains. Designed instead reads back the coefficients the effect computed, for
 * clamping tests that need no signal. The remaining tests follow the signal path: an order out of
 * range, a growing stage count, and a cascade that must equal a plain loop sample for sample.
 */
#include "audio_effects/audio_effect_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "audio_effects/param_blocks.h"
#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"

namespace {

using zk::test::kTwoPi;
using namespace zk::audio_effects::filter_params;

// The order is zero-based: 0 runs one stage and 3 runs four.
std::vector<float> Block(float rate, float frequency, float q, float gain, float order) {
  return zk::test::ParamBlock(
      kCount, {{kRate, rate}, {kFrequency, frequency}, {kQ, q}, {kGain, gain}, {kOrder, order}});
}

// The effect's own stages keep the feedback terms negated, c1 = -a1 and c2 = -a2, so comparisons
// have to flip the sign.
struct Coefficients {
  double b0, b1, b2, a1, a2;  // normalised, denominator 1 + a1 z^-1 + a2 z^-2
};

// The designer's formulas in double precision, for the effect's type
// argument: the frequency cap, the Q and gain rules for several stages, and
// the band-pass by edges.
Coefficients Reference(int type, double r, double f, double q, double gain, int stages) {
  double cap = std::trunc(r * 0.5 + 512.0);
  // The cap lies above half the rate, so w0 can pass pi: at 48000 Hz a capped corner gives w0 =
  // 3.209 and a sine of -0.067, which makes alpha negative.
  double fc = std::max(std::min(f, cap), 1.0);
  double w0 = kTwoPi * fc / r, cs = std::cos(w0), sn = std::sin(w0);
  double qq = q <= 0 ? 0.0001 : q;
  // Scaling by type comes before the stage root. Type 4 with q 2 and four stages goes from 2 to 6
  // to 6^(1/4) = 1.565; taking the root first would give 3.57.
  if (type == 0) qq *= 2;
  if (type == 4) qq *= 3;
  double a = std::max(gain, 0.001);
  if (stages > 1) {
    // A Q of 1 or less is left as it is, because a root would raise it.
    if (qq > 1) qq = std::pow(qq, 1.0 / stages);
    // The root here is stages + 1: a gain of 0.3 over four stages becomes 0.3^(1/5) = 0.786 per
    // stage.
    a = std::pow(a, 1.0 / (stages + 1));
  }
  // alpha serves types 0 to 4 and beta only the two shelves. The denominator set up here holds for
  // types 0 to 3; later cases replace what differs.
  double alpha = sn / (2 * qq), beta = std::sqrt(a) / std::sqrt(qq) * sn;
  double b0, b1, b2, a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
  switch (type) {
    case 0:
      // The response at the centre is b0 / alpha = sqrt(qq + 1): a q of 1.5 is doubled to 3 and
      // peaks at 2.
      b0 = std::sqrt(qq + 1) * alpha, b1 = 0, b2 = -b0;
      break;
    case 1:
      b0 = b2 = (1 + cs) / 2, b1 = -(1 + cs);
      break;
    case 2:
      b0 = b2 = (1 - cs) / 2, b1 = 1 - cs;
      break;
    case 3:
      b0 = b2 = 1, b1 = -2 * cs;
      break;
    case 4:
      // The gain at the centre is a squared, so a gain of 3 in one stage peaks at 9.
      b0 = 1 + alpha * a, b1 = -2 * cs, b2 = 1 - alpha * a, a0 = 1 + alpha / a, a2 = 1 - alpha / a;
      break;
    case 5: {
      // Here q is the lower edge and f the upper one, both taken raw, past the cap and the Q rules
      // above; q must be above 0 for the logarithm. Edges of 500 and 2000 Hz give a centre of 1250
      // Hz and bw = log2(2.5) = 1.32, the octaves from lower edge to centre.
      double centre = (q + f) / 2, wc = kTwoPi * centre / r;
      double bw = std::log2(centre / q);
      double ap = std::sinh(std::log(2.0) / 2 * bw * wc / std::sin(wc)) * std::sin(wc);
      b0 = ap, b1 = 0, b2 = -ap, a0 = 1 + ap, a1 = -2 * std::cos(wc), a2 = 1 - ap;
      break;
    }
    case 6:
      // Low shelf: the gain at 0 Hz is a squared, 6.25 for a gain of 2.5, and at half the rate it
      // is 1. The default case mirrors this.
      b0 = a * ((a + 1) - (a - 1) * cs + beta), b1 = 2 * a * ((a - 1) - (a + 1) * cs);
      b2 = a * ((a + 1) - (a - 1) * cs - beta), a0 = (a + 1) + (a - 1) * cs + beta;
      a1 = -2 * ((a - 1) + (a + 1) * cs), a2 = (a + 1) + (a - 1) * cs - beta;
      break;
    default:
      b0 = a * ((a + 1) + (a - 1) * cs + beta), b1 = -2 * a * ((a - 1) + (a + 1) * cs);
      b2 = a * ((a + 1) + (a - 1) * cs - beta), a0 = (a + 1) - (a - 1) * cs + beta;
      a1 = 2 * ((a - 1) - (a + 1) * cs), a2 = (a + 1) - (a - 1) * cs - beta;
      break;
  }
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Measured steady-sine gain against |H|^stages: single-precision stages with
// float-rounded coefficients agree to a few parts in 10^4.
constexpr double kResponseTolerance = 1e-3;

struct ResponseCase {
  int type;
  float frequency, q, gain;
  int order;
};

TEST(AudioEffectFilter, FrequencyResponseOfEveryTypeMatchesItsDesign) {
  const double rate = 48000.0;
  const ResponseCase cases[] = {
      {2, 1000.0f, 0.7071f, 1.0f, 0}, {2, 2000.0f, 2.0f, 1.0f, 2}, {2, 20000.0f, 0.7071f, 1.0f, 0},
      {1, 500.0f, 0.7071f, 1.0f, 1},  {1, 3000.0f, 3.0f, 1.0f, 3}, {5, 2000.0f, 500.0f, 1.0f, 0},
      {5, 9000.0f, 3000.0f, 1.0f, 1}, {0, 1000.0f, 1.5f, 1.0f, 0}, {0, 3000.0f, 0.5f, 1.0f, 1},
      {3, 1000.0f, 2.0f, 1.0f, 0},    {4, 1000.0f, 1.0f, 3.0f, 0}, {4, 4000.0f, 2.0f, 0.3f, 3},
      {6, 300.0f, 0.7f, 2.5f, 0},     {6, 800.0f, 1.2f, 0.4f, 2},  {7, 5000.0f, 1.0f, 0.5f, 1},
      {7, 2500.0f, 0.6f, 4.0f, 0},
  };
  const double probes[] = {100.0, 500.0, 1000.0, 2500.0, 6000.0, 15000.0};
  for (const ResponseCase &c : cases) {
    int stages = c.order + 1;
    Coefficients ref = Reference(c.type, rate, c.frequency, c.q, c.gain, stages);
    for (double f : probes) {
      SCOPED_TRACE(testing::Message()
                   << "type " << c.type << " f " << c.frequency << " q " << c.q << " gain "
                   << c.gain << " order " << c.order << ", probe " << f << " Hz");
      double w = kTwoPi * f / rate;
      // Identical stages in series multiply their responses, hence the power.
      double expected =
          std::pow(std::abs(zk::test::Biquad(ref.b0, ref.b1, ref.b2, ref.a1, ref.a2, w)), stages);
      zk::audio_effects::AudioEffectFilter effect(c.type);
      std::vector<float> params =
          Block(static_cast<float>(rate), c.frequency, c.q, c.gain, static_cast<float>(c.order));
      effect.init(params.data());
      const float amplitude = 0.25f;
      for (double gain : zk::test::SineGains(effect, f, rate, amplitude))
        EXPECT_NEAR(gain, expected, kResponseTolerance * std::max(1.0, expected));
    }
  }
}

// The peaking filter at unit gain cancels to an identity: numerator and
// denominator coincide exactly. Running it in single precision leaves the
// recursion's rounding, which poles near the unit circle (low corners)
// amplify to a few 1e-4 of full scale.
constexpr float kIdentityTolerance = 5e-4f;

// A gain of 1 stays 1 under any root, so alpha * a equals alpha / a and b0 equals a0 whatever the
// order.
TEST(AudioEffectFilter, PeakingAtUnitGainIsAnIdentity) {
  for (int order = 0; order < 4; ++order) {
    for (float frequency : {60.0f, 1000.0f, 12000.0f}) {
      SCOPED_TRACE(testing::Message() << "order " << order << " f " << frequency);
      zk::audio_effects::AudioEffectFilter effect(4);
      std::vector<float> params = Block(44100.0f, frequency, 1.3f, 1.0f, static_cast<float>(order));
      effect.init(params.data());
      std::vector<float> in = zk::test::Noise(4000, 0.9f);
      std::vector<float> out = zk::test::Process(effect, in, 512);
      const zk::audio_effects::FilterStage &stage = effect.stage(0, 0);
      EXPECT_EQ(stage.b0, 1.0f);
      EXPECT_EQ(stage.b1, -stage.c1);
      EXPECT_EQ(stage.b2, -stage.c2);
      for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i], kIdentityTolerance) << "at " << i;
    }
  }
}

// Designs the effect's stages with `params` by running one empty block.
zk::audio_effects::FilterStage Designed(int type, float rate, float frequency, float q,
                                        float gain) {
  zk::audio_effects::AudioEffectFilter effect(type);
  std::vector<float> params = Block(rate, frequency, q, gain, 0.0f);
  effect.init(params.data());
  float sample[2] = {0.0f, 0.0f};
  effect.process(sample, sample + 0, 0);
  return effect.stage(1, 3);  // every stage, of both channels, is designed
}

// The comparison is exact, and a NaN coefficient equals nothing, so a true result also rules out
// NaN.
bool SameCoefficients(const zk::audio_effects::FilterStage &a,
                      const zk::audio_effects::FilterStage &b) {
  return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.c1 == b.c1 && a.c2 == b.c2;
}

TEST(AudioEffectFilter, FrequencyIsCappedAbove512HzPastHalfTheRate) {
  // 48000 Hz: cap at 24512 Hz. 44100 Hz: trunc(22050 + 512) = 22562 Hz.
  EXPECT_TRUE(
      SameCoefficients(Designed(2, 48000, 30000, 0.7f, 1), Designed(2, 48000, 24512, 0.7f, 1)));
  EXPECT_TRUE(
      SameCoefficients(Designed(2, 48000, 1e9f, 0.7f, 1), Designed(2, 48000, 24512, 0.7f, 1)));
  // Both values lie above half the rate but only one is at the cap; a clamp at 24000 Hz would make
  // them equal and fail here.
  EXPECT_FALSE(
      SameCoefficients(Designed(2, 48000, 24400, 0.7f, 1), Designed(2, 48000, 24512, 0.7f, 1)));
  EXPECT_TRUE(SameCoefficients(Designed(1, 44100, 23000, 2, 1), Designed(1, 44100, 22562, 2, 1)));
  // And floored at 1 Hz.
  EXPECT_TRUE(SameCoefficients(Designed(2, 48000, -50, 0.7f, 1), Designed(2, 48000, 1, 0.7f, 1)));
}

// Coefficients are rounded to float twice (raw values and quotients).
constexpr double kCoefficientTolerance = 1e-6;

TEST(AudioEffectFilter, QAtOrBelowZeroIsDesignedAsOneTenThousandth) {
  for (int type : {0, 2, 4, 6}) {
    zk::audio_effects::FilterStage zero = Designed(type, 48000, 1000, 0.0f, 2.0f);
    EXPECT_TRUE(SameCoefficients(zero, Designed(type, 48000, 1000, -3.0f, 2.0f))) << type;
    Coefficients ref = Reference(type, 48000, 1000, 0.0001, 2.0, 1);
    EXPECT_NEAR(zero.b0, ref.b0, kCoefficientTolerance * std::max(1.0, std::fabs(ref.b0))) << type;
    EXPECT_NEAR(zero.b1, ref.b1, kCoefficientTolerance * std::max(1.0, std::fabs(ref.b1))) << type;
    // The doubled tolerance allows for the size of a1, which can approach 2 in a stable
    // second-order filter.
    EXPECT_NEAR(zero.c1, -ref.a1, kCoefficientTolerance * 2) << type;
    EXPECT_NEAR(zero.c2, -ref.a2, kCoefficientTolerance * 2) << type;
  }
}

TEST(AudioEffectFilter, OrderOutsideZeroToThreeLeavesTheOutputAlone) {
  // Converting 1e12 or NaN to a 32-bit integer has no defined result in C++, so the range has to
  // be decided on the float. NaN also fails every ordered comparison.
  const float orders[] = {4.0f, -1.0f, 1e12f, std::numeric_limits<float>::quiet_NaN()};
  for (float order : orders) {
    zk::audio_effects::AudioEffectFilter effect(2);
    std::vector<float> params = Block(48000.0f, 1000.0f, 0.7f, 1.0f, order);
    effect.init(params.data());
    std::vector<float> in = zk::test::Noise(128, 0.5f);
    std::vector<float> out(in.size(), 7.0f);
    effect.process(in.data(), out.data(), static_cast<int32_t>(in.size()));
    for (float v : out) ASSERT_EQ(v, 7.0f) << "order " << order;
  }
}

TEST(AudioEffectFilter, StagesBeyondTheCountKeepTheirStateUntilTheCountGrows) {
  // Growing from one to two stages resumes stage 1 from the zero state it had
  // since init: the same as a fresh two-stage filter fed the first stage's
  // output from then on. Checked by comparing against a filter that ran two
  // stages all along over silence followed by the signal.
  zk::audio_effects::AudioEffectFilter grown(2), fresh(2);
  std::vector<float> one = Block(48000.0f, 3000.0f, 0.9f, 1.0f, 0.0f);
  std::vector<float> two = Block(48000.0f, 3000.0f, 0.9f, 1.0f, 1.0f);
  grown.init(one.data());
  fresh.init(two.data());
  std::vector<float> silence(512, 0.0f);
  // Silence through zeroed stages leaves their histories at zero, so both filters meet the signal
  // in the same state although one has run a single stage and the other two.
  zk::test::Process(grown, silence, 512);
  zk::test::Process(fresh, silence, 512);
  grown.update(two.data());
  std::vector<float> signal = zk::test::Noise(512, 0.5f);
  EXPECT_EQ(zk::test::Process(grown, signal, 512), zk::test::Process(fresh, signal, 512));
}

}  // namespace

namespace {

TEST(AudioEffectFilter, CascadeMatchesAPlainStageByStageLoop) {
  for (int order = 0; order < 4; ++order) {
    zk::audio_effects::AudioEffectFilter effect(6);
    std::vector<float> params = Block(44100.0f, 900.0f, 1.7f, 2.0f, static_cast<float>(order));
    effect.init(params.data());
    std::vector<float> in = zk::test::Noise(1500, 0.7f);
    // The effect gets the signal in blocks while the loop below runs straight through, so equality
    // also needs the histories to carry over from one block to the next.
    std::vector<float> out = zk::test::Process(effect, in, 700);
    // One stage's coefficients stand for all stages and both channels, which share a single
    // design.
    const zk::audio_effects::FilterStage &c = effect.stage(0, 0);
    for (int ch = 0; ch < 2; ++ch) {
      float state[4][4] = {};  // per stage: x1, x2, y1, y2
      for (size_t i = ch; i < in.size(); i += 2) {
        float y = in[i];
        for (int s = 0; s <= order; ++s) {
          float *h = state[s];
          float x = y;
          // The order of the additions is part of the expected result: float sums depend on it and
          // the check below is for equality, so regrouping terms here or in the effect can break
          // the test.
          y = (((c.b1 * h[0] + c.b0 * x) + c.b2 * h[1]) + c.c1 * h[2]) + c.c2 * h[3];
          // Older samples move first; writing h[0] before h[1] would lose the previous input.
          h[1] = h[0], h[0] = x, h[3] = h[2], h[2] = y;
        }
        ASSERT_EQ(out[i], y) << "order " << order << " float " << i;
      }
    }
  }
}

}  // namespace
