// The relaxation sweeps of SorSweeps as a pipeline on the library's worker
// pool: groups of consecutive sweeps follow one another down the image, each
// on its own thread, with every pixel updated in the defining order.
#pragma once

#include <cstdint>

#include "optical_flow/sor_sweeps.h"

namespace zk::optical_flow {

// The sweeps as a pipelined wavefront on the worker pool: groups of `group`
// consecutive sweeps (1 to 6) move down the image strip by strip (`strip`
// pair rows at a time), each group as soon as the one before has left the
// rows it needs, so that several groups run at once on different threads.
// Every pixel still sees exactly the values of the plain order, so the
// results do not depend on the group, the strip or the worker count.
void SorSweepsPipelined(const SorSystem &system, int32_t sweeps, int32_t group, int32_t strip);

// Systems smaller than this run on the calling thread.
constexpr int64_t kPipelineMinPixels = 50000;

// The group and strip SorSweeps uses for `workers` workers.
void PipelineShape(int32_t width, int32_t height, int32_t sweeps, int32_t workers, int32_t *group,
                   int32_t *strip);

}  // namespace zk::optical_flow
