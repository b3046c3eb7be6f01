// The vector form of the relaxation sweeps (see SorSweeps): the laned
// layout of a system, the vector units' lanes and the update of one wave of
// lane rows. Shared by the one-thread wavefront and the pipeline.
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "frame/constant_dispatch.h"
#include "optical_flow/sor_sweeps.h"

namespace zk::optical_flow {

// The most lane rows a wave advances together.
constexpr int32_t kMaxWaveRows = 6;

// The fast sweeps work on a laned layout of L lanes (2, the vector unit's
// doubles, or 4 where the processor has AVX). Each image row is cut into L
// parts of `part` columns (the last ones may be shorter or empty), and lane
// k of lane row q holds part k of image row q - k: entry (q, c) lane k is
// pixel (k part + c, q - k). There are height + L - 1 lane rows; lanes whose
// image row does not exist, or whose part has no column c, are unused.
//
// Visiting lane rows in order, columns left to right, runs every pixel after
// its left and upper neighbours and before its right and lower ones, as the
// row-major order does: the upper and lower neighbours are in the lane rows
// above and below in the same lane; a part's first pixel follows its left
// neighbour, the last column of the part before, one lane row up; a part's
// last pixel precedes its right neighbour, the first column of the part
// after, one lane row down. The lanes of a lane row never read each other,
// so the vector unit updates them at once with each lane doing exactly the
// scalar operations.

// Per entry: relaxation factors 1.8 / (diagonal + weights) (they do not
// change from sweep to sweep), coupling, right-hand sides and the link
// weight to the right and lower neighbours, each for every lane.
template <int L>
struct alignas(8 * L) LanePixel {
  double factorU[L], factorV[L], axy[L], bx[L], by[L], phi[L];
};
template <int L>
struct alignas(8 * L) LaneFlow {
  double u[L], v[L];
};

template <int L>
struct Laned {
  LanePixel<L> *pixel;
  LaneFlow<L> *flow;
  int32_t width, height, part;  // image size; columns per lane
  double alpha;
  // Columns [1, lastInterior] have, in every lane, all four neighbours in
  // their own lane (none when lastInterior < 1).
  int32_t lastInterior;
  int32_t rows;  // lane rows
};

template <int L>
inline int32_t LanePart(int32_t width) {
  return (width + L - 1) / L;
}

template <int L>
inline int64_t LaneEntries(int32_t width, int32_t height) {
  return static_cast<int64_t>(height + L - 1) * LanePart<L>(width);
}

// Columns of lane k.
template <int L>
inline int32_t LaneWidth(const Laned<L> &s, int32_t k) {
  return std::max(0, std::min(s.part, s.width - k * s.part));
}

// Entry and lane of pixel (x, y).
template <int L>
inline void LocateInLanes(const Laned<L> &s, int32_t x, int32_t y, int64_t &entry, int32_t &lane) {
  lane = x / s.part;
  entry = static_cast<int64_t>(y + lane) * s.part + (x - lane * s.part);
}

// k of pixel (x, y): the link weights summed in the order left, right, up,
// down and scaled by alpha, exactly as in the plain update.
inline double LinkSum(const SorSystem &s, int32_t x, int32_t y, int64_t o) {
  double k = 0;
  if (x > 0) k += s.phi[o - 1];
  if (x < s.width - 1) k += s.phi[o];
  if (y > 0) k += s.phi[o - s.width];
  if (y < s.height - 1) k += s.phi[o];
  return k * s.alpha;
}

// Lane `lane` of entries [entry, entry + count) from image row y starting at
// column x0.
template <int L>
void FillLane(const SorSystem &s, const Laned<L> &laned, int64_t entry, int32_t lane, int32_t x0,
              int32_t y, int32_t count) {
  const double damping = s.alpha * 0.05;
  const int64_t first = static_cast<int64_t>(y) * s.width + x0;
  LanePixel<L> *pixel = laned.pixel + entry;
  LaneFlow<L> *flow = laned.flow + entry;
  for (int32_t c = 0; c < count; ++c) {
    const int64_t o = first + c;
    const double k = LinkSum(s, x0 + c, y, o);
    pixel[c].factorU[lane] = 1.8 / (damping + s.axx[o] + k);
    pixel[c].factorV[lane] = 1.8 / (damping + s.ayy[o] + k);
    pixel[c].axy[lane] = s.axy[o];
    pixel[c].bx[lane] = s.bx[o];
    pixel[c].by[lane] = s.by[o];
    pixel[c].phi[lane] = s.phi[o];
    flow[c].u[lane] = s.du[o];
    flow[c].v[lane] = s.dv[o];
  }
}

template <int L>
void ClearLane(const Laned<L> &laned, int64_t entry, int32_t lane, int32_t count) {
  for (int32_t c = 0; c < count; ++c) {
    LanePixel<L> &pixel = laned.pixel[entry + c];
    LaneFlow<L> &flow = laned.flow[entry + c];
    pixel.factorU[lane] = pixel.factorV[lane] = pixel.axy[lane] = 0;
    pixel.bx[lane] = pixel.by[lane] = pixel.phi[lane] = 0;
    flow.u[lane] = flow.v[lane] = 0;
  }
}

// The laned layout in the scratch, aligned for the vector unit.
template <int L>
Laned<L> LaneLayout(const SorSystem &s) {
  const uintptr_t misaligned = reinterpret_cast<uintptr_t>(s.scratch) % (8 * L);
  double *aligned = s.scratch + (misaligned == 0 ? 0 : (8 * L - misaligned) / 8);
  const int32_t part = LanePart<L>(s.width);
  const int64_t count = LaneEntries<L>(s.width, s.height);
  Laned<L> laned{reinterpret_cast<LanePixel<L> *>(aligned),
                 reinterpret_cast<LaneFlow<L> *>(aligned + 6 * L * count),
                 s.width,
                 s.height,
                 part,
                 s.alpha,
                 0,
                 s.height + L - 1};
  int32_t shortest = part;
  for (int32_t k = 0; k < L; ++k) shortest = std::min(shortest, LaneWidth(laned, k));
  laned.lastInterior = shortest - 2;
  return laned;
}

// Fills lane row q: lane k from part k of image row q - k; unused lanes and
// columns are cleared.
template <int L>
void FillLaneRow(const SorSystem &s, const Laned<L> &laned, int32_t q) {
  const int64_t entry = static_cast<int64_t>(q) * laned.part;
  for (int32_t k = 0; k < L; ++k) {
    const int32_t y = q - k, columns = LaneWidth(laned, k);
    if (y >= 0 && y < s.height) {
      FillLane(s, laned, entry, k, k * laned.part, y, columns);
      ClearLane(laned, entry + columns, k, laned.part - columns);
    } else {
      ClearLane(laned, entry, k, laned.part);
    }
  }
}

// Copies lane row q's increments back to the image rows it holds.
template <int L>
void EmptyLaneRow(const Laned<L> &laned, const SorSystem &s, int32_t q) {
  const LaneFlow<L> *flow = laned.flow + static_cast<int64_t>(q) * laned.part;
  for (int32_t k = 0; k < L; ++k) {
    const int32_t y = q - k;
    if (y < 0 || y >= s.height) continue;
    const int64_t o = static_cast<int64_t>(y) * s.width + k * laned.part;
    const int32_t columns = LaneWidth(laned, k);
    for (int32_t c = 0; c < columns; ++c) {
      s.du[o + c] = flow[c].u[k];
      s.dv[o + c] = flow[c].v[k];
    }
  }
}

// Updates pixel (x, y) one value at a time, with the border tests.
template <int L>
inline void UpdateOne(const Laned<L> &s, int32_t x, int32_t y) {
  int64_t at, n;
  int32_t lane, l;
  LocateInLanes(s, x, y, at, lane);
  const LanePixel<L> *pixel = s.pixel;
  LaneFlow<L> *flow = s.flow;
  const double phi = pixel[at].phi[lane];
  double s1 = 0, s2 = 0;
  if (x > 0) {
    LocateInLanes(s, x - 1, y, n, l);
    const double w = pixel[n].phi[l];
    s1 += w * flow[n].u[l];
    s2 += w * flow[n].v[l];
  }
  if (x < s.width - 1) {
    LocateInLanes(s, x + 1, y, n, l);
    s1 += phi * flow[n].u[l];
    s2 += phi * flow[n].v[l];
  }
  if (y > 0) {
    LocateInLanes(s, x, y - 1, n, l);
    const double w = pixel[n].phi[l];
    s1 += w * flow[n].u[l];
    s2 += w * flow[n].v[l];
  }
  if (y < s.height - 1) {
    LocateInLanes(s, x, y + 1, n, l);
    s1 += phi * flow[n].u[l];
    s2 += phi * flow[n].v[l];
  }
  const LanePixel<L> &p = pixel[at];
  LaneFlow<L> &f = flow[at];
  const double alpha = s.alpha;
  const double du =
      p.factorU[lane] * (p.bx[lane] - (p.axy[lane] * f.v[lane] + (-alpha) * s1)) - 0.8 * f.u[lane];
  f.u[lane] = du;
  f.v[lane] = p.factorV[lane] * (p.by[lane] - (p.axy[lane] * du + (-alpha) * s2)) - 0.8 * f.v[lane];
}

// Column c of lane row `row` (every lane that holds a pixel there).
template <int L>
inline void UpdateColumnOne(const Laned<L> &s, int32_t row, int32_t c) {
  for (int32_t k = 0; k < L; ++k) {
    const int32_t y = row - k, x = k * s.part + c;
    if (y >= 0 && y < s.height && c < s.part && x < s.width) UpdateOne(s, x, y);
  }
}

// Two lanes in the SSE2 unit (or plain doubles).
struct Lanes2 {
#if defined(__SSE2__)
  __m128d v;
  static Lanes2 Load(const double *p) { return {_mm_load_pd(p)}; }
  void Store(double *p) const { _mm_store_pd(p, v); }
  static Lanes2 Zero() { return {_mm_setzero_pd()}; }
  static Lanes2 Set(double a) { return {_mm_set1_pd(a)}; }
  Lanes2 operator+(Lanes2 o) const { return {_mm_add_pd(v, o.v)}; }
  Lanes2 operator-(Lanes2 o) const { return {_mm_sub_pd(v, o.v)}; }
  Lanes2 operator*(Lanes2 o) const { return {_mm_mul_pd(v, o.v)}; }
#else
  double a, b;
  static Lanes2 Load(const double *p) { return {p[0], p[1]}; }
  void Store(double *p) const { p[0] = a, p[1] = b; }
  static Lanes2 Zero() { return {0.0, 0.0}; }
  static Lanes2 Set(double x) { return {x, x}; }
  Lanes2 operator+(Lanes2 o) const { return {a + o.a, b + o.b}; }
  Lanes2 operator-(Lanes2 o) const { return {a - o.a, b - o.b}; }
  Lanes2 operator*(Lanes2 o) const { return {a * o.a, b * o.b}; }
#endif
};

// One interior entry: the operations of UpdateOne lane by lane. `stride` is
// the number of entries per lane row.
// Always inlined, so that the four-lane form is compiled for the AVX unit
// inside its caller.
template <typename V, int L>
__attribute__((always_inline)) inline void UpdateEntry(const LanePixel<L> *p, LaneFlow<L> *f,
                                                       int64_t stride, const V &minusAlpha) {
  const V phi = V::Load(p->phi);
  const V left = V::Load(p[-1].phi), up = V::Load(p[-stride].phi);
  V s1 = V::Zero(), s2 = V::Zero();
  s1 = s1 + left * V::Load(f[-1].u);
  s2 = s2 + left * V::Load(f[-1].v);
  s1 = s1 + phi * V::Load(f[1].u);
  s2 = s2 + phi * V::Load(f[1].v);
  s1 = s1 + up * V::Load(f[-stride].u);
  s2 = s2 + up * V::Load(f[-stride].v);
  s1 = s1 + phi * V::Load(f[stride].u);
  s2 = s2 + phi * V::Load(f[stride].v);
  const V axy = V::Load(p->axy), oldU = V::Load(f->u), oldV = V::Load(f->v), damping = V::Set(0.8);
  const V du =
      V::Load(p->factorU) * (V::Load(p->bx) - (axy * oldV + minusAlpha * s1)) - damping * oldU;
  du.Store(f->u);
  const V dv =
      V::Load(p->factorV) * (V::Load(p->by) - (axy * du + minusAlpha * s2)) - damping * oldV;
  dv.Store(f->v);
}

// Interior columns of `Rows` interior lane rows of one wave, advancing
// together (their dependency chains overlap). Always inlined, as UpdateEntry.
template <typename V, int L, int32_t Rows>
__attribute__((always_inline)) inline void InteriorWave(const Laned<L> &s, const int32_t *rows) {
  const V minusAlpha = V::Set(-s.alpha);
  const int64_t stride = s.part;
  const LanePixel<L> *pixel[Rows];
  LaneFlow<L> *flow[Rows];
  for (int32_t r = 0; r < Rows; ++r) {
    pixel[r] = s.pixel + static_cast<int64_t>(rows[r]) * stride + 1;
    flow[r] = s.flow + static_cast<int64_t>(rows[r]) * stride + 1;
  }
  for (int32_t c = 1; c <= s.lastInterior; ++c) {
#pragma GCC unroll 8
    for (int32_t r = 0; r < Rows; ++r) {
      UpdateEntry<V, L>(pixel[r], flow[r], stride, minusAlpha);
      ++pixel[r];
      ++flow[r];
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
#define ZK_FLOW_AVX 1
// Four lanes in the AVX unit. Only the additions, subtractions and
// multiplications of the SSE2 form, lane by lane: the same results.
struct Lanes4 {
  __m256d v;
  __attribute__((target("avx"))) static Lanes4 Load(const double *p) { return {_mm256_load_pd(p)}; }
  __attribute__((target("avx"))) void Store(double *p) const { _mm256_store_pd(p, v); }
  __attribute__((target("avx"))) static Lanes4 Zero() { return {_mm256_setzero_pd()}; }
  __attribute__((target("avx"))) static Lanes4 Set(double a) { return {_mm256_set1_pd(a)}; }
  __attribute__((target("avx"))) Lanes4 operator+(Lanes4 o) const {
    return {_mm256_add_pd(v, o.v)};
  }
  __attribute__((target("avx"))) Lanes4 operator-(Lanes4 o) const {
    return {_mm256_sub_pd(v, o.v)};
  }
  __attribute__((target("avx"))) Lanes4 operator*(Lanes4 o) const {
    return {_mm256_mul_pd(v, o.v)};
  }
};

// InteriorWave on four lanes, compiled for the AVX unit.
template <int32_t Rows>
__attribute__((target("avx"))) void InteriorWaveAvx(const Laned<4> &s, const int32_t *rows) {
  InteriorWave<Lanes4, 4, Rows>(s, rows);
}
#endif

// The interior columns of a full wave of `count` lane rows at once, in the
// vector unit of the layout.
template <int L>
inline void InteriorRows(const Laned<L> &s, const int32_t *rows, int32_t count) {
  WithConstant<1, kMaxWaveRows, kMaxWaveRows>(count, [&](auto n) {
    if constexpr (L == 2) {
      InteriorWave<Lanes2, 2, n>(s, rows);
    } else {
#if defined(ZK_FLOW_AVX)
      InteriorWaveAvx<n>(s, rows);
#endif
    }
  });
}

template <int L>
inline bool InteriorRow(const Laned<L> &s, int32_t row) {
  return row >= L && row <= s.height - 2 && s.lastInterior >= 1;
}

// One wave: the lane rows `rows[0 .. active)`, which never read what another
// writes, each updated over all its columns. When all `full` of them are
// interior rows their interior columns advance together.
template <int L>
void UpdateWave(const Laned<L> &laned, const int32_t *rows, int32_t active, int32_t full) {
  bool allInterior = active == full;
  for (int32_t r = 0; r < active; ++r) allInterior = allInterior && InteriorRow(laned, rows[r]);
  if (allInterior) {
    for (int32_t r = 0; r < active; ++r) UpdateColumnOne(laned, rows[r], 0);
    InteriorRows(laned, rows, active);
    for (int32_t r = 0; r < active; ++r)
      for (int32_t c = laned.lastInterior + 1; c < laned.part; ++c)
        UpdateColumnOne(laned, rows[r], c);
    return;
  }
  for (int32_t r = 0; r < active; ++r) {
    const int32_t q = rows[r];
    if (InteriorRow(laned, q)) {
      UpdateColumnOne(laned, q, 0);
      InteriorRows(laned, &rows[r], 1);
      for (int32_t c = laned.lastInterior + 1; c < laned.part; ++c) UpdateColumnOne(laned, q, c);
    } else {
      for (int32_t c = 0; c < laned.part; ++c) UpdateColumnOne(laned, q, c);
    }
  }
}

// Four lanes where the processor runs AVX and the rows are long enough to
// fill them.
inline bool UseFourLanes(int32_t width) {
#if defined(ZK_FLOW_AVX)
  static const bool avx = __builtin_cpu_supports("avx");
  return avx && width >= 64;
#else
  (void)width;
  return false;
#endif
}

// Returns body(IntConstant<L>{}) with the lane count L (2 or 4) of the
// layout for rows of `width` columns.
template <typename Body>
inline decltype(auto) WithLaneCount(int32_t width, Body &&body) {
#if defined(ZK_FLOW_AVX)
  if (UseFourLanes(width)) return body(IntConstant<4>{});
#else
  (void)width;
#endif
  return body(IntConstant<2>{});
}

}  // namespace zk::optical_flow
