/*
 * Scales stereo frames by a gain interpolated in linear amplitude, not in decibels. previous_db_
 * carries the end point of one block over as the start of the next.
 */
#include "audio_effects/amplify.h"

#include "audio_effects/dsp_common.h"

namespace zk::audio_effects {

using amplify_params::kGain;

void AudioEffectAmplify::init(float *params) {
  update(params);
  previous_db_ = params_[kGain];  // no ramp on the first block
}

void AudioEffectAmplify::process(float *in, float *out, int32_t count) {
  const int32_t frames = count / 2;
  if (frames > 0) {
    const float start = static_cast<float>(DbToGain(previous_db_));
    const double target = DbToGain(params_[kGain]);
    // From 0 dB to -20 dB over 4 frames the step is (0.1 - 1) / 4 = -0.225, so the frames get 1,
    // 0.775, 0.55 and 0.325.
    const float step = static_cast<float>((target - start) / frames);
    float g = start;
    for (int32_t i = 0; i < frames; ++i) {
      out[2 * i] = g * in[2 * i];
      out[2 * i + 1] = g * in[2 * i + 1];
      g += step;
    }
  }
  previous_db_ = params_[kGain];
}

}  // namespace zk::audio_effects
