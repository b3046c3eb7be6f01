// Failure reasons: what ZK_FAIL_IF, ZK_FAIL_IF_CAUSE, ReportFailure and the
// export barrier record for zk_last_error, per thread, and what a success
// leaves alone.
#include "frame/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "frame/guard.h"
#include "support/log_capture.h"
#include "zk.h"

namespace zk::test {
namespace {

// Runs `body` on a new thread, which has had no failure yet.
template <typename F>
void OnFreshThread(F &&body) {
  // Joining before returning keeps whatever the body captured by reference alive for as long as
  // the thread runs.
  std::thread thread(std::forward<F>(body));
  thread.join();
}

int RefuseWidth(int width) {
  // The trailing newline is for the log line; the recorded reason drops it.
  ZK_FAIL_IF(width < 1, -1, AV_LOG_ERROR, "width must be at least 1, not %d\n", width);
  return 1;
}

int RefuseQuietly(int count) {
  ZK_FAIL_IF(count < 0, -1, kNoLog, "count %d is negative", count);
  return 1;
}

int OpenMissing(const char *path) {
  // Nothing is opened: any path that is not null fails with a fixed ENOENT, so the expected text
  // does not depend on the file system.
  ZK_FAIL_IF_CAUSE(path != nullptr, -1, AV_LOG_ERROR, Cause::FromErrno(ENOENT).c_str(),
                   "Could not open source file %s\n", path);
  return 1;
}

TEST(FailureReason, EmptyAndNeverNullBeforeAnyFailure) {
  OnFreshThread([] {
    ASSERT_NE(zk_last_error(), nullptr);
    EXPECT_STREQ(zk_last_error(), "");
    // Compares addresses: both functions must hand out the same buffer on a given thread.
    EXPECT_EQ(zk_last_error(), LastFailure());
  });
}

TEST(FailureReason, CheckNamesTheRunningCallAndLogsTheMessageAsItIs) {
  LogCapture log(56);
  // The check returns -1, which equals the barrier's failure value, and that is how the barrier
  // knows to record the reason under the call's name.
  int result = Guarded<int>("zk_test_call", -1, [] { return RefuseWidth(0); });
  EXPECT_EQ(result, -1);
  EXPECT_STREQ(zk_last_error(), "zk_test_call: width must be at least 1, not 0");
  // One line in all: the check has logged already, so the barrier must not log the same failure
  // again.
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].first, AV_LOG_ERROR);
  EXPECT_EQ(log.Lines()[0].second, "width must be at least 1, not 0\n");
}

TEST(FailureReason, MessageThatNamesTheCallIsNotPrefixedTwice) {
  LogCapture log(-8);
  Guarded<int>("zk_test_call", -1, [] {
    ZK_FAIL_IF(true, -1, AV_LOG_ERROR, "zk_test_call: no handle\n");
    return 1;
  });
  EXPECT_STREQ(zk_last_error(), "zk_test_call: no handle");
  // A name that only begins like the call's is not the call's.
  Guarded<int>("zk_test", -1, [] {
    ZK_FAIL_IF(true, -1, AV_LOG_ERROR, "zk_test_call: no handle\n");
    return 1;
  });
  EXPECT_STREQ(zk_last_error(), "zk_test: zk_test_call: no handle");
}

TEST(FailureReason, CauseIsAppendedToTheReasonButNotToTheLogLine) {
  LogCapture log(56);
  QuietGuarded<int>("zk_test_open", -1, [] { return OpenMissing("/no/such.mp4"); });
  EXPECT_STREQ(zk_last_error(),
               "zk_test_open: Could not open source file /no/such.mp4: No such file or directory");
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].second, "Could not open source file /no/such.mp4\n");
}

TEST(FailureReason, CausesInTheirOwnWords) {
  EXPECT_STREQ(Cause::FromErrno(ENOENT).c_str(), "No such file or directory");
  EXPECT_STREQ(Cause::FromErrno(EACCES).c_str(), "Permission denied");
  EXPECT_STREQ(Cause::FromErrno(EISDIR).c_str(), "Is a directory");
  EXPECT_STREQ(Cause::FromAvError(AVERROR_INVALIDDATA).c_str(),
               "Invalid data found when processing input");
  // `AVERROR` wraps an errno value, so this must give the same words as `FromErrno`, while
  // FFmpeg's own codes, as above, have their own text.
  EXPECT_STREQ(Cause::FromAvError(AVERROR(ENOENT)).c_str(), "No such file or directory");
}

TEST(FailureReason, NoLogLevelRecordsWithoutALogLine) {
  LogCapture log(56);
  QuietGuarded<int>("zk_test_quiet", -1, [] { return RefuseQuietly(-3); });
  EXPECT_STREQ(zk_last_error(), "zk_test_quiet: count -3 is negative");
  EXPECT_TRUE(log.Lines().empty());
}

// A step that fails inside a call that then succeeds (a fallback took over)
// leaves the thread's reason as it was; the last step's reason shows when
// the call fails.
TEST(FailureReason, OnlyAFailingCallShowsWhatItsStepsReported) {
  LogCapture log(-8);
  // Gives the thread a known reason, so that a fallback call wrongly recording its failed step
  // would show.
  ReportFailure(kNoLog, nullptr, "before");
  EXPECT_EQ(Guarded<int>("zk_test_fallback", -1,
                         [] {
                           RefuseWidth(0);  // the first way fails
                           return 1;        // the second one works
                         }),
            1);
  EXPECT_STREQ(zk_last_error(), "before");
  EXPECT_EQ(Guarded<int>("zk_test_both", -1,
                         [] {
                           RefuseWidth(0);
                           // Both steps report, and the later one replaces the earlier: -4 appears
                           // in the reason, not 0.
                           return RefuseWidth(-4);
                         }),
            -1);
  EXPECT_STREQ(zk_last_error(), "zk_test_both: width must be at least 1, not -4");
  // A call without a value of its own fails exactly when it says why.
  GuardedVoid("zk_test_void", [] { RefuseWidth(-5); });
  EXPECT_STREQ(zk_last_error(), "zk_test_void: width must be at least 1, not -5");
  // NaN is the failure value of some calls.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN does not equal itself, so a barrier comparing the result with `==` alone would take this
  // failure for a success and drop the reason.
  EXPECT_TRUE(std::isnan(QuietGuarded<float>("zk_test_nan", nan, [&] {
    RefuseQuietly(-6);
    return nan;
  })));
  EXPECT_STREQ(zk_last_error(), "zk_test_nan: count -6 is negative");
}

// A call's own failure can give what its failed step reported as the cause.
TEST(FailureReason, TheStepsReasonIsTheCallsCause) {
  LogCapture log(-8);
  EXPECT_EQ(StepReason(), nullptr);
  Guarded<int>("zk_test_steps", -1, [] {
    // A call starts with no step reason, so nothing reported before it can pass for its cause.
    EXPECT_EQ(StepReason(), nullptr);
    RefuseWidth(0);
    // The step's text has no call name yet. The name goes in front once, when the call fails, and
    // so does not turn up again in the middle of the final reason.
    EXPECT_STREQ(StepReason(), "width must be at least 1, not 0");
    ZK_FAIL_IF_CAUSE(true, -1, kNoLog, StepReason(), "the output stays as it was");
    return 1;
  });
  EXPECT_STREQ(zk_last_error(),
               "zk_test_steps: the output stays as it was: width must be at least 1, not 0");
}

TEST(FailureReason, OutsideEveryCallTheMessageStandsAlone) {
  LogCapture log(-8);
  EXPECT_EQ(CurrentCall(), nullptr);
  // With no barrier around it there is no result to wait for: the check's message becomes the
  // thread's reason at once.
  RefuseWidth(-2);
  EXPECT_STREQ(zk_last_error(), "width must be at least 1, not -2");
}

TEST(FailureReason, MessageBecomesOneLine) {
  LogCapture log(-8);
  // The inner newline turns into a space and the line ends at the tail are dropped before the
  // cause is joined on with a colon.
  ReportFailure(kNoLog, "the cause", "first\nsecond\r\n\n");
  EXPECT_STREQ(zk_last_error(), "first second: the cause");
}

TEST(FailureReason, LongReasonIsCutNotOverrun) {
  LogCapture log(-8);
  const std::string word(5000, 'w');
  QuietGuarded<int>("zk_test_long", -1, [&] {
    ReportFailure(kNoLog, nullptr, "%s", word.c_str());
    return -1;
  });
  const std::string reason = zk_last_error();
  // The call's name counts towards the limit: `zk_test_long: ` takes 14 characters, which leaves
  // room for 1009 of the 5000 letters.
  EXPECT_EQ(reason.size(), 1023u);
  EXPECT_EQ(reason.rfind("zk_test_long: www", 0), 0u);
}

TEST(FailureReason, NestedBarriersKeepTheOutermostName) {
  LogCapture log(-8);
  Guarded<int>("zk_outer", -1, [] {
    EXPECT_STREQ(CurrentCall(), "zk_outer");
    // The inner barrier must neither put its own name in the reason nor clear the outer one when
    // it ends, which the next line checks.
    int inner = Guarded<int>("zk_inner", -1, [] { return RefuseWidth(0); });
    EXPECT_STREQ(CurrentCall(), "zk_outer");
    return inner;
  });
  EXPECT_EQ(CurrentCall(), nullptr);
  EXPECT_STREQ(zk_last_error(), "zk_outer: width must be at least 1, not 0");
}

// Each escaped exception, through the logging and the quiet barrier.
TEST(FailureReason, BarrierRecordsWhatEscaped) {
  struct Row {
    void (*raise)();
    const char *reason;
  };
  const Row rows[] = {
      {[] { throw std::bad_alloc(); }, "zk_test_throw: out of memory"},
      {[] { throw std::runtime_error("the table is cut short"); },
       "zk_test_throw: the table is cut short"},
      {[] { throw 7; }, "zk_test_throw: unexpected failure"},
  };
  for (const Row &row : rows) {
    {
      // The inner block ends this capture before the second one starts, so the quiet barrier is
      // judged on its own lines.
      LogCapture log(56);
      EXPECT_EQ(Guarded<int>("zk_test_throw", -5,
                             [&] {
                               row.raise();
                               return 1;
                             }),
                -5);
      EXPECT_STREQ(zk_last_error(), row.reason);
      ASSERT_EQ(log.Lines().size(), 1u);
      EXPECT_EQ(log.Lines()[0].first, AV_LOG_ERROR);
      // Here the logged line carries the call's name, unlike a failed check, whose message is
      // logged as it was written.
      EXPECT_EQ(log.Lines()[0].second, std::string(row.reason) + "\n");
    }
    LogCapture log(56);
    // Replaces the reason the first barrier left; otherwise the same text would still be there and
    // the quiet barrier would pass without recording anything.
    ReportFailure(kNoLog, nullptr, "something else");
    QuietGuardedVoid("zk_test_throw", [&] { row.raise(); });
    EXPECT_STREQ(zk_last_error(), row.reason);
    EXPECT_TRUE(log.Lines().empty());
  }
}

TEST(FailureReason, SuccessLeavesTheTextAsItWas) {
  LogCapture log(-8);
  ASSERT_EQ(zk_cube_info(nullptr, nullptr, nullptr, nullptr), -1);
  // Copied, because the pointer leads to a buffer that later calls may rewrite, and the comparison
  // at the end needs the old text.
  const std::string reason = zk_last_error();
  EXPECT_EQ(reason, "zk_cube_info: null table handle");
  // Successful calls, through the barrier and through exports.
  EXPECT_EQ(Guarded<int>("zk_test_ok", -1, [] { return RefuseWidth(4); }), 1);
  GuardedVoid("zk_test_ok", [] {});
  EXPECT_EQ(zk_af_count(), ZK_AF_COUNT);
  zk_set_worker_threads(-1);
  void *tracker = zk_init_tracker(8, 8, 10, 0.5);
  ASSERT_NE(tracker, nullptr);
  zk_free_tracker(tracker);
  EXPECT_EQ(zk_last_error(), LastFailure());
  EXPECT_EQ(reason, zk_last_error());
}

// Threads failing at the same time each read the reason of their own call.
TEST(FailureReasonThreads, EachThreadReadsItsOwnReason) {
  LogCapture log(-8);
  const int threads = 4, rounds = 300;
  std::vector<std::thread> pool;
  // One counter for each thread. They are separate `int` elements, so the threads can write them
  // without a lock.
  std::vector<int> mismatches(threads, 0);
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([t, &mismatches] {
      // A different width for each thread, -1 for the first down to -4 for the last, so a reason
      // leaking from another thread would not match `expected`.
      const int width = -1 - t;
      const std::string expected = "zk_init_tracker: invalid frame size " + std::to_string(width) +
                                   "x" + std::to_string(width);
      for (int i = 0; i < rounds; ++i) {
        if (zk_init_tracker(width, width, 10, 0.5) != nullptr) ++mismatches[t];
        if (expected != zk_last_error()) ++mismatches[t];
      }
    });
  // The counters may be read once all threads have ended.
  for (auto &thread : pool) thread.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace zk::test
