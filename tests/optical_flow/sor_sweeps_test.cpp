#include "optical_flow/sor_sweeps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/worker_pool.h"
#include "support/alloc_counter.h"
#include "support/optical_flow_fixtures.h"

namespace {

// Couplings in [-0.1, 0.1), alpha 0.3.
zk::test::RandomSorSystem System(int w, int h, unsigned seed) {
  return zk::test::RandomSorSystem(w, h, seed, 0.1, 0.3);
}

bool SameBits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(SorSweepsTest, WavefrontOrderGivesExactlyThePlainResults) {
  // Widths on both sides of the wide-row grouping, heights around the group,
  // odd and even widths around the smallest ones whose halves have interior
  // columns, heights around the smallest with interior pair rows.
  const int sizes[][2] = {{1, 1},
                          {1, 7},
                          {7, 1},
                          {2, 2},
                          {3, 5},
                          {4, 4},
                          {5, 3},
                          {6, 2},
                          {6, 6},
                          {7, 5},
                          {8, 4},
                          {9, 9},
                          {10, 3},
                          {11, 12},
                          {17, 9},
                          {40, 33},
                          {5, 140},
                          {33, 18},
                          {970, 11},
                          {961, 4},
                          {963, 13},
                          // Four lanes from 64 columns on: parts of unequal widths.
                          {64, 3},
                          {65, 7},
                          {66, 66},
                          {67, 5},
                          {127, 10},
                          {130, 2}};
  // The first use of the worker pool starts its threads (allocations that
  // happen once per process); the sweeps themselves allocate nothing.
  {
    zk::test::RandomSorSystem warm = System(100, 100, 1);
    zk::optical_flow::SorSweeps(warm.View(), 4);
  }
  for (const auto &size : sizes) {
    for (int sweeps : {0, 1, 2, 3, 30, 70}) {
      zk::test::RandomSorSystem plain = System(size[0], size[1], 17),
                                wave = System(size[0], size[1], 17);
      zk::optical_flow::SorSweepsPlain(plain.View(), sweeps);
      {
        zk::test::AllocationCounter counter;
        zk::optical_flow::SorSweeps(wave.View(), sweeps);
        EXPECT_EQ(counter.count(), 0u);
      }
      // Bit-identical: the same operations on the same values in the same order.
      EXPECT_TRUE(SameBits(plain.du, wave.du))
          << size[0] << "x" << size[1] << ", " << sweeps << " sweeps";
      EXPECT_TRUE(SameBits(plain.dv, wave.dv))
          << size[0] << "x" << size[1] << ", " << sweeps << " sweeps";
    }
  }
}

// Restores the default worker count when a test ends.
struct WorkerScope {
  explicit WorkerScope(int32_t count) { zk::SetWorkerLimit(count); }
  ~WorkerScope() { zk::SetWorkerLimit(0); }
};

TEST(SorSweepsThreads, PipelinedSweepsGiveThePlainResultsForEveryShapeAndWorkerCount) {
  // Heights around the strip sizes and the groups' skew, widths with and
  // without interior pair columns; sweep counts that leave a partial last
  // group and that need more than one batch of groups.
  const int sizes[][2] = {{1, 1},  {2, 9},   {5, 3},  {9, 1},  {7, 16},
                          {12, 7}, {33, 18}, {64, 5}, {67, 9}, {130, 4}};
  struct Shape {
    int32_t group, strip;
  } shapes[] = {{1, 1}, {2, 1}, {2, 3}, {3, 2}, {4, 8}, {5, 4}, {6, 1}, {6, 5}, {9, 0}};
  for (int32_t workers : {1, 2, 3, 8}) {
    WorkerScope scope(workers);
    for (const auto &size : sizes)
      for (int sweeps : {1, 2, 7, 13})
        for (const Shape &shape : shapes) {
          zk::test::RandomSorSystem plain = System(size[0], size[1], 23),
                                    piped = System(size[0], size[1], 23);
          zk::optical_flow::SorSweepsPlain(plain.View(), sweeps);
          zk::optical_flow::SorSweepsPipelined(piped.View(), sweeps, shape.group, shape.strip);
          EXPECT_TRUE(SameBits(plain.du, piped.du) && SameBits(plain.dv, piped.dv))
              << size[0] << "x" << size[1] << ", " << sweeps << " sweeps, group " << shape.group
              << ", strip " << shape.strip << ", " << workers << " workers";
        }
  }
  // More sweeps than one batch of groups holds (64 groups of one).
  WorkerScope scope(3);
  zk::test::RandomSorSystem plain = System(6, 6, 4), piped = System(6, 6, 4);
  zk::optical_flow::SorSweepsPlain(plain.View(), 150);
  zk::optical_flow::SorSweepsPipelined(piped.View(), 150, 1, 2);
  EXPECT_TRUE(SameBits(plain.du, piped.du) && SameBits(plain.dv, piped.dv));
}

TEST(SorSweepsThreads, TheSweepsThatSolveLevelsMatchOnAnyWorkerCount) {
  // Big enough for the pipeline; the shape follows the worker count.
  ASSERT_GE(251 * 200, zk::optical_flow::kPipelineMinPixels);
  for (int32_t workers : {1, 2, 3, 8}) {
    WorkerScope scope(workers);
    zk::test::RandomSorSystem plain = System(251, 200, 9), fast = System(251, 200, 9);
    zk::optical_flow::SorSweepsPlain(plain.View(), 30);
    zk::optical_flow::SorSweeps(fast.View(), 30);
    EXPECT_TRUE(SameBits(plain.du, fast.du) && SameBits(plain.dv, fast.dv)) << workers;
  }
}

TEST(SorSweepsTest, OnePixelRelaxesTowardsTheDampedSolution) {
  zk::test::RandomSorSystem one = System(1, 1, 3);
  const double du0 = one.du[0], dv0 = one.dv[0];
  zk::optical_flow::SorSweepsPlain(one.View(), 1);
  const double alpha = 0.3;
  double du = 1.8 / (alpha * 0.05 + one.axx[0]) * (one.bx[0] - one.axy[0] * dv0) - 0.8 * du0;
  double dv = 1.8 / (alpha * 0.05 + one.ayy[0]) * (one.by[0] - one.axy[0] * du) - 0.8 * dv0;
  EXPECT_DOUBLE_EQ(one.du[0], du);
  EXPECT_DOUBLE_EQ(one.dv[0], dv);
}

}  // namespace
