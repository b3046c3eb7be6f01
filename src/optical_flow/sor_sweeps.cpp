#include "optical_flow/sor_sweeps.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/worker_pool.h"

namespace optical_flow {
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

// The fast sweeps work on a paired layout. Row y's left half (columns
// [0, half)) and row y - 1's right half (columns [half, width)) share pair
// row y, column by column, as the two lanes of each pair entry: lane 0 holds
// (x, y) and lane 1 holds (half + x, y - 1). There are height + 1 pair rows;
// lane 1 of pair row 0, lane 0 of pair row height and, for an odd width,
// lane 1 of the last pair column are unused.
//
// Visiting pair rows in order, columns left to right, runs every pixel after
// its left and upper neighbours and before its right and lower ones, as the
// row-major order does: a left half's upper and lower neighbours are in the
// pair rows above and below in the same lane, and so are a right half's; a
// right half's first pixel follows its left neighbour, the end of the left
// half one pair row up; a left half's last pixel precedes its right
// neighbour, the start of the right half one pair row down. The two lanes of
// a pair row never read each other, so the vector unit updates both at once
// with each lane doing exactly the scalar operations.

// Per pair entry: relaxation factors 1.8 / (diagonal + weights) (they do not
// change from sweep to sweep), coupling, right-hand sides and the link
// weight to the right and lower neighbours, each for both lanes.
struct alignas(16) PairPixel {
  double factorU[2], factorV[2], axy[2], bx[2], by[2], phi[2];
};
struct alignas(16) PairFlow {
  double u[2], v[2];
};

struct Paired {
  PairPixel *pixel;
  PairFlow *flow;
  int32_t width, height, half;  // image size; pair columns
  double alpha;
  // Pair columns [1, lastInterior] have, in both lanes, all four neighbours
  // in their own lane (empty when lastInterior < 1).
  int32_t lastInterior;
};

inline int64_t PairCount(int32_t width, int32_t height) {
  return static_cast<int64_t>(height + 1) * ((width + 1) / 2);
}

// Pair entry and lane of pixel (x, y).
inline void Locate(const Paired &s, int32_t x, int32_t y, int64_t &entry, int32_t &lane) {
  if (x < s.half) {
    entry = static_cast<int64_t>(y) * s.half + x;
    lane = 0;
  } else {
    entry = static_cast<int64_t>(y + 1) * s.half + (x - s.half);
    lane = 1;
  }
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

// One lane of pair entries [0, count) of a pair row from the image row
// starting at pixel `first` (x0, y); the other lane is left alone.
void PairLane(const SorSystem &s, const Paired &paired, int64_t entry, int32_t lane, int32_t x0,
              int32_t y, int32_t count) {
  const double damping = s.alpha * 0.05;
  const int64_t first = static_cast<int64_t>(y) * s.width + x0;
  PairPixel *pixel = paired.pixel + entry;
  PairFlow *flow = paired.flow + entry;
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

void ClearLane(const Paired &paired, int64_t entry, int32_t lane, int32_t count) {
  for (int32_t c = 0; c < count; ++c) {
    PairPixel &pixel = paired.pixel[entry + c];
    PairFlow &flow = paired.flow[entry + c];
    pixel.factorU[lane] = pixel.factorV[lane] = pixel.axy[lane] = 0;
    pixel.bx[lane] = pixel.by[lane] = pixel.phi[lane] = 0;
    flow.u[lane] = flow.v[lane] = 0;
  }
}

// The paired layout in the scratch; FillPairRow fills it.
Paired Layout(const SorSystem &s) {
  const bool odd = reinterpret_cast<uintptr_t>(s.scratch) % 16 != 0;
  double *aligned = s.scratch + (odd ? 1 : 0);
  const int32_t half = (s.width + 1) / 2;
  const int64_t count = PairCount(s.width, s.height);
  return {reinterpret_cast<PairPixel *>(aligned),
          reinterpret_cast<PairFlow *>(aligned + 12 * count),
          s.width,
          s.height,
          half,
          s.alpha,
          std::min(half - 2, s.width - half - 2)};
}

// Fills pair row q: lane 0 from the left half of image row q, lane 1 from
// the right half of row q - 1. Unused lanes (lane 1 of pair row 0, lane 0 of
// the last pair row, lane 1 of an odd width's last pair column) are cleared.
void FillPairRow(const SorSystem &s, const Paired &paired, int32_t q) {
  const int32_t half = paired.half, right = s.width - half;
  const int64_t entry = static_cast<int64_t>(q) * half;
  if (q < s.height)
    PairLane(s, paired, entry, 0, 0, q, half);
  else
    ClearLane(paired, entry, 0, half);
  if (q > 0) {
    PairLane(s, paired, entry, 1, half, q - 1, right);
    if (right < half) ClearLane(paired, entry + right, 1, 1);
  } else {
    ClearLane(paired, entry, 1, half);
  }
}

// Copies pair row q's increments back to the image rows it holds.
void EmptyPairRow(const Paired &paired, const SorSystem &s, int32_t q) {
  const int32_t half = paired.half, right = s.width - half;
  const PairFlow *flow = paired.flow + static_cast<int64_t>(q) * half;
  if (q < s.height) {
    const int64_t o = static_cast<int64_t>(q) * s.width;
    for (int32_t c = 0; c < half; ++c) {
      s.du[o + c] = flow[c].u[0];
      s.dv[o + c] = flow[c].v[0];
    }
  }
  if (q > 0) {
    const int64_t o = static_cast<int64_t>(q - 1) * s.width + half;
    for (int32_t c = 0; c < right; ++c) {
      s.du[o + c] = flow[c].u[1];
      s.dv[o + c] = flow[c].v[1];
    }
  }
}

// Updates pixel (x, y) one value at a time, with the border tests.
inline void UpdateOne(const Paired &s, int32_t x, int32_t y) {
  int64_t at, n;
  int32_t lane, l;
  Locate(s, x, y, at, lane);
  const PairPixel *pixel = s.pixel;
  PairFlow *flow = s.flow;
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
  const PairPixel &p = pixel[at];
  PairFlow &f = flow[at];
  const double alpha = s.alpha;
  const double du =
      p.factorU[lane] * (p.bx[lane] - (p.axy[lane] * f.v[lane] + (-alpha) * s1)) - 0.8 * f.u[lane];
  f.u[lane] = du;
  f.v[lane] = p.factorV[lane] * (p.by[lane] - (p.axy[lane] * du + (-alpha) * s2)) - 0.8 * f.v[lane];
}

// Pair column c of pair row `row` (both lanes, where they hold a pixel).
inline void UpdateColumnOne(const Paired &s, int32_t row, int32_t c) {
  if (row < s.height) UpdateOne(s, c, row);
  if (row > 0 && s.half + c < s.width) UpdateOne(s, s.half + c, row - 1);
}

// Both lanes of an interior pair entry (all four neighbours in the lane).
struct Lanes {
#if defined(__SSE2__)
  __m128d v;
  static Lanes Load(const double *p) { return {_mm_load_pd(p)}; }
  void Store(double *p) const { _mm_store_pd(p, v); }
  static Lanes Zero() { return {_mm_setzero_pd()}; }
  static Lanes Set(double a) { return {_mm_set1_pd(a)}; }
  Lanes operator+(Lanes o) const { return {_mm_add_pd(v, o.v)}; }
  Lanes operator-(Lanes o) const { return {_mm_sub_pd(v, o.v)}; }
  Lanes operator*(Lanes o) const { return {_mm_mul_pd(v, o.v)}; }
#else
  double a, b;
  static Lanes Load(const double *p) { return {p[0], p[1]}; }
  void Store(double *p) const { p[0] = a, p[1] = b; }
  static Lanes Zero() { return {0.0, 0.0}; }
  static Lanes Set(double x) { return {x, x}; }
  Lanes operator+(Lanes o) const { return {a + o.a, b + o.b}; }
  Lanes operator-(Lanes o) const { return {a - o.a, b - o.b}; }
  Lanes operator*(Lanes o) const { return {a * o.a, b * o.b}; }
#endif
};

// One interior pair entry: the operations of UpdateOne lane by lane.
// `stride` is the number of entries per pair row.
inline void UpdateEntry(const PairPixel *p, PairFlow *f, int64_t stride, Lanes minusAlpha) {
  const Lanes phi = Lanes::Load(p->phi);
  const Lanes left = Lanes::Load(p[-1].phi), up = Lanes::Load(p[-stride].phi);
  Lanes s1 = Lanes::Zero(), s2 = Lanes::Zero();
  s1 = s1 + left * Lanes::Load(f[-1].u);
  s2 = s2 + left * Lanes::Load(f[-1].v);
  s1 = s1 + phi * Lanes::Load(f[1].u);
  s2 = s2 + phi * Lanes::Load(f[1].v);
  s1 = s1 + up * Lanes::Load(f[-stride].u);
  s2 = s2 + up * Lanes::Load(f[-stride].v);
  s1 = s1 + phi * Lanes::Load(f[stride].u);
  s2 = s2 + phi * Lanes::Load(f[stride].v);
  const Lanes axy = Lanes::Load(p->axy), oldU = Lanes::Load(f->u), oldV = Lanes::Load(f->v),
              damping = Lanes::Set(0.8);
  const Lanes du = Lanes::Load(p->factorU) * (Lanes::Load(p->bx) - (axy * oldV + minusAlpha * s1)) -
                   damping * oldU;
  du.Store(f->u);
  const Lanes dv = Lanes::Load(p->factorV) * (Lanes::Load(p->by) - (axy * du + minusAlpha * s2)) -
                   damping * oldV;
  dv.Store(f->v);
}

// Interior columns of `Rows` interior pair rows of one wave, advancing
// together (their dependency chains overlap).
template <int32_t Rows>
void UpdateInteriorWave(const Paired &s, const int32_t *rows) {
  const Lanes minusAlpha = Lanes::Set(-s.alpha);
  const int64_t stride = s.half;
  const PairPixel *pixel[Rows];
  PairFlow *flow[Rows];
  for (int32_t r = 0; r < Rows; ++r) {
    pixel[r] = s.pixel + static_cast<int64_t>(rows[r]) * stride + 1;
    flow[r] = s.flow + static_cast<int64_t>(rows[r]) * stride + 1;
  }
  for (int32_t c = 1; c <= s.lastInterior; ++c) {
#pragma GCC unroll 8
    for (int32_t r = 0; r < Rows; ++r) {
      UpdateEntry(pixel[r], flow[r], stride, minusAlpha);
      ++pixel[r];
      ++flow[r];
    }
  }
}

inline bool InteriorRow(const Paired &s, int32_t row) {
  return row >= 2 && row <= s.height - 2 && s.lastInterior >= 1;
}

// The interior columns of a full wave of `rows` pair rows at once.
void UpdateInteriorRows(const Paired &s, const int32_t *rows, int32_t count) {
  switch (count) {
    case 1:
      return UpdateInteriorWave<1>(s, rows);
    case 2:
      return UpdateInteriorWave<2>(s, rows);
    case 3:
      return UpdateInteriorWave<3>(s, rows);
    case 4:
      return UpdateInteriorWave<4>(s, rows);
    case 5:
      return UpdateInteriorWave<5>(s, rows);
    default:
      return UpdateInteriorWave<6>(s, rows);
  }
}

// One wave: the pair rows `rows[0 .. active)`, which never read what another
// writes, each updated over all its columns. When all `full` of them are
// interior rows their interior columns advance together.
void UpdateWave(const Paired &paired, const int32_t *rows, int32_t active, int32_t full) {
  bool allInterior = active == full;
  for (int32_t r = 0; r < active; ++r) allInterior = allInterior && InteriorRow(paired, rows[r]);
  if (allInterior) {
    for (int32_t r = 0; r < active; ++r) UpdateColumnOne(paired, rows[r], 0);
    UpdateInteriorRows(paired, rows, active);
    for (int32_t r = 0; r < active; ++r)
      for (int32_t c = paired.lastInterior + 1; c < paired.half; ++c)
        UpdateColumnOne(paired, rows[r], c);
    return;
  }
  for (int32_t r = 0; r < active; ++r) {
    const int32_t p = rows[r];
    if (InteriorRow(paired, p)) {
      UpdateColumnOne(paired, p, 0);
      UpdateInteriorWave<1>(paired, &rows[r]);
      for (int32_t c = paired.lastInterior + 1; c < paired.half; ++c) UpdateColumnOne(paired, p, c);
    } else {
      for (int32_t c = 0; c < paired.half; ++c) UpdateColumnOne(paired, p, c);
    }
  }
}

// Pipelined sweeps. Sweep s visits pair row q at wave q + 2s (see
// SorSweeps); (s, q) needs (s, q - 1) and (s - 1, q + 1), both of the wave
// before. The sweeps form groups of `group` consecutive ones, the pair rows
// strips of `strip`; a task is one group over one strip, skewed so that
// sweep i of the group covers pair rows [j strip - 2i, (j + 1) strip - 2i)
// of strip j: within the task every needed value of its own group is either
// its own (an earlier wave of the task) or from the group's previous strip,
// and the first sweep of the group needs, from the last sweep of the group
// before, the strips up to the one holding the pair row below its lowest.
// Each group counts the strips it has finished; a task waits for those
// counts and then runs its waves in order, so every pixel sees exactly the
// values of the plain order whichever thread runs it.
constexpr int32_t kMaxPipelineGroups = 64;

struct alignas(64) StripCount {
  std::atomic<int32_t> done{0};
};

void PipelineBatch(const Paired &paired, int32_t firstSweep, int32_t sweeps, int32_t group,
                   int32_t strip) {
  const int32_t pairRows = paired.height + 1;
  const int32_t groups = (sweeps + group - 1) / group;
  const int32_t strips = (pairRows + 2 * (group - 1) + strip - 1) / strip;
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
    const int32_t top = j * strip, bottom = std::min(pairRows, (j + 1) * strip);
    if (g > 0 && top < pairRows) {
      // The pair row below the group's first sweep's lowest one, in the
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
        if (q >= 0 && q < pairRows) rows[active++] = q;
      }
      UpdateWave(paired, rows, active, count);
    }
    counts[g].done.store(j + 1, std::memory_order_release);
  });
}

}  // namespace

void SorSweepsPlain(const SorSystem &system, int32_t sweeps) {
  for (int32_t sweep = 0; sweep < sweeps; ++sweep)
    for (int32_t y = 0; y < system.height; ++y)
      for (int32_t x = 0; x < system.width; ++x) UpdatePixelPlain(system, x, y);
}

int64_t SorScratchDoubles(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return 2;
  return 16 * PairCount(width, height) + 2;
}

void SorSweepsOneThread(const SorSystem &system, int32_t sweeps) {
  const int32_t width = system.width, height = system.height;
  if (sweeps < 1 || width < 1 || height < 1) return;
  const Paired paired = Layout(system);
  const int32_t pairRows = height + 1;
  // Sweep s visits pair row p at wave d = p + 2s. When (s, p) runs, pair row
  // p - 1 already holds sweep s (wave d - 1), pair row p + 1 still holds
  // sweep s - 1 (it was done at wave d - 1 and sweep s reaches it only at
  // wave d + 1), so every pixel sees exactly the values of the plain order.
  // The pair rows of one wave are two apart and never read what another
  // writes: they advance column by column together.
  // Rows in flight: enough to overlap the chains, few enough that the band
  // of about 2 * group pair rows that a group of sweeps works on stays in
  // the core's cache while the group passes over it.
  constexpr int32_t kMaxRows = 6;
  const int32_t group = width > 960 ? 4 : kMaxRows;
  int32_t rows[kMaxRows];
  // The sweeps run in groups of `group`, each completing before the next
  // starts. The first group fills the layout just ahead of its leading
  // sweep (which reads up to one pair row below its own), and the last one
  // copies each pair row out as soon as its last sweep is done with it, so
  // that both happen while the rows are in cache.
  int32_t filled = 0;
  for (int32_t first = 0; first < sweeps; first += group) {
    const int32_t count = std::min(group, sweeps - first);
    const int32_t waves = (pairRows - 1) + 2 * (count - 1);
    const bool last = first + count >= sweeps;
    for (int32_t d = 0; d <= waves; ++d) {
      for (; filled < pairRows && filled <= d + 1; ++filled) FillPairRow(system, paired, filled);
      int32_t active = 0;
      for (int32_t s = 0; s < count; ++s) {
        const int32_t p = d - 2 * s;
        if (p >= 0 && p < pairRows) rows[active++] = p;
      }
      UpdateWave(paired, rows, active, group);
      const int32_t done = d - 2 * (count - 1);
      if (last && done >= 0) EmptyPairRow(paired, system, done);
    }
  }
}

}  // namespace optical_flow

namespace optical_flow {

void SorSweepsPipelined(const SorSystem &system, int32_t sweeps, int32_t group, int32_t strip) {
  const int32_t width = system.width, height = system.height;
  if (sweeps < 1 || width < 1 || height < 1) return;
  group = std::clamp(group, 1, 6);
  strip = std::max(strip, 1);
  const Paired paired = Layout(system);
  const int32_t pairRows = height + 1;
  const int64_t rowGrain = std::max<int64_t>(1, 4096 / std::max(1, paired.half));
  zk::ParallelFor(pairRows, rowGrain, [&](int64_t begin, int64_t end) {
    for (int64_t q = begin; q < end; ++q) FillPairRow(system, paired, static_cast<int32_t>(q));
  });
  const int32_t batch = kMaxPipelineGroups * group;
  for (int32_t first = 0; first < sweeps; first += batch)
    PipelineBatch(paired, first, std::min(batch, sweeps - first), group, strip);
  zk::ParallelFor(pairRows, rowGrain, [&](int64_t begin, int64_t end) {
    for (int64_t q = begin; q < end; ++q) EmptyPairRow(paired, system, static_cast<int32_t>(q));
  });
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

}  // namespace optical_flow
