#include "audio_effects/audio_effect_eq.h"

#include "audio_effects/dsp_common.h"

namespace zk::audio_effects {

void AudioEffectEQ::init(float *params) {
  sample_rate_ = params[0];
  bands_.setSampleRate(params[0]);
  bands_.setBands(EqualizerBands::CentresForMode(mode_));
  const size_t n = bands_.bands().size();
  db_gains_.assign(n, 0.0f);
  linear_gains_.assign(n, 0.0f);
  for (std::vector<BandState> &states : states_) {
    states.assign(n, BandState());
    for (size_t b = 0; b < n; ++b) {
      states[b].alpha = bands_.bands()[b].alpha;
      states[b].beta = bands_.bands()[b].beta;
      states[b].gamma = bands_.bands()[b].gamma;
    }
  }
  update(params);
}

void AudioEffectEQ::update(float *params) {
  sample_rate_ = params[0];
  for (size_t b = 0; b < db_gains_.size(); ++b) db_gains_[b] = params[1 + b];
}

void AudioEffectEQ::process(float *in, float *out, int32_t count) {
  const size_t n = db_gains_.size();
  for (size_t b = 0; b < n; ++b) linear_gains_[b] = static_cast<float>(DbToGain(db_gains_[b]));

  const int32_t frames = count / 2;
  BandState *left = states_[0].data();
  BandState *right = states_[1].data();
  const float *gains = linear_gains_.data();
  for (int32_t i = 0; i < frames; ++i) {
    const float x_left = in[2 * i];
    const float x_right = in[2 * i + 1];
    float sum_left = 0.0f;
    float sum_right = 0.0f;
    for (size_t b = 0; b < n; ++b) {
      BandState &l = left[b];
      const float yl = (l.alpha * (x_left - l.x2) + l.gamma * l.y1) - l.beta * l.y2;
      l.x2 = l.x1;
      l.x1 = x_left;
      l.y2 = l.y1;
      l.y1 = yl;
      sum_left += yl * gains[b];

      BandState &r = right[b];
      const float yr = (r.alpha * (x_right - r.x2) + r.gamma * r.y1) - r.beta * r.y2;
      r.x2 = r.x1;
      r.x1 = x_right;
      r.y2 = r.y1;
      r.y1 = yr;
      sum_right += yr * gains[b];
    }
    out[2 * i] = sum_left;
    out[2 * i + 1] = sum_right;
  }
}

}  // namespace zk::audio_effects
