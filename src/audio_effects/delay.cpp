#include "audio_effects/delay.h"

#include <algorithm>

#include "audio_effects/dsp_common.h"
#include "audio_effects/int_convert.h"

namespace zk::audio_effects {

using namespace delay_params;

void AudioEffectDelay::init(float *params) {
  update(params);
  mask_ = SizeRing(&ring_, params_[kRate], kRingSeconds, 2);
  SizeRing(&feedback_, params_[kRate], kRingSeconds, 2);
  write_ = 0;
  feedback_pos_ = 0;
  state_l_ = state_r_ = 0.0f;
}

void AudioEffectDelay::process(float *in, float *out, int32_t count) {
  InChunks(count / 2, kChunkFrames,
           [&](int32_t first, int32_t n) { ProcessChunk(in + 2 * first, out + 2 * first, n); });
}

void AudioEffectDelay::ProcessChunk(const float *in, float *out, int32_t n) {
  const float rate = SafeRate(params_[kRate]);
  // A path's gain: that of its level where its switch is on.
  auto gain = [&](int32_t on, int32_t level) {
    return params_[on] > 0.0f ? static_cast<float>(DbToGain(params_[level])) : 0.0f;
  };
  auto frames = [&](int32_t delay) { return TruncToInt32(params_[delay] / 1000.0 * rate); };
  const float g1 = gain(Tap(0, kTapOn), Tap(0, kTapLevel));
  const float g2 = gain(Tap(1, kTapOn), Tap(1, kTapLevel));
  const float g3 = gain(kFeedback, kFeedbackLevel);
  const uint32_t d1 = static_cast<uint32_t>(frames(Tap(0, kTapDelay)));
  const uint32_t d2 = static_cast<uint32_t>(frames(Tap(1, kTapDelay)));
  // The feedback position runs up to d3 - 1, so d3 may not exceed the ring.
  const int64_t ring_frames = static_cast<int64_t>(mask_) + 1;
  const int64_t d3 = std::min<int64_t>(frames(kFeedbackDelay), ring_frames);
  const PanGains pan1 = PanLaw(params_[Tap(0, kTapPan)]);
  const PanGains pan2 = PanLaw(params_[Tap(1, kTapPan)]);
  // The pan gains are doubles; each tap gain times a pan gain is rounded to
  // float once.
  const float g1l = static_cast<float>(g1 * pan1.left);
  const float g1r = static_cast<float>(g1 * pan1.right);
  const float g2l = static_cast<float>(g2 * pan2.left);
  const float g2r = static_cast<float>(g2 * pan2.right);
  const float c = OnePoleCoefficient(params_[kFeedbackCutoff], rate);
  const float k = 1.0f - c;

  float *ring = ring_.data();
  float *fb = feedback_.data();
  uint32_t w = write_;
  uint32_t p = feedback_pos_;
  float state_l = state_l_;
  float state_r = state_r_;
  for (int32_t i = 0; i < n; ++i) {
    const float in_l = in[2 * i];
    const float in_r = in[2 * i + 1];
    float *now = ring + (w & mask_) * 2;
    now[0] = in_l;
    now[1] = in_r;
    const float *tap1 = ring + ((w - d1) & mask_) * 2;
    const float *tap2 = ring + ((w - d2) & mask_) * 2;
    float *back = fb + (p & mask_) * 2;
    // The dry gain is read from the block in the loop: held in a local, the
    // loop GCC makes of it measured about 10% slower.
    const float l = ((g1l * tap1[0] + params_[kDry] * in_l) + g2l * tap2[0]) + back[0];
    const float r = ((g1r * tap1[1] + params_[kDry] * in_r) + g2r * tap2[1]) + back[1];
    state_l = FlushToZero(((l * g3) * k) + c * state_l);
    state_r = FlushToZero(((r * g3) * k) + c * state_r);
    back[0] = state_l;
    back[1] = state_r;
    out[2 * i] = l;
    out[2 * i + 1] = r;
    ++w;
    ++p;
    if (static_cast<int64_t>(p) >= d3) p = 0;
  }
  write_ = w;
  feedback_pos_ = p;
  state_l_ = state_l;
  state_r_ = state_r;
}

}  // namespace zk::audio_effects
