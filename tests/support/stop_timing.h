// How soon a long call stops once asked: the call runs on a thread of its
// own, the stop is asked once the call is under way, and the time from the
// request to the call's return is kept. For the benchmarks of zk_cancel and
// of the flow's level callback.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace zk::test {

// The times of the stops that caught their call mid-way.
struct StopTimes {
  double total_ms = 0, max_ms = 0;
  long stops = 0;
  double MeanMs() const { return stops > 0 ? total_ms / static_cast<double>(stops) : 0.0; }
};

// Runs `call` (true when it ran to its end) on a thread of its own, waits
// until `under_way()` holds (polled) or the call has returned, then runs
// `stop()`, and adds the time from the stop to the call's return to `times`
// unless the call ran to its end before the stop came.
template <typename Call, typename UnderWay, typename Stop>
void TimeStop(Call &&call, UnderWay &&under_way, Stop &&stop, StopTimes *times) {
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> done{false};
  bool finished = false;
  Clock::time_point returned;
  std::thread worker([&] {
    finished = call();
    returned = Clock::now();
    done.store(true);
  });
  while (!done.load() && !under_way()) std::this_thread::yield();
  const Clock::time_point asked = Clock::now();
  stop();
  worker.join();
  if (finished) return;
  const double ms = std::chrono::duration<double, std::milli>(returned - asked).count();
  times->total_ms += ms;
  times->max_ms = std::max(times->max_ms, ms);
  ++times->stops;
}

}  // namespace zk::test
