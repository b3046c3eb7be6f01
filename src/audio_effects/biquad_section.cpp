/*
 * Turns a parameter block into normalised second-order coefficients and runs samples through them.
 * design sets the coefficients both channels share, while filter handles one channel per call with
 * that channel's own history, so a stereo block takes two calls. Because design leaves the history
 * alone, a section can be redesigned between blocks while its sound carries on.
 */
#include "audio_effects/biquad_section.h"

#include <cmath>

#include "audio_effects/cookbook.h"
#include "audio_effects/dsp_common.h"
#include "audio_effects/param_blocks.h"

namespace zk::audio_effects {
namespace {

// Truncation toward zero of a type element; values that are not a small
// integer select no known type.
int32_t TypeFromElement(float value) {
  // The range test comes before the cast because converting an out-of-range float to an integer is
  // undefined; NaN fails both comparisons and gives -1. Truncation means -0.5 selects type 0.
  return value > -8.0f && value < 8.0f ? static_cast<int32_t>(value) : -1;
}

}  // namespace

void BiquadSection::design(const float *params) {
  using namespace biquads_params;
  type_ = TypeFromElement(params[kType]);
  const double rate = SafeRate(static_cast<double>(params[kRate]));
  frequency_ = params[kFrequency];
  slope_ = params[kSlope];
  gain_ = params[kGain];

  // This is the square root of the amplitude gain: 12 dB gives about 2, for a gain of about 4.
  const double a = std::pow(2.0, gain_ / 40.0 * 3.321928094887362);  // 10^(g/40)
  const double w0 = 2.0 * kPi * frequency_ / rate;
  const double cs = std::cos(w0);
  const double sn = std::sin(w0);
  // At slope 1 the gain term vanishes and alpha is sn / sqrt(2). At other slopes the gain shapes
  // alpha for the low-pass and high-pass as well.
  const double alpha = sn / 2.0 * std::sqrt((a + 1.0 / a) * (1.0 / slope_ - 1.0) + 2.0);
  const double two_sqrt_a_alpha = 2.0 * std::sqrt(a) * alpha;

  CookbookSection c;
  switch (type_) {
    case kLowPass:
      c = CookbookLowPass(cs, alpha);
      break;
    case kHighPass:
      c = CookbookHighPass(cs, alpha);
      break;
    case kLowShelf:
      c = CookbookLowShelf(a, cs, two_sqrt_a_alpha);
      break;
    case kHighShelf:
      c = CookbookHighShelf(a, cs, two_sqrt_a_alpha);
      break;
    default:
      // Not a section type: the section outputs silence.
      b0_ = b1_ = b2_ = a1_ = a2_ = 0.0;
      return;
  }
  b0_ = c.b0 / c.a0;
  b1_ = c.b1 / c.a0;
  b2_ = c.b2 / c.a0;
  a1_ = c.a1 / c.a0;
  a2_ = c.a2 / c.a0;
}

void BiquadSection::filter(const float *in, float *out, int32_t count, int channel) {
  double *s = state_[channel];
  // The history is worked on in locals and stored after the loop, so the next block continues
  // where this one ended.
  double x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];
  for (int32_t i = channel; i < count; i += 2) {
    const double x = in[i];
    const double y = (((b1_ * x1 + b2_ * x2) + b0_ * x) - a2_ * y2) - a1_ * y1;
    float clamped = static_cast<float>(y);
    if (clamped < -1.0f) {
      clamped = -1.0f;
    } else if (clamped > 1.0f) {
      clamped = 1.0f;
    }
    out[i] = clamped;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
  }
  s[0] = x1;
  s[1] = x2;
  s[2] = y1;
  s[3] = y2;
}

}  // namespace zk::audio_effects
