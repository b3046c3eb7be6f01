// The distortion's asymmetric exponential curve, evaluated four values at a
// time:
//   t = x 0.686306 (double), p = (e^(-0.75 sqrt|t|) + 1) (-t),
//   y = (expf(t) - expf(p)) / (expf(-t) + expf(t)),
// the exponent of each expf rounded to float.
//
// Where the processor has AVX2 and FMA, the C library of GNU libc computes
// exp and expf with fused multiply-adds over tables of 2^(k/128) and 2^(k/32)
// (the widely published algorithm of the Arm optimized routines); the
// four-wide path repeats exactly those operations, so every value has the
// same bits as the calls would give (checked for every float x). Elsewhere,
// and for arguments outside those routines' main ranges, the library's own
// functions are called.
#pragma once

#include <cstdint>

namespace zk::audio_effects {

// The curve at one value, with the C library's exp and expf.
float ExponentialCurveOne(float x);

// out[i] = ExponentialCurveOne(in[i]) for i below n; `in` and `out` may be
// the same array.
void ExponentialCurve(const float *in, float *out, int32_t n);

// ExponentialCurve choosing its way: `fused` (only where the processor has
// AVX2 and FMA) four values at a time, otherwise one at a time through the C
// library.
void ExponentialCurveWith(const float *in, float *out, int32_t n, bool fused);

}  // namespace zk::audio_effects
