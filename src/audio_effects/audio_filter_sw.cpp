#include "audio_effects/audio_filter_sw.h"

#include <algorithm>
#include <cmath>

#include "audio_effects/dsp_common.h"

namespace zk::audio_effects {

void AudioFilterSW::designStage(FilterStage *stage) const {
  const double r = SafeRate(static_cast<double>(sample_rate));

  // The corner is capped 512 Hz above half the sample rate (computed in
  // single precision), and kept at 1 Hz or more.
  const float cap = std::trunc(static_cast<float>(r) * 0.5f + 512.0f);
  double f = std::min(static_cast<double>(frequency), static_cast<double>(cap));
  f = std::max(f, 1.0);
  const double w0 = 2.0 * kPi * f / r;
  const double cs = std::cos(w0);
  const double sn = std::sin(w0);

  double qq = q;
  if (qq <= 0.0) qq = 0.0001;
  if (type == kBandPass) qq *= 2.0;
  if (type == kPeaking) qq *= 3.0;

  double a = std::max(static_cast<double>(gain), 0.001);

  // Several identical stages share the overall Q and gain.
  if (stages > 1) {
    if (qq > 1.0) qq = std::pow(qq, 1.0 / stages);
    a = std::pow(a, 1.0 / (stages + 1));
  }

  const double alpha = sn / (2.0 * qq);
  const double beta = std::sqrt(a) / std::sqrt(qq) * sn;

  double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 1.0 + alpha, a1 = -2.0 * cs, a2 = 1.0 - alpha;
  switch (type) {
    case kBandPass: {
      const double k = std::sqrt(qq + 1.0) * alpha;
      b0 = k;
      b1 = 0.0;
      b2 = -k;
      break;
    }
    case kHighPass:
      b0 = (1.0 + cs) / 2.0;
      b1 = -(1.0 + cs);
      b2 = (1.0 + cs) / 2.0;
      break;
    case kLowPass:
      b0 = (1.0 - cs) / 2.0;
      b1 = 1.0 - cs;
      b2 = (1.0 - cs) / 2.0;
      break;
    case kNotch:
      b0 = 1.0;
      b1 = -2.0 * cs;
      b2 = 1.0;
      break;
    case kPeaking:
      b0 = 1.0 + alpha * a;
      b1 = -2.0 * cs;
      b2 = 1.0 - alpha * a;
      a0 = 1.0 + alpha / a;
      a2 = 1.0 - alpha / a;
      break;
    case kBandPassEdges: {
      // The q element is one band edge and the frequency element the other,
      // both raw: no cap and no Q rules.
      const double fc = static_cast<double>(q + frequency) / 2.0;
      const double wc = 2.0 * kPi * fc / r;
      const double swc = std::sin(wc);
      const double bw = (std::log(fc) - std::log(static_cast<double>(q))) / std::log(2.0);
      const double alpha_edges = std::sinh(std::log(2.0) / 2.0 * bw * wc / swc) * swc;
      b0 = alpha_edges;
      b1 = 0.0;
      b2 = -alpha_edges;
      a0 = 1.0 + alpha_edges;
      a1 = -2.0 * std::cos(wc);
      a2 = 1.0 - alpha_edges;
      break;
    }
    case kLowShelf:
      b0 = a * ((a + 1.0) - (a - 1.0) * cs + beta);
      b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cs);
      b2 = a * ((a + 1.0) - (a - 1.0) * cs - beta);
      a0 = (a + 1.0) + (a - 1.0) * cs + beta;
      a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cs);
      a2 = (a + 1.0) + (a - 1.0) * cs - beta;
      break;
    case kHighShelf:
      b0 = a * ((a + 1.0) + (a - 1.0) * cs + beta);
      b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cs);
      b2 = a * ((a + 1.0) + (a - 1.0) * cs - beta);
      a0 = (a + 1.0) - (a - 1.0) * cs + beta;
      a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cs);
      a2 = (a + 1.0) - (a - 1.0) * cs - beta;
      break;
    default:
      // Not a filter type: the stage outputs silence.
      stage->b0 = stage->b1 = stage->b2 = stage->c1 = stage->c2 = 0.0f;
      return;
  }

  // Each raw coefficient is rounded to float before the normalisation.
  const double fb0 = static_cast<float>(b0), fb1 = static_cast<float>(b1),
               fb2 = static_cast<float>(b2), fa0 = static_cast<float>(a0),
               fa1 = static_cast<float>(a1), fa2 = static_cast<float>(a2);
  stage->b0 = static_cast<float>(fb0 / fa0);
  stage->b1 = static_cast<float>(fb1 / fa0);
  stage->b2 = static_cast<float>(fb2 / fa0);
  stage->c1 = static_cast<float>(fa1 / -fa0);
  stage->c2 = static_cast<float>(fa2 / -fa0);
}

}  // namespace zk::audio_effects
