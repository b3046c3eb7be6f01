/*
 * Mixes delayed, swept copies of the input over the dry signal. Each chunk first stores its input
 * in the ring and assigns the dry output, then the voices read the ring and add to that output; a
 * short delay can reach frames of the same chunk, so the ring must be filled first. The ring,
 * write position, phases and low-pass states carry over between chunks and blocks. init must come
 * before process, as it sizes the ring and fetches the sine table.
 */
#include "audio_effects/chorus.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "audio_effects/dsp_common.h"
#include "audio_effects/int_convert.h"

namespace zk::audio_effects {

const float *ChorusSweepSine() {
  // A function-local static is initialised once, even when several threads arrive together.
  static const auto table = [] {
    // Through a volatile pointer the compiler cannot evaluate the table
    // itself (its correctly rounded sines can differ from the C library's
    // sinf in the last bit), so the table holds what the library returns.
    float (*volatile sine)(float) = ::sinf;
    std::array<float, 65536> t{};
    for (uint32_t k = 0; k < 65536; ++k) {
      const float fraction = static_cast<float>(k) / 65536.0f;
      t[k] = sine(static_cast<float>(2.0 * kPi * fraction));
    }
    return t;
  }();
  return table.data();
}

using namespace chorus_params;

void AudioEffectChorus::update(float *params) {
  params_.Take(params);
  // The element is one less than the voice count: 2 gives three voices, -1 gives none and leaves
  // the dry signal alone, and 7 is clamped to four.
  voice_count_ =
      std::clamp(TruncToInt32(static_cast<double>(params_[kVoices] + 1.0f)), 0, kMaxVoices);
}

void AudioEffectChorus::init(float *params) {
  update(params);
  sine_ = ChorusSweepSine();  // built here, before the first process
  for (int v = 0; v < kMaxVoices; ++v) {
    states_[v][0] = states_[v][1] = 0.0f;
    phases_[v] = 0;
  }
  mask_ = SizeRing(&ring_, params_[kRate], kRingSeconds, 2);
  write_ = 0;
}

void AudioEffectChorus::process(float *in, float *out, int32_t count) {
  InChunks(count / 2, kChunkFrames,
           [&](int32_t first, int32_t n) { ProcessChunk(in + 2 * first, out + 2 * first, n); });
}

void AudioEffectChorus::ProcessChunk(const float *in, float *out, int32_t n) {
  const float rate = SafeRate(params_[kRate]);
  const float dry = params_[kDry];
  const uint32_t w = write_;
  float *ring = ring_.data();
  for (int32_t i = 0; i < n; ++i) {
    // The frame counter runs on freely and wraps at 2^32; the mask turns it into a ring slot, and
    // doubling gives the float index.
    uint32_t at = ((w + static_cast<uint32_t>(i)) & mask_) * 2;
    ring[at] = in[2 * i];
    ring[at + 1] = in[2 * i + 1];
    out[2 * i] = dry * in[2 * i];
    out[2 * i + 1] = dry * in[2 * i + 1];
  }

  for (int v = 0; v < voice_count_; ++v) {
    const float cutoff_hz = params_[Voice(v, kVoiceCutoff)];
    float block_seconds = static_cast<float>(n) / rate;
    double cycles = static_cast<double>(params_[Voice(v, kVoiceRate)]) * block_seconds;
    int32_t delay =
        RoundToInt32(static_cast<float>(params_[Voice(v, kVoiceDelay)] / 1000.0 * rate));
    float depth = static_cast<float>(params_[Voice(v, kVoiceDepth)] / 1000.0 * rate);
    // Phase is counted in 65536ths of a cycle. At 1 Hz, 48000 Hz and 256 frames, cycles is about
    // 0.00533 and the step 1.365 rounds to 1.
    int64_t step = RoundToInt64(cycles / n * 65536.0);
    // Keep the swept read position at least 9 frames behind the write.
    int32_t min_delay = TruncToInt32(depth);
    // Saturates instead of overflowing. With a depth of 96.5 frames the minimum is 106; the
    // sweep's lowest floor is -97, which leaves 9.
    min_delay = min_delay > INT32_MAX - 10 ? INT32_MAX : min_delay + 10;
    if (min_delay > delay) delay = min_delay;
    if (cutoff_hz == 0.0f) continue;  // silent voice, phase unchanged

    float c = OnePoleCoefficient(cutoff_hz, rate);
    float k = 1.0f - c;
    if (cutoff_hz >= 16000.0f) {
      k = 1.0f;
      c = 0.0f;
    }
    // The level's gain and the pan gains are doubles; each product is
    // rounded to float once.
    float g = static_cast<float>(DbToGain(params_[Voice(v, kVoiceLevel)]) * params_[kWet]);
    PanGains pan = PanLaw(params_[Voice(v, kVoicePan)]);
    float gain_l = static_cast<float>(g * pan.left);
    float gain_r = static_cast<float>(g * pan.right);

    float y_l = states_[v][0];
    float y_r = states_[v][1];
    // Unsigned arithmetic makes wrap-around well defined, and the low 16 bits give the table index
    // even for a negative phase.
    uint64_t ph = static_cast<uint64_t>(phases_[v]);
    const float *sine = sine_;
    const uint32_t base = w - static_cast<uint32_t>(delay);
    for (int32_t i = 0; i < n; ++i) {
      float s = sine[ph & 0xFFFFu] * depth;
      // Floor, not truncation, keeps f in [0, 1) for negative sweeps: -2.25 gives -3 and 0.75.
      float whole = std::floor(s);
      int32_t j = TruncToInt32(whole);
      float f = s - whole;
      ph += static_cast<uint64_t>(step);
      uint32_t q = base + static_cast<uint32_t>(i) - static_cast<uint32_t>(j);
      const float *a = ring + (q & mask_) * 2;
      // One frame older than a, so a larger f means a longer delay.
      const float *b = ring + ((q - 1) & mask_) * 2;
      float x_l = (b[0] - a[0]) * f + a[0];
      float x_r = (b[1] - a[1]) * f + a[1];
      y_l = x_l * k + c * y_l;
      y_r = x_r * k + c * y_r;
      out[2 * i] += y_l * gain_l;
      out[2 * i + 1] += y_r * gain_r;
    }
    states_[v][0] = y_l;
    states_[v][1] = y_r;
    // The stored phase moves by the whole chunk's cycles, not by n rounded steps, so the step's
    // rounding error does not build up: in the example above it advances 350, not 256.
    int64_t advance = RoundToInt64(static_cast<double>(static_cast<float>(cycles * 65536.0)));
    phases_[v] =
        static_cast<int64_t>(static_cast<uint64_t>(phases_[v]) + static_cast<uint64_t>(advance));
  }
  // Moved on after the voices are done, because they all measure their delay from the same w.
  write_ = w + static_cast<uint32_t>(n);
}

}  // namespace zk::audio_effects
