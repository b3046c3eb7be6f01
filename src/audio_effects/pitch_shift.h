// Raw pitch shifter (effect 4): one phase vocoder with 1024-sample frames and
// oversampling 32 that walks all floats of a block as one signal, so the
// interleaved channels are not separated. The queue latency is 992 samples;
// the output lags the input by one frame, 1024 samples.
//
// Parameter block: pitch_shift_params (param_blocks.h). The sample rate is
// truncated to an integer; negative pitch factors act as 0.
#pragma once

#include <cstdint>

#include "audio_effects/audio_filter.h"
#include "audio_effects/phase_vocoder.h"

namespace zk::audio_effects {

class PitchShift : public AudioFilter {
 public:
  static constexpr int32_t kCapacity = 2048;
  static constexpr int32_t kFrameSize = 1024;
  static constexpr int32_t kOversampling = 32;
  static constexpr int32_t kLatency = kFrameSize - kFrameSize / kOversampling;

  PitchShift() : vocoder_(kCapacity) {}

  void init(float *params) override;
  void update(float *params) override;
  void process(float *in, float *out, int32_t count) override;
  // One frame of the interleaved sequence, 1024 samples: 512 stereo frames.
  int32_t latency() const override { return kFrameSize / 2; }

 private:
  PhaseVocoder vocoder_;
  int32_t rate_ = 1;
  float pitch_ = 1.0f;
};

}  // namespace zk::audio_effects
