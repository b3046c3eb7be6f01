#include "optical_flow/sor_sweeps.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "frame/worker_pool.h"

namespace zk::optical_flow {
namespace {

// The defining update of pixel (x, y).
inline void UpdatePixelPlain(const SorSystem &s, int32_t x, int32_t y) {
  const int32_t width = s.width;
  const int64_t o = static_cast<int64_t>(y) * width + x;
  double *du = s.du, *dv = s.dv;
  const double *phi = s.phi;
  double s1 = 0, s2 = 0, k = 0;
  if (x > 0) {
    double w = phi[o - 1];
    s1 += w * du[o - 1];
    s2 += w * dv[o - 1];
    k += w;
  }
  if (x < width - 1) {
    double w = phi[o];
    s1 += w * du[o + 1];
    s2 += w * dv[o + 1];
    k += w;
  }
  if (y > 0) {
    double w = phi[o - width];
    s1 += w * du[o - width];
    s2 += w * dv[o - width];
    k += w;
  }
  if (y < s.height - 1) {
    double w = phi[o];
    s1 += w * du[o + width];
    s2 += w * dv[o + width];
    k += w;
  }
  const double alpha = s.alpha;
  k = k * alpha;
  du[o] = (1.8 / (alpha * 0.05 + s.axx[o] + k)) * (s.bx[o] - (s.axy[o] * dv[o] + (-alpha) * s1)) -
          0.8 * du[o];
  dv[o] = (1.8 / (alpha * 0.05 + s.ayy[o] + k)) * (s.by[o] - (s.axy[o] * du[o] + (-alpha) * s2)) -
          0.8 * dv[o];
}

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
inline void Locate(const Laned<L> &s, int32_t x, int32_t y, int64_t &entry, int32_t &lane) {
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
Laned<L> Layout(const SorSystem &s) {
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
  Locate(s, x, y, at, lane);
  const LanePixel<L> *pixel = s.pixel;
  LaneFlow<L> *flow = s.flow;
  const double phi = pixel[at].phi[lane];
  double s1 = 0, s2 = 0;
  if (x > 0) {
    Locate(s, x - 1, y, n, l);
    const double w = pixel[n].phi[l];
    s1 += w * flow[n].u[l];
    s2 += w * flow[n].v[l];
  }
  if (x < s.width - 1) {
    Locate(s, x + 1, y, n, l);
    s1 += phi * flow[n].u[l];
    s2 += phi * flow[n].v[l];
  }
  if (y > 0) {
    Locate(s, x, y - 1, n, l);
    const double w = pixel[n].phi[l];
    s1 += w * flow[n].u[l];
    s2 += w * flow[n].v[l];
  }
  if (y < s.height - 1) {
    Locate(s, x, y + 1, n, l);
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
template <typename V, int L>
inline void UpdateEntry(const LanePixel<L> *p, LaneFlow<L> *f, int64_t stride, V minusAlpha) {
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
// together (their dependency chains overlap).
template <typename V, int L, int32_t Rows>
inline void InteriorWave(const Laned<L> &s, const int32_t *rows) {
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

template <int32_t Rows>
void InteriorWave2(const Laned<2> &s, const int32_t *rows) {
  InteriorWave<Lanes2, 2, Rows>(s, rows);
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

template <int32_t Rows>
__attribute__((target("avx"))) void InteriorWave4(const Laned<4> &s, const int32_t *rows) {
  const Lanes4 minusAlpha = Lanes4::Set(-s.alpha);
  const int64_t stride = s.part;
  const LanePixel<4> *pixel[Rows];
  LaneFlow<4> *flow[Rows];
  for (int32_t r = 0; r < Rows; ++r) {
    pixel[r] = s.pixel + static_cast<int64_t>(rows[r]) * stride + 1;
    flow[r] = s.flow + static_cast<int64_t>(rows[r]) * stride + 1;
  }
  for (int32_t c = 1; c <= s.lastInterior; ++c) {
#pragma GCC unroll 8
    for (int32_t r = 0; r < Rows; ++r) {
      const LanePixel<4> *p = pixel[r];
      LaneFlow<4> *f = flow[r];
      const Lanes4 phi = Lanes4::Load(p->phi);
      const Lanes4 left = Lanes4::Load(p[-1].phi), up = Lanes4::Load(p[-stride].phi);
      Lanes4 s1 = Lanes4::Zero(), s2 = Lanes4::Zero();
      s1 = s1 + left * Lanes4::Load(f[-1].u);
      s2 = s2 + left * Lanes4::Load(f[-1].v);
      s1 = s1 + phi * Lanes4::Load(f[1].u);
      s2 = s2 + phi * Lanes4::Load(f[1].v);
      s1 = s1 + up * Lanes4::Load(f[-stride].u);
      s2 = s2 + up * Lanes4::Load(f[-stride].v);
      s1 = s1 + phi * Lanes4::Load(f[stride].u);
      s2 = s2 + phi * Lanes4::Load(f[stride].v);
      const Lanes4 axy = Lanes4::Load(p->axy), oldU = Lanes4::Load(f->u), oldV = Lanes4::Load(f->v),
                   damping = Lanes4::Set(0.8);
      const Lanes4 du =
          Lanes4::Load(p->factorU) * (Lanes4::Load(p->bx) - (axy * oldV + minusAlpha * s1)) -
          damping * oldU;
      du.Store(f->u);
      const Lanes4 dv =
          Lanes4::Load(p->factorV) * (Lanes4::Load(p->by) - (axy * du + minusAlpha * s2)) -
          damping * oldV;
      dv.Store(f->v);
      ++pixel[r];
      ++flow[r];
    }
  }
}
#endif

// The interior columns of a full wave of `count` lane rows at once.
inline void InteriorRows(const Laned<2> &s, const int32_t *rows, int32_t count) {
  switch (count) {
    case 1:
      return InteriorWave2<1>(s, rows);
    case 2:
      return InteriorWave2<2>(s, rows);
    case 3:
      return InteriorWave2<3>(s, rows);
    case 4:
      return InteriorWave2<4>(s, rows);
    case 5:
      return InteriorWave2<5>(s, rows);
    default:
      return InteriorWave2<6>(s, rows);
  }
}

#if defined(ZK_FLOW_AVX)
inline void InteriorRows(const Laned<4> &s, const int32_t *rows, int32_t count) {
  switch (count) {
    case 1:
      return InteriorWave4<1>(s, rows);
    case 2:
      return InteriorWave4<2>(s, rows);
    case 3:
      return InteriorWave4<3>(s, rows);
    case 4:
      return InteriorWave4<4>(s, rows);
    case 5:
      return InteriorWave4<5>(s, rows);
    default:
      return InteriorWave4<6>(s, rows);
  }
}
#endif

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

// Pipelined sweeps. Sweep s visits lane row q at wave q + 2s (see
// OneThread below); (s, q) needs (s, q - 1) and (s - 1, q + 1), both of the
// wave before. The sweeps form groups of `group` consecutive ones, the lane
// rows strips of `strip`; a task is one group over one strip, skewed so that
// sweep i of the group covers lane rows [j strip - 2i, (j + 1) strip - 2i)
// of strip j: within the task every needed value of its own group is either
// its own (an earlier wave of the task) or from the group's previous strip,
// and the first sweep of the group needs, from the last sweep of the group
// before, the strips up to the one holding the lane row below its lowest.
// Each group counts the strips it has finished; a task waits for those
// counts and then runs its waves in order, so every pixel sees exactly the
// values of the plain order whichever thread runs it.
constexpr int32_t kMaxPipelineGroups = 64;

struct alignas(64) StripCount {
  std::atomic<int32_t> done{0};
};

template <int L>
void PipelineBatch(const Laned<L> &laned, int32_t firstSweep, int32_t sweeps, int32_t group,
                   int32_t strip) {
  const int32_t laneRows = laned.rows;
  const int32_t groups = (sweeps + group - 1) / group;
  const int32_t strips = (laneRows + 2 * (group - 1) + strip - 1) / strip;
  const int32_t delta = 1 + 2 * (group - 1) / strip;
  const int64_t keys = strips + static_cast<int64_t>(delta + 1) * (groups - 1);
  StripCount counts[kMaxPipelineGroups];
  // Tasks in order of key j + (delta + 1) g: both tasks one depends on have
  // the key before, so each waits only for tasks claimed before it.
  zk::ParallelFor(keys * groups, 1, [&](int64_t task, int64_t) {
    const int32_t g = static_cast<int32_t>(task % groups);
    const int64_t j64 = task / groups - static_cast<int64_t>(delta + 1) * g;
    if (j64 < 0 || j64 >= strips) return;
    const int32_t j = static_cast<int32_t>(j64);
    if (j > 0) zk::WaitForProgress(counts[g].done, j);
    const int32_t top = j * strip, bottom = std::min(laneRows, (j + 1) * strip);
    if (g > 0 && top < laneRows) {
      // The lane row below the group's first sweep's lowest one, in the
      // previous group's last sweep.
      const int32_t needed = std::min(strips, (bottom + 2 * (group - 1)) / strip + 1);
      zk::WaitForProgress(counts[g - 1].done, needed);
    }
    const int32_t first = firstSweep + g * group;
    const int32_t count = std::min(group, firstSweep + sweeps - first);
    int32_t rows[6];
    for (int32_t t = top; t < (j + 1) * strip; ++t) {
      int32_t active = 0;
      for (int32_t i = 0; i < count; ++i) {
        const int32_t q = t - 2 * i;
        if (q >= 0 && q < laneRows) rows[active++] = q;
      }
      UpdateWave(laned, rows, active, count);
    }
    counts[g].done.store(j + 1, std::memory_order_release);
  });
}

template <int L>
void Pipelined(const SorSystem &system, int32_t sweeps, int32_t group, int32_t strip) {
  const Laned<L> laned = Layout<L>(system);
  const int64_t rowGrain = std::max<int64_t>(1, 4096 / std::max(1, L * laned.part));
  zk::ParallelFor(laned.rows, rowGrain, [&](int64_t begin, int64_t end) {
    for (int64_t q = begin; q < end; ++q) FillLaneRow(system, laned, static_cast<int32_t>(q));
  });
  const int32_t batch = kMaxPipelineGroups * group;
  for (int32_t first = 0; first < sweeps; first += batch)
    PipelineBatch(laned, first, std::min(batch, sweeps - first), group, strip);
  zk::ParallelFor(laned.rows, rowGrain, [&](int64_t begin, int64_t end) {
    for (int64_t q = begin; q < end; ++q) EmptyLaneRow(laned, system, static_cast<int32_t>(q));
  });
}

template <int L>
void OneThread(const SorSystem &system, int32_t sweeps) {
  const Laned<L> laned = Layout<L>(system);
  const int32_t laneRows = laned.rows;
  // Sweep s visits lane row q at wave d = q + 2s. When (s, q) runs, lane row
  // q - 1 already holds sweep s (wave d - 1), lane row q + 1 still holds
  // sweep s - 1 (it was done at wave d - 1 and sweep s reaches it only at
  // wave d + 1), so every pixel sees exactly the values of the plain order.
  // The lane rows of one wave are two apart and never read what another
  // writes: they advance column by column together.
  // Rows in flight: enough to overlap the chains, few enough that the band
  // of about 2 * group lane rows that a group of sweeps works on stays in
  // the core's cache while the group passes over it.
  constexpr int32_t kMaxRows = 6;
  const int32_t group = system.width > 960 ? 4 : kMaxRows;
  int32_t rows[kMaxRows];
  // The sweeps run in groups of `group`, each completing before the next
  // starts. The first group fills the layout just ahead of its leading
  // sweep (which reads up to one lane row below its own), and the last one
  // copies each lane row out as soon as its last sweep is done with it, so
  // that both happen while the rows are in cache.
  int32_t filled = 0;
  for (int32_t first = 0; first < sweeps; first += group) {
    const int32_t count = std::min(group, sweeps - first);
    const int32_t waves = (laneRows - 1) + 2 * (count - 1);
    const bool last = first + count >= sweeps;
    for (int32_t d = 0; d <= waves; ++d) {
      for (; filled < laneRows && filled <= d + 1; ++filled) FillLaneRow(system, laned, filled);
      int32_t active = 0;
      for (int32_t s = 0; s < count; ++s) {
        const int32_t q = d - 2 * s;
        if (q >= 0 && q < laneRows) rows[active++] = q;
      }
      UpdateWave(laned, rows, active, group);
      const int32_t done = d - 2 * (count - 1);
      if (last && done >= 0) EmptyLaneRow(laned, system, done);
    }
  }
}

// Four lanes where the processor runs AVX and the rows are long enough to
// fill them.
bool UseFourLanes(int32_t width) {
#if defined(ZK_FLOW_AVX)
  static const bool avx = __builtin_cpu_supports("avx");
  return avx && width >= 64;
#else
  (void)width;
  return false;
#endif
}

}  // namespace

void SorSweepsPlain(const SorSystem &system, int32_t sweeps) {
  for (int32_t sweep = 0; sweep < sweeps; ++sweep)
    for (int32_t y = 0; y < system.height; ++y)
      for (int32_t x = 0; x < system.width; ++x) UpdatePixelPlain(system, x, y);
}

int64_t SorScratchDoubles(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return 8;
  // Either layout, with room to align it.
  return 8 * std::max(2 * LaneEntries<2>(width, height), 4 * LaneEntries<4>(width, height)) + 8;
}

void SorSweepsOneThread(const SorSystem &system, int32_t sweeps) {
  if (sweeps < 1 || system.width < 1 || system.height < 1) return;
#if defined(ZK_FLOW_AVX)
  if (UseFourLanes(system.width)) return OneThread<4>(system, sweeps);
#endif
  OneThread<2>(system, sweeps);
}

void SorSweepsPipelined(const SorSystem &system, int32_t sweeps, int32_t group, int32_t strip) {
  if (sweeps < 1 || system.width < 1 || system.height < 1) return;
  group = std::clamp(group, 1, 6);
  strip = std::max(strip, 1);
#if defined(ZK_FLOW_AVX)
  if (UseFourLanes(system.width)) return Pipelined<4>(system, sweeps, group, strip);
#endif
  Pipelined<2>(system, sweeps, group, strip);
}

void SorSweeps(const SorSystem &system, int32_t sweeps) {
  const int32_t workers = zk::WorkerLimit();
  const int64_t pixels = static_cast<int64_t>(system.width) * system.height;
  // Small systems and one worker: the one-thread wavefront.
  if (workers <= 1 || sweeps < 2 || pixels < kPipelineMinPixels) {
    SorSweepsOneThread(system, sweeps);
    return;
  }
  int32_t group, strip;
  PipelineShape(system.width, system.height, sweeps, workers, &group, &strip);
  SorSweepsPipelined(system, sweeps, group, strip);
}

void PipelineShape(int32_t width, int32_t height, int32_t sweeps, int32_t workers, int32_t *group,
                   int32_t *strip) {
  // Small systems: a group per sweep, so that many run at once on short
  // rows. Larger ones: groups of a few sweeps, one or two per worker, for
  // the independent updates that keep a core busy.
  workers = std::max(1, workers);
  if (static_cast<int64_t>(width) * height < 40000) {
    *group = 1;
    *strip = 4;
    return;
  }
  *group = std::clamp(sweeps / workers, 2, 6);
  *strip = std::clamp((height + 1) / (4 * workers), 4, 8);
}

}  // namespace zk::optical_flow
