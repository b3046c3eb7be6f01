// Stereo reverb (effect 25): one mono ReverbEngine per channel. An engine
// measures its comb and all-pass lines in seconds, so they scale with the
// sample rate; it adds an input pre-delay with feedback and an optional low
// cut, and the right engine's lines are made slightly longer for width.
//
// Parameter block: reverb_params (param_blocks.h). The spread amount and the
// low cut (times 6000 Hz) are kept in 0 to 1; the pre-delay is in ms.
#pragma once

#include <cstdint>
#include <vector>

#include "audio_effects/audio_filter.h"
#include "audio_effects/param_blocks.h"

namespace zk::audio_effects {

// One damped feedback comb of a reverb engine.
struct ReverbComb {
  int32_t length = 5;
  std::vector<float> buffer = std::vector<float>(5, 0.0f);
  float feedback = 0.0f;
  float damping = 0.0f;
  float store = 0.0f;
  int32_t index = 0;
  int32_t spread = 0;  // samples the line is longer than the unspread one
};

// Length a spread line runs at: its full length less the unused part of the
// spread, length - lrintf(spread * (1 - amount)).
int32_t SpreadLength(int32_t length, int32_t spread, float amount);

// The comb stage: for each sample, every comb in turn reads its line, damps
// and stores, and adds its store to out[i] (so out[i] sums the combs in comb
// order). RunReverbCombs steps all combs together sample by sample, which
// lets their recursions overlap; RunReverbCombsSerial runs one comb over the
// whole block after the other. Both give identical results. At most 8 combs.
void RunReverbCombs(ReverbComb *combs, int count, float spread_amount, const float *in, float *out,
                    int32_t n);
void RunReverbCombsSerial(ReverbComb *combs, int count, float spread_amount, const float *in,
                          float *out, int32_t n);

class ReverbEngine {
 public:
  static constexpr int kCombs = 8;
  static constexpr int kAllpasses = 4;
  // Samples one Process call takes at most.
  static constexpr int32_t kMaxBlock = 1024;
  static const float kCombSeconds[kCombs];
  static const float kAllpassSeconds[kAllpasses];

  void set_sample_rate(float rate) { sample_rate_ = rate; }
  void set_spread_time(float seconds) { spread_time_ = seconds; }
  void set_pre_delay(float ms) { pre_delay_ms_ = ms; }
  void set_pre_delay_feedback(float feedback) { pre_delay_feedback_ = feedback; }
  void set_low_cut(float value) { low_cut_ = value; }
  // Each sets the value and recomputes every comb's feedback and damping.
  void set_room_size(float value);
  void set_damping(float value);
  void set_spread_amount(float value) { spread_amount_ = value; }
  void set_wet(float value) { wet_ = value; }
  void set_dry(float value) { dry_ = value; }

  // Sizes every line for the current sample rate and spread time; all lines
  // start empty.
  void Setup();
  // Runs n <= kMaxBlock samples from `in` to `out` (distinct arrays).
  void Process(const float *in, float *out, int32_t n);

  int32_t comb_length(int k) const { return combs_[k].length; }
  int32_t allpass_length(int k) const { return allpasses_[k].length; }
  int32_t pre_delay_length() const { return pre_delay_length_; }
  // The engine's input after the pre-delay and the low cut, for the samples
  // of the last Process call.
  const float *scratch() const { return scratch_; }

 private:
  struct Allpass {
    int32_t length = 5;
    std::vector<float> buffer = std::vector<float>(5, 0.0f);
    int32_t index = 0;
    int32_t spread = 0;
  };

  void UpdateCoefficients();

  ReverbComb combs_[kCombs];
  Allpass allpasses_[kAllpasses];
  float scratch_[kMaxBlock] = {};
  std::vector<float> pre_delay_ = std::vector<float>(1, 0.0f);
  int32_t pre_delay_length_ = 1;
  int32_t pre_delay_write_ = 0;
  float s1_ = 0.0f;
  float s2_ = 0.0f;
  float room_size_ = 0.0f;
  float damping_param_ = 0.0f;
  float wet_ = 0.0f;
  float dry_ = 0.0f;
  float sample_rate_ = 1.0f;
  float spread_time_ = 0.0f;
  float spread_amount_ = 0.0f;
  float pre_delay_ms_ = 0.0f;
  float pre_delay_feedback_ = 0.0f;
  float low_cut_ = 0.0f;
};

class AudioEffectReverb : public AudioFilter {
 public:
  // The right engine's lines are longer by this time (23 samples at 44.1 kHz).
  static constexpr float kRightSpreadSeconds = 0.000521f;

  void init(float *params) override;
  void update(float *params) override { params_.Take(params); }
  void process(float *in, float *out, int32_t count) override;

  const ReverbEngine &left() const { return left_; }
  const ReverbEngine &right() const { return right_; }

 private:
  float in_buffer_[ReverbEngine::kMaxBlock] = {};
  float out_buffer_[ReverbEngine::kMaxBlock] = {};
  ReverbEngine left_;
  ReverbEngine right_;
  KeptBlock<reverb_params::kCount> params_;
};

}  // namespace zk::audio_effects
