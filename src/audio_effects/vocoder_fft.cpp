#include "audio_effects/vocoder_fft.h"

#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "audio_effects/dsp_common.h"

namespace zk::audio_effects {
namespace {

// Bit-reversal permutation of the n complex values.
void BitReverse(float *data, int32_t n) {
  for (int32_t i = 1, j = 0; i < n; ++i) {
    int32_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(data[2 * i], data[2 * j]);
      std::swap(data[2 * i + 1], data[2 * j + 1]);
    }
  }
}

// For every length 2^b up to the largest, each index's bit reversal.
// Both kinds of table live in static storage, not on the heap.
struct BitReversalTables {
  int32_t reversed[2 * kVocoderFftMaxLength];  // length 2^b at offset 2^b - 2 (b from 1)

  BitReversalTables() {
    for (int b = 1; (1 << b) <= kVocoderFftMaxLength; ++b) {
      const int32_t n = 1 << b;
      int32_t *r = reversed + n - 2;
      for (int32_t i = 0; i < n; ++i) {
        int32_t j = 0;
        for (int bit = 0; bit < b; ++bit) j |= ((i >> bit) & 1) << (b - 1 - bit);
        r[i] = j;
      }
    }
  }
};

const BitReversalTables &Reversals() {
  static const BitReversalTables tables;
  return tables;
}

// The permutation by the table: swaps i and its reversal j for i < j, as
// BitReverse does, moving each complex value by its 8 bytes.
void BitReverseTabled(float *data, int32_t n) {
  const int32_t *reversed = VocoderBitReversal(n);
  for (int32_t i = 1; i < n; ++i) {
    const int32_t j = reversed[i];
    if (i >= j) continue;
    uint64_t u, v;
    std::memcpy(&u, data + 2 * i, sizeof u);
    std::memcpy(&v, data + 2 * j, sizeof v);
    std::memcpy(data + 2 * i, &v, sizeof v);
    std::memcpy(data + 2 * j, &u, sizeof u);
  }
}

// The twiddle's step of the pass whose butterflies are `half` apart.
void TwiddleStep(int32_t half, int sign, float *step_re, float *step_im) {
  const float theta = static_cast<float>(kPi) / static_cast<float>(half);
  *step_re = std::cos(theta);
  *step_im = static_cast<float>(sign) * std::sin(theta);
}

// The recurrence from one twiddle of a pass to the next: w = w step.
inline void NextTwiddle(float step_re, float step_im, float *w_re, float *w_im) {
  const float next_re = *w_re * step_re - *w_im * step_im;
  *w_im = *w_re * step_im + *w_im * step_re;
  *w_re = next_re;
}

// Every pass's twiddles w_0 ... w_{half-1} as the recurrence produces them,
// interleaved (real, imaginary); pass `half` starts at complex index half - 1.
// One table per sign, for passes up to half the largest length.
// Beside them, each twiddle's real and imaginary part repeated (re, re, ...
// and im, im, ...), as the four-wide passes multiply with them.
struct TwiddleTables {
  float forward[2 * kVocoderFftMaxLength];  // sign -1
  float inverse[2 * kVocoderFftMaxLength];  // sign +1
  float forward_re[2 * kVocoderFftMaxLength], forward_im[2 * kVocoderFftMaxLength];
  float inverse_re[2 * kVocoderFftMaxLength], inverse_im[2 * kVocoderFftMaxLength];

  TwiddleTables() {
    for (int sign : {-1, 1}) {
      float *table = sign < 0 ? forward : inverse;
      float *table_re = sign < 0 ? forward_re : inverse_re;
      float *table_im = sign < 0 ? forward_im : inverse_im;
      for (int32_t half = 1; half < kVocoderFftMaxLength; half <<= 1) {
        float step_re, step_im;
        TwiddleStep(half, sign, &step_re, &step_im);
        float w_re = 1.0f;
        float w_im = 0.0f;
        float *w = table + 2 * (half - 1);
        for (int32_t k = 0; k < half; ++k) {
          w[2 * k] = w_re;
          w[2 * k + 1] = w_im;
          table_re[2 * (half - 1 + k)] = table_re[2 * (half - 1 + k) + 1] = w_re;
          table_im[2 * (half - 1 + k)] = table_im[2 * (half - 1 + k) + 1] = w_im;
          NextTwiddle(step_re, step_im, &w_re, &w_im);
        }
      }
    }
  }
};

const TwiddleTables &Twiddles() {
  static const TwiddleTables tables;
  return tables;
}

// One butterfly: t = b w; b = a - t; a = a + t.
inline void Butterfly(float *a, float *b, float w_re, float w_im) {
  const float t_re = b[0] * w_re - b[1] * w_im;
  const float t_im = b[0] * w_im + b[1] * w_re;
  b[0] = a[0] - t_re;
  b[1] = a[1] - t_im;
  a[0] += t_re;
  a[1] += t_im;
}

// The first pass of a transform whose input is in bit-reversed order:
// butterflies 1 apart, w = (1, 0).
void FirstPass(float *data, int32_t n) {
  for (int32_t i = 0; i < n; i += 2) Butterfly(data + 2 * i, data + 2 * (i + 1), 1.0f, 0.0f);
}

}  // namespace

void VocoderFftPlain(float *data, int32_t n, int sign) {
  BitReverse(data, n);
  for (int32_t half = 1; half < n; half <<= 1) {
    float step_re, step_im;
    TwiddleStep(half, sign, &step_re, &step_im);
    float w_re = 1.0f;
    float w_im = 0.0f;
    for (int32_t k = 0; k < half; ++k) {
      for (int32_t i = k; i < n; i += 2 * half)
        Butterfly(data + 2 * i, data + 2 * (i + half), w_re, w_im);
      NextTwiddle(step_re, step_im, &w_re, &w_im);
    }
  }
}

#if defined(__SSE2__)
namespace {

// The products t = b w of two complex values b (re0 im0 re1 im1) with two
// twiddles given as their real parts (w0.re w0.re w1.re w1.re) and imaginary
// parts, each float computed as Butterfly computes it.
inline __m128 TwiddleProducts(__m128 b, __m128 w_re, __m128 w_im) {
  const __m128 swapped = _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 0, 1));
  // Even lanes b.re w.re and b.im w.im, odd lanes b.im w.re and b.re w.im.
  const __m128 p = _mm_mul_ps(b, w_re);
  const __m128 q = _mm_mul_ps(swapped, w_im);
  // t.re = b.re w.re - b.im w.im (even lanes of the difference);
  // t.im = b.re w.im + b.im w.re (odd lanes of the sum, in that order).
  const __m128 difference = _mm_sub_ps(p, q);
  const __m128 sum = _mm_add_ps(q, p);
  const __m128 mixed = _mm_shuffle_ps(difference, sum, _MM_SHUFFLE(3, 1, 2, 0));
  return _mm_shuffle_ps(mixed, mixed, _MM_SHUFFLE(3, 1, 2, 0));
}

// Two butterflies of one pass, k and k + 1: t = b w; b = a - t; a = a + t.
inline void ButterflyPair(float *a, float *b, __m128 w_re, __m128 w_im) {
  const __m128 av = _mm_loadu_ps(a);
  const __m128 t = TwiddleProducts(_mm_loadu_ps(b), w_re, w_im);
  _mm_storeu_ps(b, _mm_sub_ps(av, t));
  _mm_storeu_ps(a, _mm_add_ps(av, t));
}

// The real and imaginary parts of the two twiddles at `w` (re0 im0 re1 im1),
// each repeated, as TwiddleProducts takes them.
inline void SplitTwiddles(const float *w, __m128 *w_re, __m128 *w_im) {
  const __m128 wk = _mm_loadu_ps(w);
  *w_re = _mm_shuffle_ps(wk, wk, _MM_SHUFFLE(2, 2, 0, 0));
  *w_im = _mm_shuffle_ps(wk, wk, _MM_SHUFFLE(3, 3, 1, 1));
}

// The first two passes (butterflies 1 apart with w = (1, 0), then 2 apart
// with the pass's two twiddles) over each group of four values, kept in
// registers between the passes.
void FirstTwoPasses(float *data, int32_t n, const float *w2) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 zero = _mm_set1_ps(0.0f);
  // The butterfly of the two values in `v`: t = b (1, 0); a + t, a - t.
  auto pair = [&](__m128 v) {
    const __m128 a = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 1, 0));
    const __m128 t = TwiddleProducts(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 2, 3, 2)), one, zero);
    return _mm_shuffle_ps(_mm_add_ps(a, t), _mm_sub_ps(a, t), _MM_SHUFFLE(3, 2, 1, 0));
  };
  __m128 w_re, w_im;
  SplitTwiddles(w2, &w_re, &w_im);
  for (int32_t start = 0; start < n; start += 4) {
    float *group = data + 2 * start;
    const __m128 av = pair(_mm_loadu_ps(group));
    const __m128 t = TwiddleProducts(pair(_mm_loadu_ps(group + 4)), w_re, w_im);
    _mm_storeu_ps(group + 4, _mm_sub_ps(av, t));
    _mm_storeu_ps(group, _mm_add_ps(av, t));
  }
}

void PassPairs(float *data, int32_t n, int32_t half, const float *w) {
  for (int32_t start = 0; start < n; start += 2 * half) {
    float *a = data + 2 * start;
    float *b = a + 2 * half;
    for (int32_t k = 0; k < half; k += 2) {
      __m128 w_re, w_im;
      SplitTwiddles(w + 2 * k, &w_re, &w_im);
      ButterflyPair(a + 2 * k, b + 2 * k, w_re, w_im);
    }
  }
}

// The same four butterflies at a time, k to k + 3, with the same operations
// lane for lane (the shuffles act within each half of the register).
__attribute__((target("avx"))) void PassQuads(float *data, int32_t n, int32_t half, const float *re,
                                              const float *im) {
  for (int32_t start = 0; start < n; start += 2 * half) {
    float *a = data + 2 * start;
    float *b = a + 2 * half;
    for (int32_t k = 0; k < half; k += 4) {
      const __m256 w_re = _mm256_loadu_ps(re + 2 * k);
      const __m256 w_im = _mm256_loadu_ps(im + 2 * k);
      const __m256 av = _mm256_loadu_ps(a + 2 * k);
      const __m256 bv = _mm256_loadu_ps(b + 2 * k);
      const __m256 swapped = _mm256_shuffle_ps(bv, bv, _MM_SHUFFLE(2, 3, 0, 1));
      const __m256 p = _mm256_mul_ps(bv, w_re);
      const __m256 q = _mm256_mul_ps(swapped, w_im);
      const __m256 difference = _mm256_sub_ps(p, q);
      const __m256 sum = _mm256_add_ps(q, p);
      // The even lanes of the difference and the odd lanes of the sum.
      const __m256 t = _mm256_blend_ps(difference, sum, 0xAA);
      _mm256_storeu_ps(b + 2 * k, _mm256_sub_ps(av, t));
      _mm256_storeu_ps(a + 2 * k, _mm256_add_ps(av, t));
    }
  }
}

bool HaveAvx() {
  static const bool avx = __builtin_cpu_supports("avx");
  return avx;
}

}  // namespace
#endif

namespace {

// The butterfly passes of a transform whose input is in bit-reversed order.
void Passes(float *data, int32_t n, int sign, bool wide) {
  const TwiddleTables &tables = Twiddles();
  const float *twiddles = sign < 0 ? tables.forward : tables.inverse;
  const float *twiddles_re = sign < 0 ? tables.forward_re : tables.inverse_re;
  const float *twiddles_im = sign < 0 ? tables.forward_im : tables.inverse_im;
  // The butterflies of one pass touch disjoint pairs, so their order does not
  // matter; each is computed with the same operations in the same order.
  int32_t half = 2;
#if defined(__SSE2__)
  if (n >= 4) {
    FirstTwoPasses(data, n, twiddles + 2 * (2 - 1));
    half = 4;
  } else {
    FirstPass(data, n);
  }
#else
  FirstPass(data, n);
#endif
  for (; half < n; half <<= 1) {
    const float *w = twiddles + 2 * (half - 1);
#if defined(__SSE2__)
    if (wide && half >= 4 && HaveAvx())
      PassQuads(data, n, half, twiddles_re + 2 * (half - 1), twiddles_im + 2 * (half - 1));
    else
      PassPairs(data, n, half, w);
#else
    (void)wide;
    for (int32_t start = 0; start < n; start += 2 * half) {
      float *a = data + 2 * start;
      float *b = a + 2 * half;
      for (int32_t k = 0; k < half; ++k) Butterfly(a + 2 * k, b + 2 * k, w[2 * k], w[2 * k + 1]);
    }
#endif
  }
}

}  // namespace

void PrepareVocoderFft() {
  Twiddles();
  Reversals();
}

const int32_t *VocoderBitReversal(int32_t n) { return Reversals().reversed + n - 2; }

void VocoderFft(float *data, int32_t n, int sign) { VocoderFftTabled(data, n, sign, true); }

void VocoderFftReordered(float *data, int32_t n, int sign) { Passes(data, n, sign, true); }

void VocoderFftTabled(float *data, int32_t n, int sign, bool wide) {
  if (n > kVocoderFftMaxLength || n < 2) {
    VocoderFftPlain(data, n, sign);
    return;
  }
  BitReverseTabled(data, n);
  Passes(data, n, sign, wide);
}

}  // namespace zk::audio_effects
