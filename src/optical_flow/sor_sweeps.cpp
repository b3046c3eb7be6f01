#include "optical_flow/sor_sweeps.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Per pixel, packed: relaxation factors, coupling, right-hand sides and the
// pixel's link weight (to its right and lower neighbours).
struct PackedPixel {
  double factorU, factorV, axy, bx, by, phi;
};

struct Packed {
  PackedPixel *pixel;
  double *uv;  // du, dv interleaved
  int32_t width, height;
  double alpha;
};

// Fills the packed arrays. The factors do not change from sweep to sweep:
// k sums the link weights in the order left, right, up, down and is scaled
// by alpha, exactly as in the plain update.
Packed Pack(const SorSystem &s) {
  // 16-byte alignment for the vector loads of uv.
  const bool odd = reinterpret_cast<uintptr_t>(s.scratch) % 16 != 0;
  double *aligned = s.scratch + (odd ? 1 : 0);
  const int64_t n = static_cast<int64_t>(s.width) * s.height;
  Packed packed{reinterpret_cast<PackedPixel *>(aligned), aligned + 6 * n, s.width, s.height,
                s.alpha};
  const double damping = s.alpha * 0.05;
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x) {
      const int64_t o = static_cast<int64_t>(y) * s.width + x;
      double k = 0;
      if (x > 0) k += s.phi[o - 1];
      if (x < s.width - 1) k += s.phi[o];
      if (y > 0) k += s.phi[o - s.width];
      if (y < s.height - 1) k += s.phi[o];
      k = k * s.alpha;
      packed.pixel[o] = {1.8 / (damping + s.axx[o] + k),
                         1.8 / (damping + s.ayy[o] + k),
                         s.axy[o],
                         s.bx[o],
                         s.by[o],
                         s.phi[o]};
      packed.uv[2 * o] = s.du[o];
      packed.uv[2 * o + 1] = s.dv[o];
    }
  return packed;
}

void Unpack(const Packed &packed, const SorSystem &s) {
  const int64_t n = static_cast<int64_t>(s.width) * s.height;
  for (int64_t o = 0; o < n; ++o) {
    s.du[o] = packed.uv[2 * o];
    s.dv[o] = packed.uv[2 * o + 1];
  }
}

// s1 and s2 of the plain update as the two lanes of one vector: each lane
// sees the same multiplications and additions in the same order.
struct NeighbourSums {
#if defined(__SSE2__)
  __m128d v = _mm_setzero_pd();
  void Add(double w, const double *uv) {
    v = _mm_add_pd(v, _mm_mul_pd(_mm_set1_pd(w), _mm_load_pd(uv)));
  }
  double First() const { return _mm_cvtsd_f64(v); }
  double Second() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
#else
  double a = 0, b = 0;
  void Add(double w, const double *uv) {
    a += w * uv[0];
    b += w * uv[1];
  }
  double First() const { return a; }
  double Second() const { return b; }
#endif
};

// Updates pixel (x, y) of the packed system. `Interior` drops the border
// tests for pixels whose four neighbours exist.
template <bool Interior>
inline void UpdatePacked(const Packed &s, int32_t x, int32_t y) {
  const int32_t width = s.width;
  const int64_t o = static_cast<int64_t>(y) * width + x;
  const PackedPixel *pixel = s.pixel;
  double *uv = s.uv;
  NeighbourSums sum;
  if (Interior || x > 0) sum.Add(pixel[o - 1].phi, uv + 2 * (o - 1));
  if (Interior || x < width - 1) sum.Add(pixel[o].phi, uv + 2 * (o + 1));
  if (Interior || y > 0) sum.Add(pixel[o - width].phi, uv + 2 * (o - width));
  if (Interior || y < s.height - 1) sum.Add(pixel[o].phi, uv + 2 * (o + width));
  const PackedPixel &p = pixel[o];
  const double alpha = s.alpha;
  const double du =
      p.factorU * (p.bx - (p.axy * uv[2 * o + 1] + (-alpha) * sum.First())) - 0.8 * uv[2 * o];
  uv[2 * o] = du;
  uv[2 * o + 1] = p.factorV * (p.by - (p.axy * du + (-alpha) * sum.Second())) - 0.8 * uv[2 * o + 1];
}

// The interior update of column x for a row given by its packed pixels and
// increments (the same operations as UpdatePacked<true>).
inline void UpdateInteriorRow(const PackedPixel *row, double *uv, int32_t x, int32_t width,
                              double alpha) {
  NeighbourSums sum;
  sum.Add(row[x - 1].phi, uv + 2 * (x - 1));
  sum.Add(row[x].phi, uv + 2 * (x + 1));
  sum.Add(row[x - width].phi, uv + 2 * (x - width));
  sum.Add(row[x].phi, uv + 2 * (x + width));
  const PackedPixel &p = row[x];
  const double du =
      p.factorU * (p.bx - (p.axy * uv[2 * x + 1] + (-alpha) * sum.First())) - 0.8 * uv[2 * x];
  uv[2 * x] = du;
  uv[2 * x + 1] = p.factorV * (p.by - (p.axy * du + (-alpha) * sum.Second())) - 0.8 * uv[2 * x + 1];
}

// Interior columns of `Rows` interior rows of one wave, advancing together.
template <int32_t Rows>
void UpdateInteriorWave(const Packed &s, const int32_t *rows) {
  const PackedPixel *pixel[Rows];
  double *uv[Rows];
  for (int32_t r = 0; r < Rows; ++r) {
    pixel[r] = s.pixel + static_cast<int64_t>(rows[r]) * s.width;
    uv[r] = s.uv + 2 * static_cast<int64_t>(rows[r]) * s.width;
  }
  for (int32_t x = 1; x < s.width - 1; ++x)
    for (int32_t r = 0; r < Rows; ++r) UpdateInteriorRow(pixel[r], uv[r], x, s.width, s.alpha);
}

}  // namespace

void SorSweepsPlain(const SorSystem &system, int32_t sweeps) {
  for (int32_t sweep = 0; sweep < sweeps; ++sweep)
    for (int32_t y = 0; y < system.height; ++y)
      for (int32_t x = 0; x < system.width; ++x) UpdatePixelPlain(system, x, y);
}

void SorSweeps(const SorSystem &system, int32_t sweeps) {
  const int32_t width = system.width, height = system.height;
  if (sweeps < 1 || width < 1 || height < 1) return;
  const Packed packed = Pack(system);
  // Sweep s visits row y at wave d = y + 2s. When (s, y) runs, row y - 1
  // already holds sweep s (wave d - 1), row y + 1 still holds sweep s - 1
  // (it was done at wave d - 1 and sweep s reaches it only at wave d + 1), so
  // every pixel sees exactly the values of the plain order. The rows of one
  // wave are two apart and never read what another writes: they advance
  // column by column together, which overlaps their dependency chains.
  // Rows in flight: enough to overlap the chains, few enough that the band
  // of about 2 * group rows that a group of sweeps works on stays in the
  // core's cache while the group passes over it.
  constexpr int32_t kMaxRows = 6;
  const int32_t group = width > 960 ? 4 : kMaxRows;
  int32_t rows[kMaxRows];
  // The sweeps run in groups of `group`, each completing before the next
  // starts.
  for (int32_t first = 0; first < sweeps; first += group) {
    const int32_t count = std::min(group, sweeps - first);
    const int32_t waves = (height - 1) + 2 * (count - 1);
    for (int32_t d = 0; d <= waves; ++d) {
      int32_t active = 0;
      for (int32_t s = 0; s < count; ++s) {
        int32_t y = d - 2 * s;
        if (y >= 0 && y < height) rows[active++] = y;
      }
      if (width < 3) {
        for (int32_t r = 0; r < active; ++r)
          for (int32_t x = 0; x < width; ++x) UpdatePacked<false>(packed, x, rows[r]);
        continue;
      }
      for (int32_t r = 0; r < active; ++r) UpdatePacked<false>(packed, 0, rows[r]);
      // The usual case: a full wave of interior rows.
      if (active == group && rows[active - 1] > 0 && rows[0] < height - 1) {
        if (group == kMaxRows)
          UpdateInteriorWave<kMaxRows>(packed, rows);
        else
          UpdateInteriorWave<4>(packed, rows);
      } else {
        for (int32_t x = 1; x < width - 1; ++x) {
          for (int32_t r = 0; r < active; ++r) {
            const int32_t y = rows[r];
            if (y > 0 && y < height - 1)
              UpdatePacked<true>(packed, x, y);
            else
              UpdatePacked<false>(packed, x, y);
          }
        }
      }
      for (int32_t r = 0; r < active; ++r) UpdatePacked<false>(packed, width - 1, rows[r]);
    }
  }
  Unpack(packed, system);
}

}  // namespace optical_flow
