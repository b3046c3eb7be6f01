#include "audio_effects/float_arctangent.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zk::audio_effects {
namespace {

// atan of 0.5, 1, 1.5 and infinity, each split into a high part and a low
// correction.
const float kAtanHigh[4] = {4.6364760399e-01f, 7.8539812565e-01f, 9.8279368877e-01f,
                            1.5707962513e+00f};
const float kAtanLow[4] = {5.0121582440e-09f, 3.7748947079e-08f, 3.4473217170e-08f,
                           7.5497894159e-08f};
// Polynomial coefficients: atan(x) ~ x - x (a0 z + a1 z^2 + ... + a10 z^11),
// z = x^2.
const float kA[11] = {3.3333334327e-01f, -2.0000000298e-01f, 1.4285714924e-01f, -1.1111110449e-01f,
                      9.0908870101e-02f, -7.6918758452e-02f, 6.6610731184e-02f, -5.8335702866e-02f,
                      4.9768779427e-02f, -3.6531571299e-02f, 1.6285819933e-02f};

uint32_t Bits(float x) {
  uint32_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

}  // namespace

float ArctangentF(float x) {
  const uint32_t hx = Bits(x);
  const uint32_t ix = hx & 0x7fffffffu;
  const bool negative = (hx >> 31) != 0;
  int id;
  if (ix >= 0x4c000000u) {               // |x| >= 2^25
    if (ix > 0x7f800000u) return x + x;  // NaN
    return negative ? -kAtanHigh[3] - kAtanLow[3] : kAtanHigh[3] + kAtanLow[3];
  }
  if (ix < 0x3ee00000u) {            // |x| < 0.4375
    if (ix < 0x31000000u) return x;  // |x| < 2^-29: atan x = x
    id = -1;
  } else {
    x = x < 0.0f ? -x : x;
    if (ix < 0x3f980000u) {    // |x| < 1.1875
      if (ix < 0x3f300000u) {  // 7/16 <= |x| < 11/16
        id = 0;
        x = (2.0f * x - 1.0f) / (2.0f + x);
      } else {  // 11/16 <= |x| < 19/16
        id = 1;
        x = (x - 1.0f) / (x + 1.0f);
      }
    } else if (ix < 0x401c0000u) {  // |x| < 2.4375
      id = 2;
      x = (x - 1.5f) / (1.0f + 1.5f * x);
    } else {  // 2.4375 <= |x| < 2^25
      id = 3;
      x = -1.0f / x;
    }
  }
  const float z = x * x;
  const float w = z * z;
  const float s1 = z * (kA[0] + w * (kA[2] + w * (kA[4] + w * (kA[6] + w * (kA[8] + w * kA[10])))));
  const float s2 = w * (kA[1] + w * (kA[3] + w * (kA[5] + w * (kA[7] + w * kA[9]))));
  if (id < 0) return x - x * (s1 + s2);
  const float r = kAtanHigh[id] - ((x * (s1 + s2) - kAtanLow[id]) - x);
  return negative ? -r : r;
}

#if defined(__SSE2__)
namespace {

typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

// mask ? yes : no, lane by lane (mask lanes all ones or all zeros). Written
// as a vector conditional so that each caller's instruction set picks the
// instructions: a blend where SSE4.1 is there, three bit operations otherwise.
__attribute__((always_inline)) inline __m128 Select(__m128 mask, __m128 yes, __m128 no) {
  return reinterpret_cast<__m128>(reinterpret_cast<Int4>(mask) != 0 ? reinterpret_cast<Float4>(yes)
                                                                    : reinterpret_cast<Float4>(no));
}

// The four-wide loop; returns how many values it took (a multiple of four).
// Every lane takes the reduction its range calls for (chosen by masks, with
// one division for all), then the same polynomial; lanes outside the
// polynomial's ranges (tiny, huge, NaN) go the scalar way.
__attribute__((always_inline)) inline int32_t FourAtATime(const float *in, float scale,
                                                          float factor, float *out, int32_t n) {
  const __m128 scale4 = _mm_set1_ps(scale);
  const __m128 factor4 = _mm_set1_ps(factor);
  const __m128i abs_mask = _mm_set1_epi32(0x7fffffff);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 one_half = _mm_set1_ps(1.5f);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 x = _mm_mul_ps(_mm_loadu_ps(in + i), scale4);
    const __m128i ix = _mm_and_si128(_mm_castps_si128(x), abs_mask);
    // Lanes below 2^-29 or at 2^25 and above (infinities and NaN too).
    const __m128i outside = _mm_or_si128(_mm_cmplt_epi32(ix, _mm_set1_epi32(0x31000000)),
                                         _mm_cmpgt_epi32(ix, _mm_set1_epi32(0x4c000000 - 1)));
    if (_mm_movemask_epi8(outside) != 0) {
      alignas(16) float lanes[4];
      _mm_store_ps(lanes, x);
      for (int l = 0; l < 4; ++l) out[i + l] = ArctangentF(lanes[l]) * factor;
      continue;
    }
    const __m128 ax = _mm_castsi128_ps(ix);
    // id >= 0, >= 1, >= 2 and 3: ix at or above each range's start.
    const __m128 m0 = _mm_castsi128_ps(_mm_cmpgt_epi32(ix, _mm_set1_epi32(0x3ee00000 - 1)));
    const __m128 m1 = _mm_castsi128_ps(_mm_cmpgt_epi32(ix, _mm_set1_epi32(0x3f300000 - 1)));
    const __m128 m2 = _mm_castsi128_ps(_mm_cmpgt_epi32(ix, _mm_set1_epi32(0x3f980000 - 1)));
    const __m128 m3 = _mm_castsi128_ps(_mm_cmpgt_epi32(ix, _mm_set1_epi32(0x401c0000 - 1)));
    // Numerator and denominator of each reduction; id -1 divides x by 1.
    __m128 num = Select(m0, _mm_sub_ps(_mm_mul_ps(two, ax), one), x);
    __m128 den = Select(m0, _mm_add_ps(two, ax), one);
    num = Select(m1, _mm_sub_ps(ax, one), num);
    den = Select(m1, _mm_add_ps(ax, one), den);
    num = Select(m2, _mm_sub_ps(ax, one_half), num);
    den = Select(m2, _mm_add_ps(one, _mm_mul_ps(one_half, ax)), den);
    num = Select(m3, _mm_set1_ps(-1.0f), num);
    den = Select(m3, ax, den);
    const __m128 r = _mm_div_ps(num, den);
    const __m128 z = _mm_mul_ps(r, r);
    const __m128 w = _mm_mul_ps(z, z);
    __m128 p1 = _mm_mul_ps(w, _mm_set1_ps(kA[10]));
    p1 = _mm_mul_ps(w, _mm_add_ps(_mm_set1_ps(kA[8]), p1));
    p1 = _mm_mul_ps(w, _mm_add_ps(_mm_set1_ps(kA[6]), p1));
    p1 = _mm_mul_ps(w, _mm_add_ps(_mm_set1_ps(kA[4]), p1));
    p1 = _mm_mul_ps(w, _mm_add_ps(_mm_set1_ps(kA[2]), p1));
    const __m128 s1 = _mm_mul_ps(z, _mm_add_ps(_mm_set1_ps(kA[0]), p1));
    __m128 p2 = _mm_mul_ps(w, _mm_set1_ps(kA[9]));
    p2 = _mm_mul_ps(w, _mm_add_ps(_mm_set1_ps(kA[7]), p2));
    p2 = _mm_mul_ps(w, _mm_add_ps(_mm_set1_ps(kA[5]), p2));
    p2 = _mm_mul_ps(w, _mm_add_ps(_mm_set1_ps(kA[3]), p2));
    const __m128 s2 = _mm_mul_ps(w, _mm_add_ps(_mm_set1_ps(kA[1]), p2));
    const __m128 t = _mm_mul_ps(r, _mm_add_ps(s1, s2));
    const __m128 small = _mm_sub_ps(r, t);
    __m128 high = Select(m0, _mm_set1_ps(kAtanHigh[0]), _mm_setzero_ps());
    __m128 low = Select(m0, _mm_set1_ps(kAtanLow[0]), _mm_setzero_ps());
    high = Select(m1, _mm_set1_ps(kAtanHigh[1]), high);
    low = Select(m1, _mm_set1_ps(kAtanLow[1]), low);
    high = Select(m2, _mm_set1_ps(kAtanHigh[2]), high);
    low = Select(m2, _mm_set1_ps(kAtanLow[2]), low);
    high = Select(m3, _mm_set1_ps(kAtanHigh[3]), high);
    low = Select(m3, _mm_set1_ps(kAtanLow[3]), low);
    const __m128 reduced = _mm_sub_ps(high, _mm_sub_ps(_mm_sub_ps(t, low), r));
    // The sign of x, put back on the reduced lanes.
    const __m128 sign = _mm_andnot_ps(_mm_castsi128_ps(abs_mask), x);
    const __m128 y = Select(m0, _mm_xor_ps(reduced, sign), small);
    _mm_storeu_ps(out + i, _mm_mul_ps(y, factor4));
  }
  return i;
}

__attribute__((target("sse4.1"))) int32_t FourAtATimeBlending(const float *in, float scale,
                                                              float factor, float *out, int32_t n) {
  return FourAtATime(in, scale, factor, out, n);
}

int32_t FourAtATimePlain(const float *in, float scale, float factor, float *out, int32_t n) {
  return FourAtATime(in, scale, factor, out, n);
}

}  // namespace
#endif

void ArctangentScaled(const float *in, float scale, float factor, float *out, int32_t n) {
#if defined(__SSE2__)
  static const bool blend = __builtin_cpu_supports("sse4.1");
#else
  const bool blend = false;
#endif
  ArctangentScaledWith(in, scale, factor, out, n, blend);
}

void ArctangentScaledWith(const float *in, float scale, float factor, float *out, int32_t n,
                          bool blend) {
  int32_t i = 0;
#if defined(__SSE2__)
  i = blend ? FourAtATimeBlending(in, scale, factor, out, n)
            : FourAtATimePlain(in, scale, factor, out, n);
#else
  (void)blend;
#endif
  for (; i < n; ++i) out[i] = ArctangentF(in[i] * scale) * factor;
}

}  // namespace zk::audio_effects
