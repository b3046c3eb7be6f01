/*
 * Scales each interleaved stereo frame's distance from its mid, then either mixes a delayed mid
 * into both sides or delays the right; ring and write position persist between process calls.
 */
#include "audio_effects/stereo_enhance.h"

#include "audio_effects/dsp_common.h"
#include "audio_effects/int_convert.h"

namespace zk::audio_effects {

using namespace stereo_enhance_params;

void AudioEffectStereoEnhance::init(float *params) {
  // Must come first: the ring is sized from the stored rate.
  update(params);
  mask_ = SizeRing(&ring_, params_[kRate], kRingSeconds, 1);
  write_ = 0;
}

void AudioEffectStereoEnhance::process(float *in, float *out, int32_t count) {
  const float width = params_[kWidth];
  const float cross = params_[kCross];
  const uint32_t delay =
      static_cast<uint32_t>(TruncToInt32(params_[kDelay] / 1000.0 * SafeRate(params_[kRate])));
  const int32_t frames = count / 2;
  float *ring = ring_.data();
  uint32_t w = write_;
  for (int32_t i = 0; i < frames; ++i) {
    const float l = in[2 * i];
    const float r = in[2 * i + 1];
    const float m = (r + l) * 0.5f;
    // With l = 1, r = 0 and width 2, m is 0.5, giving r2 = -0.5 and l2 = 1.5.
    const float r2 = (r - m) * width + m;
    const float l2 = (l - m) * width + m;
    // The value is stored before it is read, so a delay of 0 reads this frame.
    if (cross > 0.0f) {
      ring[w & mask_] = static_cast<float>(static_cast<double>(r2 + l2) * 0.5);
      // Unsigned wraparound is intended: w = 0 with delay 1 masks to the last slot.
      const float t = cross * ring[(w - delay) & mask_];
      // Opposite signs make t cancel in the left-right sum.
      out[2 * i + 1] = r2 - t;
      out[2 * i] = t + l2;
    } else {
      ring[w & mask_] = r2;
      out[2 * i + 1] = ring[(w - delay) & mask_];
      out[2 * i] = l2;
    }
    ++w;
  }
  write_ = w;
}

}  // namespace zk::audio_effects
