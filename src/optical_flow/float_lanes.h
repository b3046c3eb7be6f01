// Lanes of single-precision floats for the fast flow solvers' kernels: each
// kernel is written once as a template over the lane type and compiled for
// eight lanes (AVX2 with fused multiply-adds) and four (SSE2, the baseline
// of every x86-64 processor, or plain floats elsewhere); RunLanes picks the
// widest the processor runs. One lane (Lane1) serves the ends of rows that
// do not fill a vector, in the same function, so that it is compiled for the
// same unit. A kernel's results depend on the unit it runs on (fused or not),
// never on how many workers share the work.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZK_FLOW_X86 1
#endif

#define ZK_LANES_INLINE __attribute__((always_inline)) inline

namespace zk::optical_flow {

// One float, for the ends of rows. Its arithmetic is the compiler's, which
// fuses a * b + c where the unit can.
struct Lane1 {
  float v;
  static constexpr int kLanes = 1;
  using Mask = bool;
  static Lane1 Load(const float *p) { return {*p}; }
  void Store(float *p) const { *p = v; }
  static Lane1 Set(float a) { return {a}; }
  static Lane1 Zero() { return {0.0f}; }
  static Lane1 Iota() { return {0.0f}; }
  friend Lane1 operator+(Lane1 a, Lane1 b) { return {a.v + b.v}; }
  friend Lane1 operator-(Lane1 a, Lane1 b) { return {a.v - b.v}; }
  friend Lane1 operator*(Lane1 a, Lane1 b) { return {a.v * b.v}; }
  friend Lane1 operator/(Lane1 a, Lane1 b) { return {a.v / b.v}; }
  friend Lane1 MulAdd(Lane1 a, Lane1 b, Lane1 c) { return {a.v * b.v + c.v}; }
  friend Lane1 NegMulAdd(Lane1 a, Lane1 b, Lane1 c) { return {c.v - a.v * b.v}; }
  // As the vector units: the second operand where either is NaN.
  friend Lane1 Min(Lane1 a, Lane1 b) { return {a.v < b.v ? a.v : b.v}; }
  friend Lane1 Max(Lane1 a, Lane1 b) { return {a.v > b.v ? a.v : b.v}; }
  friend Lane1 Abs(Lane1 a) { return {std::fabs(a.v)}; }
  friend Lane1 Sqrt(Lane1 a) { return {std::sqrt(a.v)}; }
  // 1 / sqrt(a) and 1 / a of positive, normal values: exact here, to about
  // 22 bits in the vector units.
  friend Lane1 ReciprocalSqrt(Lane1 a) { return {1.0f / std::sqrt(a.v)}; }
  friend Lane1 Reciprocal(Lane1 a) { return {1.0f / a.v}; }
  friend Lane1 Floor(Lane1 a) { return {std::floor(a.v)}; }
  friend Mask operator<(Lane1 a, Lane1 b) { return a.v < b.v; }
  friend Lane1 Select(Mask m, Lane1 a, Lane1 b) { return m ? a : b; }
  // array[y * stride + x] for whole-numbered x, y inside the array.
  static Lane1 Gather(const float *array, int64_t stride, Lane1 x, Lane1 y) {
    return {array[static_cast<int64_t>(y.v) * stride + static_cast<int64_t>(x.v)]};
  }
  float Sum() const { return v; }
  // p[0] and p[1]: the even and the odd element of a pair.
  static void LoadPairs(const float *p, Lane1 *even, Lane1 *odd) {
    even->v = p[0];
    odd->v = p[1];
  }
  static void StorePairs(float *p, Lane1 even, Lane1 odd) {
    p[0] = even.v;
    p[1] = odd.v;
  }
  // Transposes a kLanes x kLanes block held as kLanes rows.
  static void Transpose(Lane1 *) {}
};

#if defined(ZK_FLOW_X86)

#define ZK_LANES_AVX2 __attribute__((target("avx2,fma")))

// Eight floats in an AVX register.
struct Lane8 {
  __m256 v;
  static constexpr int kLanes = 8;
  struct Mask {
    __m256 m;
  };
  ZK_LANES_AVX2 static Lane8 Load(const float *p) { return {_mm256_loadu_ps(p)}; }
  ZK_LANES_AVX2 void Store(float *p) const { _mm256_storeu_ps(p, v); }
  ZK_LANES_AVX2 static Lane8 Set(float a) { return {_mm256_set1_ps(a)}; }
  ZK_LANES_AVX2 static Lane8 Zero() { return {_mm256_setzero_ps()}; }
  // 0, 1, ..., 7.
  ZK_LANES_AVX2 static Lane8 Iota() { return {_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7)}; }
  ZK_LANES_AVX2 friend Lane8 operator+(Lane8 a, Lane8 b) { return {_mm256_add_ps(a.v, b.v)}; }
  ZK_LANES_AVX2 friend Lane8 operator-(Lane8 a, Lane8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
  ZK_LANES_AVX2 friend Lane8 operator*(Lane8 a, Lane8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
  ZK_LANES_AVX2 friend Lane8 operator/(Lane8 a, Lane8 b) { return {_mm256_div_ps(a.v, b.v)}; }
  ZK_LANES_AVX2 friend Lane8 MulAdd(Lane8 a, Lane8 b, Lane8 c) {
    return {_mm256_fmadd_ps(a.v, b.v, c.v)};
  }
  ZK_LANES_AVX2 friend Lane8 NegMulAdd(Lane8 a, Lane8 b, Lane8 c) {
    return {_mm256_fnmadd_ps(a.v, b.v, c.v)};
  }
  ZK_LANES_AVX2 friend Lane8 Min(Lane8 a, Lane8 b) { return {_mm256_min_ps(a.v, b.v)}; }
  ZK_LANES_AVX2 friend Lane8 Max(Lane8 a, Lane8 b) { return {_mm256_max_ps(a.v, b.v)}; }
  ZK_LANES_AVX2 friend Lane8 Abs(Lane8 a) { return {_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)}; }
  ZK_LANES_AVX2 friend Lane8 Sqrt(Lane8 a) { return {_mm256_sqrt_ps(a.v)}; }
  // The processor's estimates refined by one Newton step.
  ZK_LANES_AVX2 friend Lane8 ReciprocalSqrt(Lane8 a) {
    const __m256 y = _mm256_rsqrt_ps(a.v);
    const __m256 half_ay = _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), a.v), y);
    return {_mm256_mul_ps(y, _mm256_fnmadd_ps(half_ay, y, _mm256_set1_ps(1.5f)))};
  }
  ZK_LANES_AVX2 friend Lane8 Reciprocal(Lane8 a) {
    const __m256 y = _mm256_rcp_ps(a.v);
    return {_mm256_mul_ps(y, _mm256_fnmadd_ps(a.v, y, _mm256_set1_ps(2.0f)))};
  }
  ZK_LANES_AVX2 friend Lane8 Floor(Lane8 a) { return {_mm256_floor_ps(a.v)}; }
  ZK_LANES_AVX2 friend Mask operator<(Lane8 a, Lane8 b) {
    return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)};
  }
  ZK_LANES_AVX2 friend Lane8 Select(Mask m, Lane8 a, Lane8 b) {
    return {_mm256_blendv_ps(b.v, a.v, m.m)};
  }
  ZK_LANES_AVX2 static Lane8 Gather(const float *array, int64_t stride, Lane8 x, Lane8 y) {
    const __m256i index = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_cvttps_epi32(y.v), _mm256_set1_epi32(static_cast<int>(stride))),
        _mm256_cvttps_epi32(x.v));
    return {_mm256_i32gather_ps(array, index, 4)};
  }
  // Lanes 0 to 7 added in a fixed order.
  ZK_LANES_AVX2 float Sum() const {
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 pair = _mm_add_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_add_ss(pair, _mm_shuffle_ps(pair, pair, 1)));
  }
  // p[0], p[2], ..., p[14] and p[1], p[3], ..., p[15].
  ZK_LANES_AVX2 static void LoadPairs(const float *p, Lane8 *even, Lane8 *odd) {
    const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
    const __m256 e = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 o = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    even->v = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(e), _MM_SHUFFLE(3, 1, 2, 0)));
    odd->v = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(o), _MM_SHUFFLE(3, 1, 2, 0)));
  }
  // The reverse of LoadPairs: 16 floats, even and odd elements alternating.
  ZK_LANES_AVX2 static void StorePairs(float *p, Lane8 even, Lane8 odd) {
    const __m256 low = _mm256_unpacklo_ps(even.v, odd.v), high = _mm256_unpackhi_ps(even.v, odd.v);
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(low, high, 0x31));
  }
  ZK_LANES_AVX2 static void Transpose(Lane8 *r) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0].v, r[1].v), t1 = _mm256_unpackhi_ps(r[0].v, r[1].v);
    const __m256 t2 = _mm256_unpacklo_ps(r[2].v, r[3].v), t3 = _mm256_unpackhi_ps(r[2].v, r[3].v);
    const __m256 t4 = _mm256_unpacklo_ps(r[4].v, r[5].v), t5 = _mm256_unpackhi_ps(r[4].v, r[5].v);
    const __m256 t6 = _mm256_unpacklo_ps(r[6].v, r[7].v), t7 = _mm256_unpackhi_ps(r[6].v, r[7].v);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0].v = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1].v = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2].v = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3].v = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4].v = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5].v = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6].v = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7].v = _mm256_permute2f128_ps(s3, s7, 0x31);
  }
};

// Four floats in an SSE register (SSE2 and SSE4.1's floor where the unit has
// it; the flooring below is written with SSE2 alone).
struct Lane4 {
  __m128 v;
  static constexpr int kLanes = 4;
  using Mask = __m128;
  static Lane4 Load(const float *p) { return {_mm_loadu_ps(p)}; }
  void Store(float *p) const { _mm_storeu_ps(p, v); }
  static Lane4 Set(float a) { return {_mm_set1_ps(a)}; }
  static Lane4 Zero() { return {_mm_setzero_ps()}; }
  static Lane4 Iota() { return {_mm_setr_ps(0, 1, 2, 3)}; }
  friend Lane4 operator+(Lane4 a, Lane4 b) { return {_mm_add_ps(a.v, b.v)}; }
  friend Lane4 operator-(Lane4 a, Lane4 b) { return {_mm_sub_ps(a.v, b.v)}; }
  friend Lane4 operator*(Lane4 a, Lane4 b) { return {_mm_mul_ps(a.v, b.v)}; }
  friend Lane4 operator/(Lane4 a, Lane4 b) { return {_mm_div_ps(a.v, b.v)}; }
  friend Lane4 MulAdd(Lane4 a, Lane4 b, Lane4 c) { return {_mm_add_ps(_mm_mul_ps(a.v, b.v), c.v)}; }
  friend Lane4 NegMulAdd(Lane4 a, Lane4 b, Lane4 c) {
    return {_mm_sub_ps(c.v, _mm_mul_ps(a.v, b.v))};
  }
  friend Lane4 Min(Lane4 a, Lane4 b) { return {_mm_min_ps(a.v, b.v)}; }
  friend Lane4 Max(Lane4 a, Lane4 b) { return {_mm_max_ps(a.v, b.v)}; }
  friend Lane4 Abs(Lane4 a) { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }
  friend Lane4 Sqrt(Lane4 a) { return {_mm_sqrt_ps(a.v)}; }
  friend Lane4 ReciprocalSqrt(Lane4 a) {
    const __m128 y = _mm_rsqrt_ps(a.v);
    const __m128 half_ay = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), a.v), y);
    return {_mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(half_ay, y)))};
  }
  friend Lane4 Reciprocal(Lane4 a) {
    const __m128 y = _mm_rcp_ps(a.v);
    return {_mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(a.v, y)))};
  }
  // Values within the range of 32-bit integers, as the kernels' positions.
  friend Lane4 Floor(Lane4 a) {
    const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(a.v));
    const __m128 above = _mm_cmpgt_ps(truncated, a.v);
    return {_mm_sub_ps(truncated, _mm_and_ps(above, _mm_set1_ps(1.0f)))};
  }
  friend Mask operator<(Lane4 a, Lane4 b) { return _mm_cmplt_ps(a.v, b.v); }
  friend Lane4 Select(Mask m, Lane4 a, Lane4 b) {
    return {_mm_or_ps(_mm_and_ps(m, a.v), _mm_andnot_ps(m, b.v))};
  }
  static Lane4 Gather(const float *array, int64_t stride, Lane4 x, Lane4 y) {
    alignas(16) float xs[4], ys[4], out[4];
    _mm_store_ps(xs, x.v);
    _mm_store_ps(ys, y.v);
    for (int i = 0; i < 4; ++i)
      out[i] = array[static_cast<int64_t>(ys[i]) * stride + static_cast<int64_t>(xs[i])];
    return {_mm_load_ps(out)};
  }
  float Sum() const {
    const __m128 pair = _mm_add_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_add_ss(pair, _mm_shuffle_ps(pair, pair, 1)));
  }
  static void LoadPairs(const float *p, Lane4 *even, Lane4 *odd) {
    const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
    even->v = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    odd->v = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
  }
  static void StorePairs(float *p, Lane4 even, Lane4 odd) {
    _mm_storeu_ps(p, _mm_unpacklo_ps(even.v, odd.v));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(even.v, odd.v));
  }
  static void Transpose(Lane4 *r) { _MM_TRANSPOSE4_PS(r[0].v, r[1].v, r[2].v, r[3].v); }
};

#else

// Four plain floats where there is no SSE.
struct Lane4 {
  float v[4];
  static constexpr int kLanes = 4;
  struct Mask {
    bool m[4];
  };
  template <typename F>
  static Lane4 Each(F f) {
    Lane4 r;
    for (int i = 0; i < 4; ++i) r.v[i] = f(i);
    return r;
  }
  static Lane4 Load(const float *p) {
    return Each([&](int i) { return p[i]; });
  }
  void Store(float *p) const { std::memcpy(p, v, sizeof v); }
  static Lane4 Set(float a) {
    return Each([&](int) { return a; });
  }
  static Lane4 Zero() { return Set(0.0f); }
  static Lane4 Iota() {
    return Each([](int i) { return static_cast<float>(i); });
  }
  friend Lane4 operator+(Lane4 a, Lane4 b) {
    return Each([&](int i) { return a.v[i] + b.v[i]; });
  }
  friend Lane4 operator-(Lane4 a, Lane4 b) {
    return Each([&](int i) { return a.v[i] - b.v[i]; });
  }
  friend Lane4 operator*(Lane4 a, Lane4 b) {
    return Each([&](int i) { return a.v[i] * b.v[i]; });
  }
  friend Lane4 operator/(Lane4 a, Lane4 b) {
    return Each([&](int i) { return a.v[i] / b.v[i]; });
  }
  friend Lane4 MulAdd(Lane4 a, Lane4 b, Lane4 c) {
    return Each([&](int i) { return a.v[i] * b.v[i] + c.v[i]; });
  }
  friend Lane4 NegMulAdd(Lane4 a, Lane4 b, Lane4 c) {
    return Each([&](int i) { return c.v[i] - a.v[i] * b.v[i]; });
  }
  friend Lane4 Min(Lane4 a, Lane4 b) {
    return Each([&](int i) { return a.v[i] < b.v[i] ? a.v[i] : b.v[i]; });
  }
  friend Lane4 Max(Lane4 a, Lane4 b) {
    return Each([&](int i) { return a.v[i] > b.v[i] ? a.v[i] : b.v[i]; });
  }
  friend Lane4 Abs(Lane4 a) {
    return Each([&](int i) { return std::fabs(a.v[i]); });
  }
  friend Lane4 Sqrt(Lane4 a) {
    return Each([&](int i) { return std::sqrt(a.v[i]); });
  }
  friend Lane4 ReciprocalSqrt(Lane4 a) {
    return Each([&](int i) { return 1.0f / std::sqrt(a.v[i]); });
  }
  friend Lane4 Reciprocal(Lane4 a) {
    return Each([&](int i) { return 1.0f / a.v[i]; });
  }
  friend Lane4 Floor(Lane4 a) {
    return Each([&](int i) { return std::floor(a.v[i]); });
  }
  friend Mask operator<(Lane4 a, Lane4 b) {
    Mask m;
    for (int i = 0; i < 4; ++i) m.m[i] = a.v[i] < b.v[i];
    return m;
  }
  friend Lane4 Select(Mask m, Lane4 a, Lane4 b) {
    return Each([&](int i) { return m.m[i] ? a.v[i] : b.v[i]; });
  }
  static Lane4 Gather(const float *array, int64_t stride, Lane4 x, Lane4 y) {
    return Each([&](int i) {
      return array[static_cast<int64_t>(y.v[i]) * stride + static_cast<int64_t>(x.v[i])];
    });
  }
  float Sum() const { return (v[0] + v[2]) + (v[1] + v[3]); }
  static void LoadPairs(const float *p, Lane4 *even, Lane4 *odd) {
    for (int i = 0; i < 4; ++i) {
      even->v[i] = p[2 * i];
      odd->v[i] = p[2 * i + 1];
    }
  }
  static void StorePairs(float *p, Lane4 even, Lane4 odd) {
    for (int i = 0; i < 4; ++i) {
      p[2 * i] = even.v[i];
      p[2 * i + 1] = odd.v[i];
    }
  }
  static void Transpose(Lane4 *r) {
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        const float t = r[i].v[j];
        r[i].v[j] = r[j].v[i];
        r[j].v[i] = t;
      }
  }
};

#endif

// Whether the processor runs the eight-lane kernels.
bool HasEightLanes();

// Calls row.At<V>(j) for j = 0, V::kLanes, ... while a whole vector fits in
// [0, count), then row.At<Lane1>(j) for the rest.
template <typename V, typename Row>
ZK_LANES_INLINE void EachLane(const Row &row, int32_t count) {
  int32_t j = 0;
  for (; j + V::kLanes <= count; j += V::kLanes) row.template At<V>(j);
  for (; j < count; ++j) row.template At<Lane1>(j);
}

namespace detail {

template <typename Kernel>
void RunFourLanes(const Kernel &kernel) {
  kernel.template Run<Lane4>();
}

#if defined(ZK_FLOW_X86)
template <typename Kernel>
ZK_LANES_AVX2 void RunEightLanes(const Kernel &kernel) {
  kernel.template Run<Lane8>();
}
#endif

}  // namespace detail

// Runs kernel.Run<V>() with the widest lane type V the processor has. The
// kernel's Run is a template marked ZK_LANES_INLINE, so that it is compiled
// into the caller of each width; it handles the ends of its rows with Lane1.
template <typename Kernel>
void RunLanes(const Kernel &kernel) {
#if defined(ZK_FLOW_X86)
  if (HasEightLanes()) return detail::RunEightLanes(kernel);
#endif
  detail::RunFourLanes(kernel);
}

}  // namespace zk::optical_flow
