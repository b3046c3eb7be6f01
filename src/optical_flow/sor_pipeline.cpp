#include "optical_flow/sor_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "frame/worker_pool.h"
#include "optical_flow/sor_lanes.h"

namespace zk::optical_flow {
namespace {

// Pipelined sweeps. Sweep s visits lane row q at wave q + 2s (see
// the one-thread wavefront in sor_sweeps.cpp); (s, q) needs (s, q - 1) and (s - 1, q + 1), both of
// the wave before. The sweeps form groups of `group` consecutive ones, the lane rows strips of
// `strip`; a task is one group over one strip, skewed so that sweep i of the group covers lane rows
// [j strip - 2i, (j + 1) strip - 2i) of strip j: within the task every needed value of its own
// group is either its own (an earlier wave of the task) or from the group's previous strip, and the
// first sweep of the group needs, from the last sweep of the group before, the strips up to the one
// holding the lane row below its lowest. Each group counts the strips it has finished; a task waits
// for those counts and then runs its waves in order, so every pixel sees exactly the values of the
// plain order whichever thread runs it.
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
    int32_t rows[kMaxWaveRows];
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
  const Laned<L> laned = LaneLayout<L>(system);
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

}  // namespace

void SorSweepsPipelined(const SorSystem &system, int32_t sweeps, int32_t group, int32_t strip) {
  if (sweeps < 1 || system.width < 1 || system.height < 1) return;
  group = std::clamp(group, 1, kMaxWaveRows);
  strip = std::max(strip, 1);
  WithLaneCount(system.width, [&](auto lanes) { Pipelined<lanes>(system, sweeps, group, strip); });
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
  *group = std::clamp(sweeps / workers, 2, kMaxWaveRows);
  *strip = std::clamp((height + 1) / (4 * workers), 4, 8);
}

}  // namespace zk::optical_flow
