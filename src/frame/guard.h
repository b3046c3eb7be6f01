// The one barrier every export body runs inside: no C++ exception leaves the
// library, and every failure has its reason recorded for zk_last_error
// (frame/failure.h, which also gives the check-and-return ZK_FAIL_IF).
#pragma once

#include <exception>
#include <new>
#include <utility>

#include "frame/failure.h"

extern "C" {
#include <libavutil/log.h>
}

namespace zk {

namespace detail {

template <typename R, typename F>
R RunGuarded(int level, const char *where, R failure, F &&body) noexcept {
  CallScope scope(where);
  const char *name = where != nullptr ? where : "zk";
  try {
    return std::forward<F>(body)();
  } catch (const std::bad_alloc &) {
    ReportFailure(level, nullptr, "%s: out of memory\n", name);
  } catch (const std::exception &e) {
    ReportFailure(level, nullptr, "%s: %s\n", name, e.what());
  } catch (...) {
    ReportFailure(level, nullptr, "%s: unexpected failure\n", name);
  }
  return failure;
}

}  // namespace detail

// Runs `body` as the export `where` (the name the reasons recorded meanwhile
// start with) and returns its result; if it throws, records and logs
// "<where>: <reason>" at level 16 and returns `failure`. A null `where` logs
// nothing (the form of the families that do not log).
template <typename R, typename F>
R Guarded(const char *where, R failure, F &&body) noexcept {
  return detail::RunGuarded<R>(where != nullptr ? AV_LOG_ERROR : kNoLog, where, failure,
                               std::forward<F>(body));
}

// The barrier of the exports that log nothing: the same, but the reason of an
// escaped exception is recorded without a log line.
template <typename R, typename F>
R QuietGuarded(const char *where, R failure, F &&body) noexcept {
  return detail::RunGuarded<R>(kNoLog, where, failure, std::forward<F>(body));
}

// The two barriers for exports that return nothing.
template <typename F>
void GuardedVoid(const char *where, F &&body) noexcept {
  Guarded<int>(where, 0, [&] {
    std::forward<F>(body)();
    return 0;
  });
}

template <typename F>
void QuietGuardedVoid(const char *where, F &&body) noexcept {
  QuietGuarded<int>(where, 0, [&] {
    std::forward<F>(body)();
    return 0;
  });
}

}  // namespace zk
