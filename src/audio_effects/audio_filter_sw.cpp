#include "audio_effects/audio_filter_sw.h"

#include <algorithm>
#include <cmath>

#include "audio_effects/cookbook.h"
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

  CookbookSection c;
  switch (type) {
    case kBandPass: {
      const double k = std::sqrt(qq + 1.0) * alpha;
      c = {k, 0.0, -k, 1.0 + alpha, -2.0 * cs, 1.0 - alpha};
      break;
    }
    case kHighPass:
      c = CookbookHighPass(cs, alpha);
      break;
    case kLowPass:
      c = CookbookLowPass(cs, alpha);
      break;
    case kNotch:
      c = {1.0, -2.0 * cs, 1.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha};
      break;
    case kPeaking:
      c = {1.0 + alpha * a, -2.0 * cs, 1.0 - alpha * a,
           1.0 + alpha / a, -2.0 * cs, 1.0 - alpha / a};
      break;
    case kBandPassEdges: {
      // The q element is one band edge and the frequency element the other,
      // both raw: no cap and no Q rules.
      const double fc = static_cast<double>(q + frequency) / 2.0;
      const double wc = 2.0 * kPi * fc / r;
      const double swc = std::sin(wc);
      const double bw = (std::log(fc) - std::log(static_cast<double>(q))) / std::log(2.0);
      const double edges = std::sinh(std::log(2.0) / 2.0 * bw * wc / swc) * swc;
      c = {edges, 0.0, -edges, 1.0 + edges, -2.0 * std::cos(wc), 1.0 - edges};
      break;
    }
    case kLowShelf:
      c = CookbookLowShelf(a, cs, beta);
      break;
    case kHighShelf:
      c = CookbookHighShelf(a, cs, beta);
      break;
    default:
      // Not a filter type: the stage outputs silence.
      stage->b0 = stage->b1 = stage->b2 = stage->c1 = stage->c2 = 0.0f;
      return;
  }

  // Each raw coefficient is rounded to float before the normalisation.
  const double fb0 = static_cast<float>(c.b0), fb1 = static_cast<float>(c.b1),
               fb2 = static_cast<float>(c.b2), fa0 = static_cast<float>(c.a0),
               fa1 = static_cast<float>(c.a1), fa2 = static_cast<float>(c.a2);
  stage->b0 = static_cast<float>(fb0 / fa0);
  stage->b1 = static_cast<float>(fb1 / fa0);
  stage->b2 = static_cast<float>(fb2 / fa0);
  stage->c1 = static_cast<float>(fa1 / -fa0);
  stage->c2 = static_cast<float>(fa2 / -fa0);
}

}  // namespace zk::audio_effects
