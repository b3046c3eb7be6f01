/*
 * Splits both channels into parallel bands and mixes them back by gain. init sizes the per-band
 * arrays and gives the two channels separate copies of the coefficients, update stores decibel
 * values, and process turns these into linear factors ahead of its sample loop. init has to run
 * first, since the other two take their band count from db_gains_.
 */
#include "audio_effects/audio_effect_eq.h"

#include "audio_effects/dsp_common.h"
#include "audio_effects/param_blocks.h"

namespace zk::audio_effects {

void AudioEffectEQ::init(float *params) {
  bands_.setSampleRate(params[eq_params::kRate]);
  bands_.setBands(EqualizerBands::CentresForMode(mode_));
  const size_t n = bands_.bands().size();
  db_gains_.assign(n, 0.0f);
  linear_gains_.assign(n, 0.0f);
  for (std::vector<BandState> &states : states_) {
    // Fresh states also zero the filter history, so the first block starts from silence.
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
  for (size_t b = 0; b < db_gains_.size(); ++b)
    db_gains_[b] = params[eq_params::Band(static_cast<int32_t>(b))];
}

void AudioEffectEQ::process(float *in, float *out, int32_t count) {
  const size_t n = db_gains_.size();
  // Converted once per block: a new gain applies from the block's first frame as a step, without a
  // ramp.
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
      sum_left += left[b].run(x_left) * gains[b];
      sum_right += right[b].run(x_right) * gains[b];
    }
    out[2 * i] = sum_left;
    out[2 * i + 1] = sum_right;
  }
}

}  // namespace zk::audio_effects
