#include "optical_flow/sor_sweeps.h"

#include <gtest/gtest.h>

#include "support/alloc_counter.h"
#include "support/optical_flow_fixtures.h"

namespace {

using zk::test::RandomSorSystem;
using zk::test::SameIncrements;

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
    RandomSorSystem warm(100, 100, 1);
    zk::optical_flow::SorSweeps(warm.View(), 4);
  }
  for (const auto &size : sizes) {
    for (int sweeps : {0, 1, 2, 3, 30, 70}) {
      RandomSorSystem plain(size[0], size[1], 17), wave(size[0], size[1], 17);
      zk::optical_flow::SorSweepsPlain(plain.View(), sweeps);
      {
        zk::test::AllocationCounter counter;
        zk::optical_flow::SorSweeps(wave.View(), sweeps);
        EXPECT_EQ(counter.count(), 0u);
      }
      // Bit-identical: the same operations on the same values in the same order.
      EXPECT_TRUE(SameIncrements(plain, wave))
          << size[0] << "x" << size[1] << ", " << sweeps << " sweeps";
    }
  }
}

TEST(SorSweepsTest, OnePixelRelaxesTowardsTheDampedSolution) {
  RandomSorSystem one(1, 1, 3);
  const double du0 = one.du[0], dv0 = one.dv[0];
  zk::optical_flow::SorSweepsPlain(one.View(), 1);
  const double alpha = 0.3;
  double du = 1.8 / (alpha * 0.05 + one.axx[0]) * (one.bx[0] - one.axy[0] * dv0) - 0.8 * du0;
  double dv = 1.8 / (alpha * 0.05 + one.ayy[0]) * (one.by[0] - one.axy[0] * du) - 0.8 * dv0;
  EXPECT_DOUBLE_EQ(one.du[0], du);
  EXPECT_DOUBLE_EQ(one.dv[0], dv);
}

}  // namespace
