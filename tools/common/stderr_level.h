// The most verbose log level the tool shows on standard error, set for the
// span of a scope and restored at its end (zk_set_log_stderr_level).
#pragma once

#include <cstdint>

#include "zk.h"

namespace zk::tool {

class StderrLevel {
 public:
  // kAtLeast keeps a more verbose level already in force, kAtMost a quieter
  // one.
  enum class Bound { kExactly, kAtLeast, kAtMost };

  explicit StderrLevel(int32_t level, Bound bound = Bound::kExactly)
      : before_(zk_set_log_stderr_level(level)) {
    if ((bound == Bound::kAtLeast && before_ > level) ||
        (bound == Bound::kAtMost && before_ < level))
      zk_set_log_stderr_level(before_);
  }
  ~StderrLevel() { zk_set_log_stderr_level(before_); }
  StderrLevel(const StderrLevel &) = delete;
  StderrLevel &operator=(const StderrLevel &) = delete;

 private:
  int32_t before_;
};

}  // namespace zk::tool
