#include "audio_effects/delay.h"

#include <algorithm>

#include "audio_effects/dsp_common.h"
#include "audio_effects/int_convert.h"

namespace zk::audio_effects {

using namespace delay_params;

namespace {

// A tap's delay in frames and its gain times each pan gain (a double), rounded
// to float once.
struct TapGains {
  uint32_t delay;
  float left;
  float right;
};

TapGains GainsOfTap(const KeptBlock<kCount> &params, int32_t tap, float rate) {
  const float g = params[Tap(tap, kTapOn)] > 0.0f
                      ? static_cast<float>(DbToGain(params[Tap(tap, kTapLevel)]))
                      : 0.0f;
  const PanGains pan = PanLaw(params[Tap(tap, kTapPan)]);
  return {static_cast<uint32_t>(TruncToInt32(params[Tap(tap, kTapDelay)] / 1000.0 * rate)),
          static_cast<float>(g * pan.left), static_cast<float>(g * pan.right)};
}

}  // namespace

void AudioEffectDelay::update(float *params) { params_.Take(params); }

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
  const float dry = params_[kDry];
  const TapGains tap1 = GainsOfTap(params_, 0, rate);
  const TapGains tap2 = GainsOfTap(params_, 1, rate);
  const float g3 =
      params_[kFeedback] > 0.0f ? static_cast<float>(DbToGain(params_[kFeedbackLevel])) : 0.0f;
  // The feedback position runs up to d3 - 1, so d3 may not exceed the ring.
  const int64_t ring_frames = static_cast<int64_t>(mask_) + 1;
  const int64_t d3 =
      std::min<int64_t>(TruncToInt32(params_[kFeedbackDelay] / 1000.0 * rate), ring_frames);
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
    const float *echo1 = ring + ((w - tap1.delay) & mask_) * 2;
    const float *echo2 = ring + ((w - tap2.delay) & mask_) * 2;
    float *back = fb + (p & mask_) * 2;
    const float l = ((tap1.left * echo1[0] + dry * in_l) + tap2.left * echo2[0]) + back[0];
    const float r = ((tap1.right * echo1[1] + dry * in_r) + tap2.right * echo2[1]) + back[1];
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
