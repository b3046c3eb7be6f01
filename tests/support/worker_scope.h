// Sets the library's worker count for a scope and puts back the count that
// was in force before, on every path out of the scope (a failed ASSERT
// included).
#pragma once

#include <cstdint>

#include "zk.h"

namespace zk::test {

class WorkerCountScope {
 public:
  explicit WorkerCountScope(int32_t count) : previous_(zk_set_worker_threads(-1)) {
    zk_set_worker_threads(count);
  }
  ~WorkerCountScope() { zk_set_worker_threads(previous_); }
  WorkerCountScope(const WorkerCountScope &) = delete;
  WorkerCountScope &operator=(const WorkerCountScope &) = delete;

 private:
  int32_t previous_;
};

}  // namespace zk::test
