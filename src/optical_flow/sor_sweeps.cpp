#include "optical_flow/sor_sweeps.h"

#include <algorithm>
#include <cstdint>

#include "frame/worker_pool.h"
#include "optical_flow/sor_lanes.h"
#include "optical_flow/sor_pipeline.h"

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

// The wavefront on the calling thread.
template <int L>
void OneThread(const SorSystem &system, int32_t sweeps) {
  const Laned<L> laned = LaneLayout<L>(system);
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
  const int32_t group = system.width > 960 ? 4 : kMaxWaveRows;
  int32_t rows[kMaxWaveRows];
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
  WithLaneCount(system.width, [&](auto lanes) { OneThread<lanes>(system, sweeps); });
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

}  // namespace zk::optical_flow
