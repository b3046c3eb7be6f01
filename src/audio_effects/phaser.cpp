#include "audio_effects/phaser.h"

#include <cmath>

#include "audio_effects/dsp_common.h"

namespace zk::audio_effects {

using namespace phaser_params;

void AudioEffectPhaser::init(float *params) {
  update(params);
  phase_ = 0.0f;
  memory_[0] = memory_[1] = 0.0f;
}

void AudioEffectPhaser::process(float *in, float *out, int32_t count) {
  constexpr double kTwoPi = 2.0 * kPi;
  // Beyond this many cycles the phase is wrapped with fmod instead of by
  // repeated subtraction, which would take too long (or never end once the
  // subtraction no longer changes the float).
  constexpr double kLoopLimit = 64.0 * kTwoPi;
  const float rate = SafeRate(params_[kRate]);
  const float dmin = static_cast<float>(params_[kMinFrequency] / (rate * 0.5));
  const float dmax = static_cast<float>(params_[kMaxFrequency] / (rate * 0.5));
  const float step = static_cast<float>(static_cast<double>(params_[kSweepRate] / rate) * kTwoPi);
  const float feedback = params_[kFeedback];
  const float depth = params_[kDepth];
  const int32_t frames = count / 2;
  float phase = phase_;
  for (int32_t i = 0; i < frames; ++i) {
    phase += step;
    if (phase >= kLoopLimit)
      phase = static_cast<float>(std::fmod(static_cast<double>(phase), kTwoPi));
    while (phase >= kTwoPi) phase = static_cast<float>(phase - kTwoPi);
    const float d = ((std::sin(phase) + 1.0f) * 0.5f) * (dmax - dmin) + dmin;
    const float a = (1.0f - d) / (1.0f + d);
    for (int ch = 0; ch < 2; ++ch) {
      const float input = in[2 * i + ch];
      float x = memory_[ch] * feedback + input;
      float y = x;
      for (Section &s : sections_[ch]) {
        s.a = a;
        y = s.z - a * x;
        s.z = a * y + x;
        x = y;
      }
      memory_[ch] = y;
      out[2 * i + ch] = y * depth + input;
    }
  }
  phase_ = phase;
}

}  // namespace zk::audio_effects
