// Pitch shifter per channel (effect 20): one phase vocoder for each channel
// with a selectable frame size and oversampling factor. Each vocoder's queue
// starts N - N / O samples in; the output lags the input by N frames.
//
// Parameter block: pitch_shift_vocoder_params (param_blocks.h). Negative
// pitch factors act as 0; kSize is truncated and kept in 0 to 4 (N = 256,
// 512, 1024, 2048, 4096), kOversampling truncated and kept in [1, N].
#pragma once

#include <cstdint>

#include "audio_effects/audio_filter.h"
#include "audio_effects/phase_vocoder.h"

namespace zk::audio_effects {

class AudioEffectPitchShift : public AudioFilter {
 public:
  static constexpr int32_t kCapacity = 8192;
  static constexpr int32_t kFrameSizes[5] = {256, 512, 1024, 2048, 4096};

  AudioEffectPitchShift() : left_(kCapacity), right_(kCapacity) {}

  void init(float *params) override;
  void update(float *params) override;
  void process(float *in, float *out, int32_t count) override;

  int32_t frame_size() const { return frame_size_; }
  int32_t oversampling() const { return oversampling_; }
  // Where each vocoder's queue starts: N - N / O.
  int32_t queue_latency() const { return frame_size_ - frame_size_ / oversampling_; }
  // The output lags the input by one frame, N frames, whatever the
  // oversampling.
  int32_t latency() const override { return frame_size_; }

 private:
  int32_t frame_size_ = 1024;
  PhaseVocoder left_;
  PhaseVocoder right_;
  float rate_ = 1.0f;
  float pitch_ = 1.0f;
  int32_t oversampling_ = 4;
  int32_t size_index_ = 2;
};

}  // namespace zk::audio_effects
