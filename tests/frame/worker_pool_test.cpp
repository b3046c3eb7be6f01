// The worker pool: every chunk runs once, the split does not depend on the
// worker count, failures come back to the caller, wavefronts and concurrent
// or nested loops finish, and a limit of 1 starts no thread.
#include "frame/worker_pool.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "zk.h"

namespace {

// Restores the default limit when a test ends.
struct LimitScope {
  explicit LimitScope(int32_t count) { zk::SetWorkerLimit(count); }
  ~LimitScope() { zk::SetWorkerLimit(0); }
};

const int32_t kLimits[] = {1, 2, 3, 8, 0};

TEST(WorkerPoolThreads, EveryItemRunsOnceInChunksThatDependOnlyOnCountAndGrain) {
  struct Case {
    int64_t count, grain;
  };
  const Case cases[] = {{0, 4}, {1, 1}, {7, 3}, {100, 1}, {1000, 7}, {5, 100}, {64, 0}};
  for (int32_t limit : kLimits) {
    LimitScope scope(limit);
    for (const Case &c : cases) {
      std::vector<std::atomic<int>> hits(static_cast<size_t>(c.count));
      std::vector<int64_t> chunk_end(static_cast<size_t>(c.count), -1);
      zk::ParallelFor(c.count, c.grain, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
          hits[static_cast<size_t>(i)].fetch_add(1);
          chunk_end[static_cast<size_t>(i)] = end;
        }
      });
      int64_t grain = c.grain < 1 ? 1 : c.grain;
      for (int64_t i = 0; i < c.count; ++i) {
        EXPECT_EQ(hits[static_cast<size_t>(i)].load(), 1) << "limit " << limit << " item " << i;
        int64_t expected_end = std::min(c.count, (i / grain + 1) * grain);
        EXPECT_EQ(chunk_end[static_cast<size_t>(i)], expected_end) << "limit " << limit;
      }
    }
  }
}

TEST(WorkerPoolThreads, SetWorkerLimitFollowsTheCountRules) {
  // The processors this process may use: its affinity mask (taskset narrows it).
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int32_t hardware = std::max(1, CPU_COUNT(&set));
  EXPECT_EQ(zk_set_worker_threads(0), hardware);
  EXPECT_EQ(zk_set_worker_threads(1), 1);
  EXPECT_EQ(zk_set_worker_threads(-3), 1);  // unchanged
  EXPECT_EQ(zk::WorkerLimit(), 1);
  EXPECT_EQ(zk_set_worker_threads(2), std::min(2, hardware));
  EXPECT_EQ(zk_set_worker_threads(1 << 20), hardware);
  EXPECT_EQ(zk_set_worker_threads(0), hardware);
}

TEST(WorkerPoolThreads, AThrowingChunkReachesTheCallerAfterTheOthersFinish) {
  for (int32_t limit : kLimits) {
    LimitScope scope(limit);
    std::atomic<int> running{0}, finished{0};
    EXPECT_THROW(zk::ParallelFor(200, 1,
                                 [&](int64_t begin, int64_t) {
                                   running.fetch_add(1);
                                   if (begin == 17) throw std::runtime_error("chunk 17");
                                   finished.fetch_add(1);
                                 }),
                 std::runtime_error);
    // Chunks before the failing one all ran; whatever started has ended.
    EXPECT_GE(finished.load(), 17);
    EXPECT_EQ(running.load(), finished.load() + 1);
  }
}

// Each chunk is a row that may only start a column once the row above has
// passed it: the result must equal the plain row-by-row order.
TEST(WorkerPoolThreads, AWavefrontOfDependentRowsMatchesTheSerialOrder) {
  const int32_t rows = 40, cols = 300;
  std::vector<int64_t> serial(static_cast<size_t>(rows * cols));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      int64_t above =
          r > 0 ? serial[static_cast<size_t>((r - 1) * cols + std::min(c + 1, cols - 1))] : 1;
      int64_t left = c > 0 ? serial[static_cast<size_t>(r * cols + c - 1)] : 1;
      serial[static_cast<size_t>(r * cols + c)] = (above * 31 + left * 7 + r + c) % 1000003;
    }
  for (int32_t limit : kLimits) {
    LimitScope scope(limit);
    std::vector<int64_t> grid(serial.size(), 0);
    std::vector<std::atomic<int32_t>> done(static_cast<size_t>(rows));
    zk::ParallelFor(rows, 1, [&](int64_t row_begin, int64_t) {
      int32_t r = static_cast<int32_t>(row_begin);
      for (int32_t c = 0; c < cols; ++c) {
        if (r > 0) zk::WaitForProgress(done[static_cast<size_t>(r - 1)], std::min(c + 2, cols));
        int64_t above =
            r > 0 ? grid[static_cast<size_t>((r - 1) * cols + std::min(c + 1, cols - 1))] : 1;
        int64_t left = c > 0 ? grid[static_cast<size_t>(r * cols + c - 1)] : 1;
        grid[static_cast<size_t>(r * cols + c)] = (above * 31 + left * 7 + r + c) % 1000003;
        done[static_cast<size_t>(r)].store(c + 1, std::memory_order_release);
      }
    });
    EXPECT_EQ(grid, serial) << "limit " << limit;
  }
}

TEST(WorkerPoolThreads, ConcurrentAndNestedLoopsFromSeveralHostThreadsFinish) {
  LimitScope scope(0);
  const int kHosts = 8;
  std::vector<int64_t> sums(kHosts, 0);
  std::vector<std::thread> hosts;
  for (int h = 0; h < kHosts; ++h)
    hosts.emplace_back([&, h] {
      std::vector<int64_t> partial(64, 0);
      for (int round = 0; round < 20; ++round)
        zk::ParallelFor(64, 1, [&](int64_t outer, int64_t) {
          std::atomic<int64_t> inner_sum{0};
          zk::ParallelFor(100, 9, [&](int64_t begin, int64_t end) {
            int64_t s = 0;
            for (int64_t i = begin; i < end; ++i) s += i;
            inner_sum.fetch_add(s);
          });
          partial[static_cast<size_t>(outer)] += inner_sum.load();
        });
      for (int64_t p : partial) sums[static_cast<size_t>(h)] += p;
    });
  for (std::thread &t : hosts) t.join();
  for (int64_t s : sums) EXPECT_EQ(s, 20 * 64 * 4950);
}

// A background loop runs every chunk once while its starter goes on (at a
// limit of 1 the starter runs it inside Start), reports when it is done,
// hands a chunk's exception to Finish, and loops on one object follow each
// other; several host threads' loops at once all finish.
TEST(WorkerPoolThreads, BackgroundLoopsRunEveryChunkOnceBesideTheirStarter) {
  for (int32_t limit : kLimits) {
    LimitScope scope(limit);
    zk::BackgroundLoop loop;
    EXPECT_TRUE(loop.Done());
    for (int round = 0; round < 50; ++round) {
      std::vector<std::atomic<int>> hits(97);
      auto body = [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) hits[static_cast<size_t>(i)].fetch_add(1);
      };
      loop.Start(97, 5, body);
      if (limit == 1) {
        EXPECT_TRUE(loop.Done()) << "a limit of 1 runs the loop in Start";
      }
      loop.Finish();
      EXPECT_TRUE(loop.Done());
      for (const auto &hit : hits) ASSERT_EQ(hit.load(), 1) << "limit " << limit;
    }
    std::atomic<int> ran{0};
    auto failing = [&](int64_t begin, int64_t) {
      ran.fetch_add(1);
      if (begin == 3) throw std::runtime_error("chunk 3");
    };
    if (limit == 1) {
      EXPECT_THROW(loop.Start(10, 1, failing), std::runtime_error);
    } else {
      loop.Start(10, 1, failing);
      EXPECT_THROW(loop.Finish(), std::runtime_error);
    }
    EXPECT_GE(ran.load(), 4);
    EXPECT_NO_THROW(loop.Finish());  // the exception is handed over once
  }
  // The pool's threads run a loop whose starter does not wait: Done turns
  // true without Finish (at the default limit, where the pool has threads).
  LimitScope scope(0);
  if (zk::WorkerLimit() > 1) {
    zk::BackgroundLoop loop;
    std::atomic<bool> go{false};
    std::thread::id starter = std::this_thread::get_id();
    std::atomic<bool> elsewhere{false};
    auto body = [&](int64_t, int64_t) {
      while (!go.load()) std::this_thread::yield();
      if (std::this_thread::get_id() != starter) elsewhere = true;
    };
    loop.Start(1, 1, body);
    go = true;
    while (!loop.Done()) std::this_thread::yield();
    loop.Finish();
    EXPECT_TRUE(elsewhere.load());
  }
  std::vector<std::thread> hosts;
  std::atomic<int64_t> total{0};
  for (int h = 0; h < 6; ++h)
    hosts.emplace_back([&] {
      zk::BackgroundLoop loop;
      for (int round = 0; round < 30; ++round) {
        auto body = [&](int64_t begin, int64_t end) { total.fetch_add(end - begin); };
        loop.Start(40, 3, body);
        zk::ParallelFor(10, 1, [&](int64_t, int64_t) { total.fetch_add(1); });
        loop.Finish();
      }
    });
  for (std::thread &t : hosts) t.join();
  EXPECT_EQ(total.load(), 6 * 30 * 50);
}

TEST(WorkerPoolDeathTest, ALimitOfOneStartsNoThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no pool yet
  EXPECT_EXIT(
      {
        zk_set_worker_threads(1);
        std::atomic<int64_t> sum{0};
        std::thread::id caller = std::this_thread::get_id();
        bool other_thread = false;
        zk::ParallelFor(1000, 1, [&](int64_t begin, int64_t) {
          sum += begin;
          if (std::this_thread::get_id() != caller) other_thread = true;
        });
        std::exit(sum == 499500 && !other_thread && zk::PoolThreadsStarted() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
