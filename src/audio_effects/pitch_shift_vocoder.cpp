/*
 * Shifts the two channels of an interleaved block in separate vocoders, which share the settings
 * that update derives.
 */
#include "audio_effects/pitch_shift_vocoder.h"

#include <algorithm>

#include "audio_effects/dsp_common.h"
#include "audio_effects/int_convert.h"
#include "audio_effects/param_blocks.h"

namespace zk::audio_effects {

void AudioEffectPitchShift::update(float *params) {
  using namespace pitch_shift_vocoder_params;
  rate_ = SafeRate(params[kRate]);
  pitch_ = params[kFactor] > 0.0f ? params[kFactor] : 0.0f;
  size_index_ = std::clamp(TruncToInt32(params[kSize]), 0, 4);
  frame_size_ = kFrameSizes[size_index_];
  // Must follow the frame size, its upper bound: size index 0 with an oversampling of 1000 gives O
  // = N = 256, a hop of one sample.
  oversampling_ = std::clamp(TruncToInt32(params[kOversampling]), 1, frame_size_);
}

void AudioEffectPitchShift::init(float *params) { update(params); }

void AudioEffectPitchShift::process(float *in, float *out, int32_t count) {
  const int32_t frames = count / 2;
  if (frames <= 0) return;
  left_.Run(pitch_, frames, frame_size_, oversampling_, rate_, in, out, 2);
  // Stride 2 from offset 1 visits the right samples; an odd last float is left out.
  right_.Run(pitch_, frames, frame_size_, oversampling_, rate_, in + 1, out + 1, 2);
}

}  // namespace zk::audio_effects
