// Stopping long calls: the registry zk_cancel reaches handles through, a
// long call's view of the request, and the barrier's handling of a stopped
// computation.
#include "frame/cancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "frame/guard.h"
#include "zk.h"

namespace zk::test {
namespace {

// Exercises cancellation from both ends: requests go in by handle address through `zk_cancel` or
// `RequestCancel`, and come out where a running body polls `Stopping` or where `RunCancellable`
// returns its failure value. A handle has to be registered before a request can reach it and
// forgotten before its memory goes. A request stays pending until a long call uses it up, which is
// why several tests run a second call afterwards or look at the request outside a call.
struct FakeHandle {
  CancelRequest cancel;
};

// Registers a handle for the test's life.
class Registered {
 public:
  Registered() { RegisterCancellable(&handle, &handle.cancel); }
  // The destructor body runs before the member is destroyed, so the registry lets go of the
  // address while the handle still exists.
  ~Registered() { ForgetCancellable(&handle); }
  FakeHandle handle;
};

TEST(Cancel, OnlyRegisteredHandlesAreReached) {
  FakeHandle stranger;
  EXPECT_FALSE(RequestCancel(nullptr));
  EXPECT_FALSE(RequestCancel(&stranger));
  zk_cancel(nullptr);  // does nothing
  zk_cancel(&stranger);
  {
    // A long call would pick up a pending request, so this shows that neither attempt above left
    // one on the unregistered handle.
    LongCall call(&stranger.cancel);
    EXPECT_FALSE(call.StopAsked());
  }
  Registered live;
  EXPECT_TRUE(RequestCancel(&live.handle));
  ForgetCancellable(&live.handle);
  EXPECT_FALSE(RequestCancel(&live.handle));
  // Registered again so that the destructor has an entry to remove.
  RegisterCancellable(&live.handle, &live.handle.cancel);
}

TEST(Cancel, ARequestWithNothingRunningStopsTheNextLongCallAndIsSpent) {
  Registered live;
  CancelRequest *request = &live.handle.cancel;
  zk_cancel(&live.handle);
  // Outside a long call nothing sees it.
  EXPECT_FALSE(request->Stopping());
  int ran = 0;
  EXPECT_EQ(RunCancellable(
                request, -1,
                [&] {
                  ++ran;
                  return 1;
                },
                [] {}),
            -1);
  EXPECT_EQ(ran, 0) << "stopped before it began";
  EXPECT_EQ(RunCancellable(
                request, -1,
                [&] {
                  ++ran;
                  return 1;
                },
                [] {}),
            1);
  EXPECT_EQ(ran, 1);
}

TEST(Cancel, ARequestDuringACallStopsItAndIsUndone) {
  Registered live;
  CancelRequest *request = &live.handle.cancel;
  int undone = 0;
  const int result = QuietGuarded<int>("zk_test_long", -1, [&] {
    return RunCancellable(
        request, -1,
        [&] {
          int steps = 0;
          while (!request->Stopping()) {
            // The body cancels its own call on the third step. The loop then ends and returns 3,
            // but the caller gets -1 because the call was stopped.
            if (++steps == 3) zk_cancel(&live.handle);
          }
          return steps;
        },
        [&] { ++undone; });
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(undone, 1);
  EXPECT_STREQ(zk_last_error(), "zk_test_long: cancelled");
  // Spent: the next call runs.
  EXPECT_EQ(RunCancellable(
                request, -1, [] { return 7; }, [] {}),
            7);
}

TEST(Cancel, StoppedComputationThroughTheBarrierIsCancelledWithoutALogLine) {
  EXPECT_EQ(QuietGuarded<int>("zk_test_flow", -1, []() -> int { throw Cancelled(); }), -1);
  EXPECT_STREQ(zk_last_error(), "zk_test_flow: cancelled");
  EXPECT_EQ(Guarded<int>("zk_test_logged", -1, []() -> int { throw Cancelled(); }), -1);
  EXPECT_STREQ(zk_last_error(), "zk_test_logged: cancelled");
}

// zk_cancel from other threads while the handle's call runs and while the
// handle is registered and forgotten.
TEST(CancelThreads, RequestsFromOtherThreadsReachTheRunningCall) {
  Registered live;
  CancelRequest *request = &live.handle.cancel;
  std::atomic<bool> running{false};
  std::thread canceller([&] {
    while (!running.load()) std::this_thread::yield();
    // Sent once the body has started, so this covers a request arriving in mid-call, not one
    // already waiting.
    zk_cancel(&live.handle);
  });
  std::thread churn([] {
    for (int i = 0; i < 2000; ++i) {
      FakeHandle other;
      RegisterCancellable(&other, &other.cancel);
      // These requests are for another handle; they keep the registry busy while the main call
      // looks for its own.
      zk_cancel(&other);
      ForgetCancellable(&other);
    }
  });
  const int result = RunCancellable(
      request, -1,
      [&] {
        running.store(true);
        while (!request->Stopping()) std::this_thread::yield();
        return 1;
      },
      [] {});
  // Both threads must be joined before this scope ends: destroying a joinable `std::thread`
  // terminates the program, and the canceller uses `live` and `running` by reference.
  canceller.join();
  churn.join();
  EXPECT_EQ(result, -1);
}

}  // namespace
}  // namespace zk::test
