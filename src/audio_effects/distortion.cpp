/*
 * Turns the parameter block into a Shape once per call, then runs interleaved stereo through it in
 * chunks: split, shape, recombine. Only the two low-pass states carry signal from one call to the
 * next, so update can change settings in mid-stream without restarting the filters, while init
 * clears them. The member buffers are scratch, refilled for each chunk, so one object cannot serve
 * two process calls at once.
 */
#include "audio_effects/distortion.h"

#include <algorithm>
#include <cmath>

#include "audio_effects/dsp_common.h"
#include "audio_effects/exponential_curve.h"
#include "audio_effects/float_arctangent.h"
#include "audio_effects/int_convert.h"

namespace zk::audio_effects {

using namespace distortion_params;

void AudioEffectDistortion::init(float *params) {
  update(params);
  states_[0] = states_[1] = 0.0f;
}

namespace {

struct Shape {
  int32_t curve;
  float amount;
  float x1;      // arctangent drive
  float norm;    // arctangent normalisation
  float levels;  // quantiser steps per unit
  float q;       // rational drive
};

// process sends the arctangent and the exponential to block routines, so what reaches this
// function is the other curves and the pass-through.
inline float ApplyCurve(const Shape &s, float x) {
  switch (s.curve) {
    case AudioEffectDistortion::kPower: {
      const float sign = x < 0.0f ? -1.0f : 1.0f;
      // At amount 1 the exponent is still 0.0001, so silence stays 0; an exponent of 0 would make
      // pow(0, 0) = 1.
      const float y = sign * std::pow(std::fabs(x), static_cast<float>(1.0001 - s.amount));
      return std::clamp(y, -1.0f, 1.0f);
    }
    case AudioEffectDistortion::kArctangent:
      return std::atan(x * s.x1) * s.norm;
    case AudioEffectDistortion::kQuantise:
      // At amount 1 there are 4 steps per unit: 0.3 gives floor(1.2 + 0.5) / 4 = 0.25.
      return std::floor(static_cast<float>(static_cast<double>(x * s.levels) + 0.5)) / s.levels;
    case AudioEffectDistortion::kExponential:
      return ExponentialCurveOne(x);
    case AudioEffectDistortion::kRational:
      return static_cast<float>((static_cast<double>(s.q) + 1.0) * x /
                                (std::fabs(static_cast<double>(x)) * s.q + 1.0));
    default:
      return x;
  }
}

}  // namespace

void AudioEffectDistortion::process(float *in, float *out, int32_t count) {
  const float c = OnePoleCoefficient(params_[kCutoff], SafeRate(params_[kRate]));
  const float b = 1.0f - c;
  const float gain_in = static_cast<float>(DbToGain(params_[kDrive]));
  const float gain_out = static_cast<float>(DbToGain(params_[kOutput]));
  const float k = params_[kAmount];
  Shape shape;
  shape.curve = TruncToInt32(params_[kCurve]);
  shape.amount = k;
  // The 0.001 keeps the drive above zero at amount 0, where norm divides by its arctangent.
  shape.x1 = static_cast<float>(std::pow(10.0, 3.0 * static_cast<double>(k * k)) - 1.0 + 0.001);
  shape.norm = static_cast<float>(
      1.0 / (static_cast<double>(std::atan(shape.x1)) * (static_cast<double>(8.0f * k) + 1.0)));
  shape.levels = std::pow(2.0f, static_cast<float>((1.0 - k) * 14.0 + 2.0));
  // 1.00001 keeps the divisor above zero at amount 1, where q is about 200000.
  shape.q = static_cast<float>(static_cast<double>(2.0f * k) / (1.00001 - k));

  // In chunks: first the two channels' low-pass recursions (the only serial
  // part), keeping the driven low band and the high band; then the curve over
  // the whole chunk, which for the arctangent runs four samples at a time.
  const int32_t floats = 2 * (count / 2);
  float state_l = states_[0];
  float state_r = states_[1];
  InChunks(floats, kChunk, [&](int32_t start, int32_t n) {
    const float *x = in + start;
    for (int32_t j = 0; j < n; j += 2) {
      state_l = FlushToZero(c * state_l + b * x[j]);
      state_r = FlushToZero(c * state_r + b * x[j + 1]);
      high_[j] = x[j] - state_l;
      high_[j + 1] = x[j + 1] - state_r;
      driven_[j] = state_l * gain_in;
      driven_[j + 1] = state_r * gain_in;
    }
    if (shape.curve == kArctangent) {
      ArctangentScaled(driven_, shape.x1, shape.norm, driven_, n);
    } else if (shape.curve == kExponential) {
      ExponentialCurve(driven_, driven_, n);
    } else {
      for (int32_t j = 0; j < n; ++j) driven_[j] = ApplyCurve(shape, driven_[j]);
    }
    // The chunk's input has been read by now, so out may be the same buffer as in.
    float *y = out + start;
    for (int32_t j = 0; j < n; ++j) y[j] = driven_[j] * gain_out + high_[j];
  });
  states_[0] = state_l;
  states_[1] = state_r;
}

}  // namespace zk::audio_effects
