/*
 * Each engine turns a mono block into a pre-delayed, optionally low-cut signal, feeds it to
 * parallel damped combs, and sends their sum through all-passes in series before mixing in the dry
 * input. Lines are allocated only in Setup, from the sample rate and spread time, so both must be
 * set before it; processing merely shortens them by the spread amount. The effect hands its
 * parameters to both engines on every process call and splits the block into chunks, with line
 * positions and filter state carried from one chunk to the next.
 */
#include "audio_effects/reverb.h"

#include <algorithm>
#include <cmath>

#include "audio_effects/dsp_common.h"
#include "audio_effects/int_convert.h"

namespace zk::audio_effects {

// The classic model's left lengths divided by 44100; the all-passes run from
// the shortest to the longest.
const float ReverbEngine::kCombSeconds[kCombs] = {0.025306122f, 0.026938776f, 0.028956916f,
                                                  0.030748298f, 0.032244898f, 0.033809524f,
                                                  0.035306122f, 0.036666665f};
const float ReverbEngine::kAllpassSeconds[kAllpasses] = {0.0051020407f, 0.0077324263f, 0.01f,
                                                         0.0126077095f};

void ReverbEngine::set_room_size(float value) {
  room_size_ = value;
  UpdateCoefficients();
}

void ReverbEngine::set_damping(float value) {
  damping_param_ = value;
  UpdateCoefficients();
}

// Depends on the sample rate, yet set_sample_rate does not call it: a new rate reaches the damping
// at the next set_room_size or set_damping.
void ReverbEngine::UpdateCoefficients() {
  // Room 0 gives 0.7 and room 1 gives 0.98; the clamp holds the loop gain below 1, so larger room
  // values cannot make the combs grow.
  const float feedback = std::clamp(room_size_ * 0.28f + 0.7f, 0.7f, 0.98f);
  const float m = damping_param_ * 0.5f + 0.5f;
  const float m2 = m * m;
  // One-pole coefficient for a corner at 10000 m2 Hz. At 44100 Hz, parameter 0 gives m = 0.5, 2500
  // Hz and about 0.70; parameter 1 gives 10000 Hz and about 0.24, so a higher parameter smooths
  // less.
  const float damping =
      std::exp(static_cast<float>(-2.0 * kPi * 10000.0 * m2 / SafeRate(sample_rate_)));
  for (ReverbComb &comb : combs_) {
    comb.feedback = feedback;
    comb.damping = damping;
  }
}

void ReverbEngine::Setup() {
  const float rate = SafeRate(sample_rate_);
  const int32_t spread = RoundToInt32(spread_time_ * rate);
  auto line_length = [&](float seconds) {
    // Added in 64 bits so that the sum cannot overflow before the clamp. At 44100 Hz the first
    // comb gets 1116 samples, and 1116 + 23 = 1139 in the right engine.
    int64_t length = static_cast<int64_t>(RoundToInt32(rate * seconds)) + spread;
    return static_cast<int32_t>(std::clamp<int64_t>(length, 5, INT32_MAX));
  };
  // A comb or an all-pass: sized and emptied.
  auto set_up = [&](auto &line, float seconds) {
    line.spread = spread;
    line.length = line_length(seconds);
    line.buffer.assign(static_cast<size_t>(line.length), 0.0f);
    line.index = 0;
  };
  for (int k = 0; k < kCombs; ++k) set_up(combs_[k], kCombSeconds[k]);
  for (int k = 0; k < kAllpasses; ++k) set_up(allpasses_[k], kAllpassSeconds[k]);
  // Half a second plus one sample, 22051 at 44100 Hz; Process keeps the delay below this length,
  // so it reaches 0.5 s at most.
  pre_delay_length_ = std::max(1, TruncToInt32(rate * 0.5 + 1.0));
  pre_delay_.assign(static_cast<size_t>(pre_delay_length_), 0.0f);
  pre_delay_write_ = 0;
}

// For a spread of 23, amount 1 keeps the full length, 0.5 takes off 12 and 0 takes off all 23. An
// amount above 1 would return more than the buffer holds.
int32_t SpreadLength(int32_t length, int32_t spread, float amount) {
  const float shortened = static_cast<float>(spread * (1.0 - amount));
  return length - RoundToInt32(shortened);
}

namespace {

// store = (1 - damping) o + damping store, the first product and the sum in
// double, the second product in single precision.
inline float DampedStore(double undamped, float o, float damping, float store) {
  return static_cast<float>(undamped * o + static_cast<double>(damping * store));
}

}  // namespace

void RunReverbCombsSerial(ReverbComb *combs, int count, float spread_amount, const float *in,
                          float *out, int32_t n) {
  for (int c = 0; c < count; ++c) {
    ReverbComb &comb = combs[c];
    const int32_t length = SpreadLength(comb.length, comb.spread, spread_amount);
    const float feedback = comb.feedback;
    const float damping = comb.damping;
    // Subtracted in single precision and only then widened; RunReverbCombs has to do the same for
    // identical results.
    const double undamped = 1.0f - damping;
    float *buffer = comb.buffer.data();
    int32_t index = comb.index;
    float store = comb.store;
    for (int32_t i = 0; i < n; ++i) {
      // Tested before the access rather than after the increment: a lower spread amount may have
      // shortened the line since the last call, leaving the kept index past its end.
      if (index >= length) index = 0;
      const float o = FlushToZero(buffer[index] * feedback);
      store = DampedStore(undamped, o, damping, store);
      buffer[index] = store + in[i];
      // Adds the store without the new input, so a sample is first heard after one trip through
      // the line.
      out[i] += store;
      ++index;
    }
    comb.index = index;
    comb.store = store;
  }
}

void RunReverbCombs(ReverbComb *combs, int count, float spread_amount, const float *in, float *out,
                    int32_t n) {
  constexpr int kMax = 8;
  // The local arrays hold 8 combs; combs beyond that are neither run nor changed.
  if (count > kMax) count = kMax;
  int32_t length[kMax], index[kMax];
  float feedback[kMax], damping[kMax], store[kMax];
  double undamped[kMax];
  float *buffer[kMax];
  for (int c = 0; c < count; ++c) {
    length[c] = SpreadLength(combs[c].length, combs[c].spread, spread_amount);
    index[c] = combs[c].index;
    feedback[c] = combs[c].feedback;
    damping[c] = combs[c].damping;
    undamped[c] = 1.0f - damping[c];
    store[c] = combs[c].store;
    buffer[c] = combs[c].buffer.data();
  }
  for (int32_t i = 0; i < n; ++i) {
    const float x = in[i];
    // Starts from out[i] and adds in comb order, as the serial version does, because float sums
    // depend on their order.
    float sum = out[i];
    for (int c = 0; c < count; ++c) {
      const int32_t at = index[c] >= length[c] ? 0 : index[c];
      const float o = FlushToZero(buffer[c][at] * feedback[c]);
      store[c] = DampedStore(undamped[c], o, damping[c], store[c]);
      buffer[c][at] = store[c] + x;
      sum += store[c];
      // May equal the length here, also when saved at the end; the next read wraps it.
      index[c] = at + 1;
    }
    out[i] = sum;
  }
  for (int c = 0; c < count; ++c) {
    combs[c].index = index[c];
    combs[c].store = store[c];
  }
}

void ReverbEngine::Process(const float *in, float *out, int32_t n) {
  // scratch_ holds kMaxBlock samples; outputs past that count are not written.
  n = std::clamp(n, 0, kMaxBlock);
  const double rate = SafeRate(sample_rate_);

  // Pre-delay: the input passes straight through, plus echoes every D
  // samples decaying by the feedback.
  int32_t delay = std::max(10, RoundToInt32(pre_delay_ms_ / 1000.0 * rate));
  // With the delay below the length, adding the length once is enough to bring a negative r back
  // into the line.
  if (delay >= pre_delay_length_) delay = pre_delay_length_ - 1;
  float *pre = pre_delay_.data();
  for (int32_t i = 0; i < n; ++i) {
    if (pre_delay_write_ >= pre_delay_length_) pre_delay_write_ = 0;
    int32_t r = pre_delay_write_ - delay;
    if (r < 0) r += pre_delay_length_;
    // The line stores x, not the bare input, so echoes repeat: with feedback 0.5 an impulse of 1
    // returns as 0.5 after D samples and 0.25 after 2 D.
    const float x = FlushToZero(pre[r] * pre_delay_feedback_ + in[i]);
    pre[pre_delay_write_] = x;
    scratch_[i] = x;
    out[i] = 0.0f;
    ++pre_delay_write_;
  }

  // Low cut: a one-pole high-pass with its corner at low cut x 6000 Hz.
  if (low_cut_ > 0.0f) {
    const float c = std::exp(static_cast<float>(-2.0 * kPi * low_cut_ * 6000.0 / rate));
    const float b0 = static_cast<float>((c + 1.0) * 0.5);
    // The negative of b0, so a constant input cancels; dividing 2 b0 by 1 + c gives a gain of 1 at
    // half the sample rate.
    const float b1 = static_cast<float>(-(c + 1.0) * 0.5);
    float s1 = s1_;
    float s2 = s2_;
    for (int32_t i = 0; i < n; ++i) {
      const float x = scratch_[i];
      const float y = (x * b0 + b1 * s1) + c * s2;
      scratch_[i] = y;
      s1 = x;
      s2 = y;
    }
    s1_ = s1;
    s2_ = s2;
  }

  // The combs add to out, which the pre-delay loop has zeroed. The dry mix still needs in at the
  // end, hence the distinct arrays.
  RunReverbCombs(combs_, kCombs, spread_amount_, scratch_, out, n);

  for (Allpass &allpass : allpasses_) {
    const int32_t length = SpreadLength(allpass.length, allpass.spread, spread_amount_);
    float *buffer = allpass.buffer.data();
    int32_t index = allpass.index;
    for (int32_t i = 0; i < n; ++i) {
      if (index >= length) index = 0;
      const float b = buffer[index];
      // Storing v and putting out b - 0.7 v gives equal gain at all frequencies: an impulse of 1
      // yields -0.7 at once and 1 - 0.49 = 0.51 one line length later.
      const float v = FlushToZero(b * 0.7f + out[i]);
      buffer[index] = v;
      out[i] = b - v * 0.7f;
      ++index;
    }
    allpass.index = index;
  }

  for (int32_t i = 0; i < n; ++i) out[i] = in[i] * dry_ + (wet_ * out[i]) * 0.6f;
}

void AudioEffectReverb::init(float *params) {
  using reverb_params::kRate;
  // Comes first because the rate below is read from the kept block.
  update(params);
  left_.set_sample_rate(SafeRate(params_[kRate]));
  left_.set_spread_time(0.0f);
  left_.Setup();
  right_.set_sample_rate(SafeRate(params_[kRate]));
  right_.set_spread_time(kRightSpreadSeconds);
  right_.Setup();
}

void AudioEffectReverb::process(float *in, float *out, int32_t count) {
  using namespace reverb_params;
  // The spread amount is kept in [0, 1]: above 1 the right engine's lines
  // would run past their buffers.
  const float spread = std::clamp(params_[kSpread], 0.0f, 1.0f);
  const float low_cut = std::clamp(params_[kLowCut], 0.0f, 1.0f);
  for (ReverbEngine *engine : {&left_, &right_}) {
    engine->set_pre_delay(params_[kPreDelay]);
    engine->set_pre_delay_feedback(params_[kPreDelayFeedback]);
    engine->set_low_cut(low_cut);
    engine->set_room_size(params_[kRoom]);
    engine->set_damping(params_[kDamping]);
    engine->set_spread_amount(spread);
    engine->set_wet(params_[kWet]);
    engine->set_dry(params_[kDry]);
  }
  // Counts stereo frames, hence the factor 2 on the offsets. Each channel is copied out before its
  // slots are written, so in and out may be the same block.
  InChunks(count / 2, ReverbEngine::kMaxBlock, [&](int32_t first, int32_t n) {
    const float *chunk_in = in + 2 * first;
    float *chunk_out = out + 2 * first;
    for (int ch = 0; ch < 2; ++ch) {
      ReverbEngine &engine = ch == 0 ? left_ : right_;
      for (int32_t i = 0; i < n; ++i) in_buffer_[i] = chunk_in[2 * i + ch];
      engine.Process(in_buffer_, out_buffer_, n);
      for (int32_t i = 0; i < n; ++i) chunk_out[2 * i + ch] = out_buffer_[i];
    }
  });
}

}  // namespace zk::audio_effects
