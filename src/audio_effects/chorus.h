// Chorus (effect 19): the dry signal plus up to four voices, each a copy of
// the input delayed by a sine-swept amount, low-passed, level-set and panned.
//
// Parameter block: chorus_params (param_blocks.h). The dry and wet gains are
// linear; a voice's delay and depth are in ms and its level in dB, a cut-off
// of 0 mutes the voice and one of 16000 Hz or more switches its low-pass off.
#pragma once

#include <cstdint>
#include <vector>

#include "audio_effects/audio_filter.h"
#include "audio_effects/param_blocks.h"

namespace zk::audio_effects {

// The sweep's sine for each of the 65536 phase fractions f / 65536: sinf of
// 2 pi times the fraction, the fraction formed in single precision and the
// product in double, rounded to float. Built on first use.
const float *ChorusSweepSine();

class AudioEffectChorus : public AudioFilter {
 public:
  // Frames processed with one conversion of the parameters.
  static constexpr int32_t kChunkFrames = 256;
  // The ring holds at least this many seconds of input.
  static constexpr float kRingSeconds = 0.24f;

  void init(float *params) override;
  // Keeps the block; the voice count is clamped to 0 to 4.
  void update(float *params) override;
  void process(float *in, float *out, int32_t count) override;

  uint32_t ring_frames() const { return mask_ + 1; }
  int32_t voice_count() const { return voice_count_; }
  int64_t voice_phase(int voice) const { return phases_[voice]; }

 private:
  void ProcessChunk(const float *in, float *out, int32_t frames);

  std::vector<float> ring_;      // stereo frames, interleaved
  const float *sine_ = nullptr;  // the sweep's sine for each phase fraction
  uint32_t write_ = 0;
  uint32_t mask_ = 0;
  float states_[chorus_params::kMaxVoices][2] = {};
  int64_t phases_[chorus_params::kMaxVoices] = {};
  int32_t voice_count_ = 0;
  KeptBlock<chorus_params::kCount> params_;
};

}  // namespace zk::audio_effects
