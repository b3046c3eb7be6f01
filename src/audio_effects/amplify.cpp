#include "audio_effects/amplify.h"

#include "audio_effects/dsp_common.h"

namespace zk::audio_effects {

void AudioEffectAmplify::update(float *params) {
  rate_ = params[0];
  gain_db_ = params[1];
}

void AudioEffectAmplify::init(float *params) {
  update(params);
  previous_db_ = gain_db_;  // no ramp on the first block
}

void AudioEffectAmplify::process(float *in, float *out, int32_t count) {
  const int32_t frames = count / 2;
  if (frames > 0) {
    const float start = static_cast<float>(DbToGain(previous_db_));
    const double target = DbToGain(gain_db_);
    const float step = static_cast<float>((target - start) / frames);
    float g = start;
    for (int32_t i = 0; i < frames; ++i) {
      out[2 * i] = g * in[2 * i];
      out[2 * i + 1] = g * in[2 * i + 1];
      g += step;
    }
  }
  previous_db_ = gain_db_;
}

}  // namespace zk::audio_effects
