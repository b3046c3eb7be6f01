// The relaxation sweeps of the flow solver's level system: successive
// over-relaxation with factor 1.8 in row-major Gauss-Seidel order, du and dv
// updated together at each pixel. Allocates nothing.
#pragma once

#include <cstdint>

namespace zk::optical_flow {

struct SorSystem {
  double *du, *dv;                // increments, updated in place
  const double *axy, *axx, *ayy;  // coupling and diagonal data terms
  const double *bx, *by;          // right-hand sides
  const double *phi;              // smoothness weight of each pixel's right/lower link
  int32_t width, height;
  double alpha;
  // Scratch of SorScratchDoubles(width, height) doubles for SorSweeps, which
  // lays each pixel's coefficients and its relaxation factors
  // 1.8 / (diagonal + weights) (they do not change from sweep to sweep) out
  // for the vector unit. Not used by SorSweepsPlain.
  double *scratch;
};

int64_t SorScratchDoubles(int32_t width, int32_t height);

// The sweeps pixel by pixel in the defining order.
void SorSweepsPlain(const SorSystem &system, int32_t sweeps);

// The same sweeps with identical results. Each row is cut into two parts
// (four where the processor has AVX), each updated together with the
// parts of the rows above it, one pixel of each per vector operation (see
// sor_lanes.h), and the sweeps run as a wavefront: several advance at once
// on rows two apart. Every pixel still sees its left and upper neighbours
// already updated and its right and lower ones not yet, while the processor
// overlaps the independent updates and the rows stay in cache from one
// sweep to the next. On more than one worker (and a system big enough to
// gain from them) the sweeps run as a pipeline on the library's worker pool
// (SorSweepsPipelined in sor_pipeline.h); otherwise on the calling thread.
// The results are the same bits either way.
void SorSweeps(const SorSystem &system, int32_t sweeps);

// The sweeps on the calling thread alone.
void SorSweepsOneThread(const SorSystem &system, int32_t sweeps);

}  // namespace zk::optical_flow
