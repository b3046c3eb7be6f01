#include "optical_flow/sor_pipeline.h"

#include <gtest/gtest.h>

#include "support/optical_flow_fixtures.h"
#include "support/worker_scope.h"

namespace {

using zk::test::RandomSorSystem;
using zk::test::SameIncrements;
using zk::test::WorkerCountScope;

TEST(SorPipelineThreads, PipelinedSweepsGiveThePlainResultsForEveryShapeAndWorkerCount) {
  // Heights around the strip sizes and the groups' skew, widths with and
  // without interior pair columns; sweep counts that leave a partial last
  // group and that need more than one batch of groups.
  const int sizes[][2] = {{1, 1},  {2, 9},   {5, 3},  {9, 1},  {7, 16},
                          {12, 7}, {33, 18}, {64, 5}, {67, 9}, {130, 4}};
  struct Shape {
    int32_t group, strip;
  } shapes[] = {{1, 1}, {2, 1}, {2, 3}, {3, 2}, {4, 8}, {5, 4}, {6, 1}, {6, 5}, {9, 0}};
  for (int32_t workers : {1, 2, 3, 8}) {
    WorkerCountScope scope(workers);
    for (const auto &size : sizes)
      for (int sweeps : {1, 2, 7, 13})
        for (const Shape &shape : shapes) {
          RandomSorSystem plain(size[0], size[1], 23), piped(size[0], size[1], 23);
          zk::optical_flow::SorSweepsPlain(plain.View(), sweeps);
          zk::optical_flow::SorSweepsPipelined(piped.View(), sweeps, shape.group, shape.strip);
          EXPECT_TRUE(SameIncrements(plain, piped))
              << size[0] << "x" << size[1] << ", " << sweeps << " sweeps, group " << shape.group
              << ", strip " << shape.strip << ", " << workers << " workers";
        }
  }
  // More sweeps than one batch of groups holds (64 groups of one).
  WorkerCountScope scope(3);
  RandomSorSystem plain(6, 6, 4), piped(6, 6, 4);
  zk::optical_flow::SorSweepsPlain(plain.View(), 150);
  zk::optical_flow::SorSweepsPipelined(piped.View(), 150, 1, 2);
  EXPECT_TRUE(SameIncrements(plain, piped));
}

TEST(SorPipelineThreads, TheSweepsThatSolveLevelsMatchOnAnyWorkerCount) {
  // Big enough for the pipeline; the shape follows the worker count.
  ASSERT_GE(251 * 200, zk::optical_flow::kPipelineMinPixels);
  for (int32_t workers : {1, 2, 3, 8}) {
    WorkerCountScope scope(workers);
    RandomSorSystem plain(251, 200, 9), fast(251, 200, 9);
    zk::optical_flow::SorSweepsPlain(plain.View(), 30);
    zk::optical_flow::SorSweeps(fast.View(), 30);
    EXPECT_TRUE(SameIncrements(plain, fast)) << workers;
  }
}

}  // namespace
