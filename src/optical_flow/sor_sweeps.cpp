#include "optical_flow/sor_sweeps.h"

#include <algorithm>

namespace optical_flow {
namespace {

// Sum of the link weights of pixel (x, y) in the order left, right, up,
// down, times alpha.
inline double LinkWeight(const SorSystem &s, int32_t x, int32_t y) {
  const int64_t o = static_cast<int64_t>(y) * s.width + x;
  double k = 0;
  if (x > 0) k += s.phi[o - 1];
  if (x < s.width - 1) k += s.phi[o];
  if (y > 0) k += s.phi[o - s.width];
  if (y < s.height - 1) k += s.phi[o];
  return k * s.alpha;
}

void ComputeFactors(const SorSystem &s) {
  const double damping = s.alpha * 0.05;
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x) {
      const int64_t o = static_cast<int64_t>(y) * s.width + x;
      double k = LinkWeight(s, x, y);
      s.factorU[o] = 1.8 / (damping + s.axx[o] + k);
      s.factorV[o] = 1.8 / (damping + s.ayy[o] + k);
    }
}

// Updates pixel (x, y). `Interior` drops the border tests for pixels whose
// four neighbours exist; the arithmetic is the same either way.
template <bool Interior>
inline void UpdatePixel(const SorSystem &s, int32_t x, int32_t y) {
  const int32_t width = s.width;
  const int64_t o = static_cast<int64_t>(y) * width + x;
  double *du = s.du, *dv = s.dv;
  const double *phi = s.phi;
  double s1 = 0, s2 = 0;
  if (Interior || x > 0) {
    double w = phi[o - 1];
    s1 += w * du[o - 1];
    s2 += w * dv[o - 1];
  }
  if (Interior || x < width - 1) {
    double w = phi[o];
    s1 += w * du[o + 1];
    s2 += w * dv[o + 1];
  }
  if (Interior || y > 0) {
    double w = phi[o - width];
    s1 += w * du[o - width];
    s2 += w * dv[o - width];
  }
  if (Interior || y < s.height - 1) {
    double w = phi[o];
    s1 += w * du[o + width];
    s2 += w * dv[o + width];
  }
  const double alpha = s.alpha;
  du[o] = s.factorU[o] * (s.bx[o] - (s.axy[o] * dv[o] + (-alpha) * s1)) - 0.8 * du[o];
  dv[o] = s.factorV[o] * (s.by[o] - (s.axy[o] * du[o] + (-alpha) * s2)) - 0.8 * dv[o];
}

// The defining form, with the factor computed at every visit.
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

}  // namespace

void SorSweepsPlain(const SorSystem &system, int32_t sweeps) {
  for (int32_t sweep = 0; sweep < sweeps; ++sweep)
    for (int32_t y = 0; y < system.height; ++y)
      for (int32_t x = 0; x < system.width; ++x) UpdatePixelPlain(system, x, y);
}

void SorSweeps(const SorSystem &system, int32_t sweeps) {
  const int32_t width = system.width, height = system.height;
  if (sweeps < 1 || width < 1 || height < 1) return;
  ComputeFactors(system);
  // Sweep s visits row y at wave d = y + 2s. When (s, y) runs, row y - 1
  // already holds sweep s (wave d - 1), row y + 1 still holds sweep s - 1
  // (it was done at wave d - 1 and sweep s reaches it only at wave d + 1), so
  // every pixel sees exactly the values of the plain order. The rows of one
  // wave are two apart and never read what another writes: they advance
  // column by column together, which overlaps their dependency chains and
  // keeps a band of about 2 * sweeps rows in cache for all the sweeps.
  constexpr int32_t kMaxRows = 64;
  int32_t rows[kMaxRows];
  const int32_t lastWave = (height - 1) + 2 * (sweeps - 1);
  // With more sweeps than rows in flight, the waves are processed in passes
  // of at most kMaxRows sweeps; each pass is itself a plain-order run.
  for (int32_t first = 0; first < sweeps; first += kMaxRows) {
    const int32_t count = std::min(kMaxRows, sweeps - first);
    const int32_t waves = (height - 1) + 2 * (count - 1);
    for (int32_t d = 0; d <= waves && d <= lastWave; ++d) {
      int32_t active = 0;
      for (int32_t s = 0; s < count; ++s) {
        int32_t y = d - 2 * s;
        if (y >= 0 && y < height) rows[active++] = y;
      }
      if (width < 3) {
        for (int32_t r = 0; r < active; ++r)
          for (int32_t x = 0; x < width; ++x) UpdatePixel<false>(system, x, rows[r]);
        continue;
      }
      for (int32_t r = 0; r < active; ++r) UpdatePixel<false>(system, 0, rows[r]);
      for (int32_t x = 1; x < width - 1; ++x) {
        for (int32_t r = 0; r < active; ++r) {
          const int32_t y = rows[r];
          if (y > 0 && y < height - 1)
            UpdatePixel<true>(system, x, y);
          else
            UpdatePixel<false>(system, x, y);
        }
      }
      for (int32_t r = 0; r < active; ++r) UpdatePixel<false>(system, width - 1, rows[r]);
    }
  }
}

}  // namespace optical_flow
