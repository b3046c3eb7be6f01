/*
 * Runs a block through one phase vocoder as a single sequence, with the rate and pitch that update
 * last kept.
 */
#include "audio_effects/pitch_shift.h"

#include "audio_effects/int_convert.h"
#include "audio_effects/param_blocks.h"

namespace zk::audio_effects {

void PitchShift::update(float *params) {
  using namespace pitch_shift_params;
  const int32_t rate = TruncToInt32(params[kRate]);
  rate_ = rate > 0 ? rate : 1;  // the bin width divides by the rate
  // Phrased so that a NaN factor also ends up as 0.
  pitch_ = params[kFactor] > 0.0f ? params[kFactor] : 0.0f;
}

void PitchShift::init(float *params) {
  update(params);
  vocoder_.Reset();
  // Reset leaves position 0; 1024 - 1024 / 32 = 992 marks an empty queue.
  vocoder_.set_position(kLatency);
}

void PitchShift::process(float *in, float *out, int32_t count) {
  if (count <= 0) return;
  vocoder_.Run(pitch_, count, kFrameSize, kOversampling, static_cast<float>(rate_), in, out, 1);
}

}  // namespace zk::audio_effects
