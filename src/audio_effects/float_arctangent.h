// Single-precision arctangent for the distortion's arctangent curve,
// evaluated four values at a time.
//
// The arithmetic is the classic single-precision atanf (the argument reduced
// to |x| < 7/16 by one of four identities, then an odd polynomial of degree 23
// split into two even halves): the same operations in the same order as the C
// library's atanf of GNU libc, so every result has the same bits as that
// atanf (checked for every float).
#pragma once

#include <cstdint>

namespace zk::audio_effects {

// atanf(x), one value.
float ArctangentF(float x);

// out[i] = atanf(in[i] * scale) * factor (each product in single precision)
// for i below n; `in` and `out` may be the same array.
void ArctangentScaled(const float *in, float scale, float factor, float *out, int32_t n);

// ArctangentScaled choosing its instructions: `blend` (only where the
// processor has SSE4.1) picks each lane's reduction with blends, otherwise
// with bit operations. Both give the same bits.
void ArctangentScaledWith(const float *in, float scale, float factor, float *out, int32_t n,
                          bool blend);

}  // namespace zk::audio_effects
