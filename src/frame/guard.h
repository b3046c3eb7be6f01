// The one barrier every export body runs inside: no C++ exception leaves the
// library. Families that log report the escaped exception through av_log at
// error level; the others return their failure value silently.
#pragma once

#include <exception>
#include <new>
#include <utility>

extern "C" {
#include <libavutil/log.h>
}

namespace zk {

// Runs `body` and returns its result; if it throws, logs "<where>: <reason>"
// at level 16 (when `where` is not null) and returns `failure`.
template <typename R, typename F>
R Guarded(const char *where, R failure, F &&body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::bad_alloc &) {
    if (where) av_log(nullptr, AV_LOG_ERROR, "%s: out of memory\n", where);
  } catch (const std::exception &e) {
    if (where) av_log(nullptr, AV_LOG_ERROR, "%s: %s\n", where, e.what());
  } catch (...) {
    if (where) av_log(nullptr, AV_LOG_ERROR, "%s: unexpected failure\n", where);
  }
  return failure;
}

// The same barrier for exports that return nothing.
template <typename F>
void GuardedVoid(const char *where, F &&body) noexcept {
  Guarded<int>(where, 0, [&] {
    std::forward<F>(body)();
    return 0;
  });
}

}  // namespace zk

// Check-and-return for export bodies: logs through av_log with a null context
// and returns the export's failure value.
#define ZK_FAIL_IF(cond, failure, level, ...) \
  do {                                        \
    if (cond) {                               \
      av_log(nullptr, (level), __VA_ARGS__);  \
      return (failure);                       \
    }                                         \
  } while (0)
