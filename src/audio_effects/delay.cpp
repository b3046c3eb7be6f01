#include "audio_effects/delay.h"

#include <algorithm>

#include "audio_effects/dsp_common.h"
#include "audio_effects/int_convert.h"

namespace zk::audio_effects {

void AudioEffectDelay::update(float *params) {
  rate_ = SafeRate(params[0]);
  dry_ = params[1];
  tap1_ = {params[2] > 0.0f, params[3], params[4], params[5]};
  tap2_ = {params[6] > 0.0f, params[7], params[8], params[9]};
  feedback_on_ = params[10] > 0.0f;
  feedback_delay_ms_ = params[11];
  feedback_level_db_ = params[12];
  feedback_cutoff_hz_ = params[13];
}

void AudioEffectDelay::init(float *params) {
  update(params);
  uint32_t frames = RingLength(rate_, kRingSeconds);
  ring_.assign(static_cast<size_t>(frames) * 2, 0.0f);
  feedback_.assign(static_cast<size_t>(frames) * 2, 0.0f);
  mask_ = RingMask(frames);
  write_ = 0;
  feedback_pos_ = 0;
  state_l_ = state_r_ = 0.0f;
}

void AudioEffectDelay::process(float *in, float *out, int32_t count) {
  int32_t frames = count / 2;
  for (int32_t done = 0; done < frames; done += kChunkFrames) {
    int32_t n = std::min(kChunkFrames, frames - done);
    ProcessChunk(in + 2 * done, out + 2 * done, n);
  }
}

void AudioEffectDelay::ProcessChunk(const float *in, float *out, int32_t n) {
  const float g1 = tap1_.on ? static_cast<float>(DbToGain(tap1_.level_db)) : 0.0f;
  const float g2 = tap2_.on ? static_cast<float>(DbToGain(tap2_.level_db)) : 0.0f;
  const float g3 = feedback_on_ ? static_cast<float>(DbToGain(feedback_level_db_)) : 0.0f;
  const uint32_t d1 = static_cast<uint32_t>(TruncToInt32(tap1_.delay_ms / 1000.0 * rate_));
  const uint32_t d2 = static_cast<uint32_t>(TruncToInt32(tap2_.delay_ms / 1000.0 * rate_));
  // The feedback position runs up to d3 - 1, so d3 may not exceed the ring.
  const int64_t ring_frames = static_cast<int64_t>(mask_) + 1;
  const int64_t d3 =
      std::min<int64_t>(TruncToInt32(feedback_delay_ms_ / 1000.0 * rate_), ring_frames);
  const PanGains pan1 = PanLaw(tap1_.pan);
  const PanGains pan2 = PanLaw(tap2_.pan);
  // The pan gains are doubles; each tap gain times a pan gain is rounded to
  // float once.
  const float g1l = static_cast<float>(g1 * pan1.left);
  const float g1r = static_cast<float>(g1 * pan1.right);
  const float g2l = static_cast<float>(g2 * pan2.left);
  const float g2r = static_cast<float>(g2 * pan2.right);
  const float c = OnePoleCoefficient(feedback_cutoff_hz_, rate_);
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
    const float l = ((g1l * tap1[0] + dry_ * in_l) + g2l * tap2[0]) + back[0];
    const float r = ((g1r * tap1[1] + dry_ * in_r) + g2r * tap2[1]) + back[1];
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
