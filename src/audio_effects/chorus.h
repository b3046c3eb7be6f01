// Chorus (effect 19): the dry signal plus up to four voices, each a copy of
// the input delayed by a sine-swept amount, low-passed, level-set and panned.
#pragma once

#include <cstdint>
#include <vector>

#include "audio_effects/audio_filter.h"

namespace zk::audio_effects {

// The sweep's sine for each of the 65536 phase fractions f / 65536: sinf of
// 2 pi times the fraction, the fraction formed in single precision and the
// product in double, rounded to float. Built on first use.
const float *ChorusSweepSine();

class AudioEffectChorus : public AudioFilter {
 public:
  static constexpr int kMaxVoices = 4;
  static constexpr int kParamCount = 28;
  // Frames processed with one conversion of the parameters.
  static constexpr int32_t kChunkFrames = 256;
  // The ring holds at least this many seconds of input.
  static constexpr float kRingSeconds = 0.24f;

  // Block: 0 sample rate; 1 voice count minus one; 2 dry gain (linear); 3 wet
  // gain (linear); then per voice: delay (ms), rate (Hz), depth (ms), level
  // (dB), cut-off (Hz), pan [-1, 1].
  void init(float *params) override;
  void update(float *params) override;
  void process(float *in, float *out, int32_t count) override;

  uint32_t ring_frames() const { return mask_ + 1; }
  int32_t voice_count() const { return voice_count_; }
  int64_t voice_phase(int voice) const { return phases_[voice]; }

 private:
  struct Voice {
    float delay_ms;
    float rate_hz;
    float depth_ms;
    float level_db;
    float cutoff_hz;
    float pan;
  };

  void ProcessChunk(const float *in, float *out, int32_t frames);

  std::vector<float> ring_;      // stereo frames, interleaved
  const float *sine_ = nullptr;  // the sweep's sine for each phase fraction
  uint32_t write_ = 0;
  uint32_t mask_ = 0;
  float states_[kMaxVoices][2] = {};
  int64_t phases_[kMaxVoices] = {};
  Voice voices_[kMaxVoices] = {};
  int32_t voice_count_ = 0;
  float rate_ = 1.0f;
  float wet_ = 0.0f;
  float dry_ = 1.0f;
};

}  // namespace zk::audio_effects
