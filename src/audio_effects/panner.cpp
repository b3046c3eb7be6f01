/*
 * Scales each side of interleaved stereo by its pan gain and adds the share one side loses to the
 * other.
 */
#include "audio_effects/panner.h"

#include "audio_effects/dsp_common.h"

namespace zk::audio_effects {

void AudioEffectPanner::process(float *in, float *out, int32_t count) {
  const PanGains pan = PanLaw(params_[panner_params::kPan]);
  const float gain_l = static_cast<float>(pan.left);
  const float gain_r = static_cast<float>(pan.right);
  // At gain_r 0.25, the left output takes 0.75 of the right input.
  const double cross_l = 1.0 - gain_r;  // share of the right input fed left
  const double cross_r = 1.0 - gain_l;
  const int32_t frames = count / 2;
  for (int32_t i = 0; i < frames; ++i) {
    // Both inputs are read before either output is written, so in and out may be the same array.
    const float in_l = in[2 * i];
    const float in_r = in[2 * i + 1];
    out[2 * i] = static_cast<float>(static_cast<double>(gain_l * in_l) + in_r * cross_l);
    out[2 * i + 1] = static_cast<float>(static_cast<double>(gain_r * in_r) + in_l * cross_r);
  }
}

}  // namespace zk::audio_effects
