// The one barrier every export body runs inside: no C++ exception leaves the
// library, and every failure has its reason recorded for zk_last_error
// (frame/failure.h, which also gives the check-and-return ZK_FAIL_IF). The
// barrier knows a failure by the export's failure value: the reason the
// body reported last becomes the thread's only when the body returns it.
#pragma once

#include <cmath>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "frame/cancel.h"
#include "frame/failure.h"

extern "C" {
#include <libavutil/log.h>
}

namespace zk {

namespace detail {

// Whether `result` is the failure value (NaN counts as equal to NaN).
template <typename R>
bool IsFailure(const R &result, const R &failure) {
  if constexpr (std::is_floating_point_v<R>) {
    if (std::isnan(failure)) return std::isnan(result);
  }
  return result == failure;
}

template <typename R, typename F>
R RunGuarded(int level, const char *where, R failure, F &&body) noexcept {
  CallScope scope(where);
  const char *name = where != nullptr ? where : "zk";
  try {
    R result = std::forward<F>(body)();
    if (IsFailure(result, failure)) scope.Failed();
    return result;
  } catch (const Cancelled &) {
    ReportCancelled();
  } catch (const std::bad_alloc &) {
    ReportFailure(level, nullptr, "%s: out of memory\n", name);
  } catch (const std::exception &e) {
    ReportFailure(level, nullptr, "%s: %s\n", name, e.what());
  } catch (...) {
    ReportFailure(level, nullptr, "%s: unexpected failure\n", name);
  }
  scope.Failed();
  return failure;
}

}  // namespace detail

// Runs `body` as the export `where` (the name the reasons recorded meanwhile
// start with) and returns its result; if it throws, records and logs
// "<where>: <reason>" at level 16 and returns `failure` (a Cancelled is
// recorded as "<where>: cancelled", without a log line). A null `where` logs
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

// The two barriers for exports that return nothing: such a call fails (does
// nothing) exactly when it reports why.
template <typename F>
void GuardedVoid(const char *where, F &&body) noexcept {
  Guarded<int>(where, 0, [&] {
    std::forward<F>(body)();
    return FailureReported() ? 0 : 1;
  });
}

template <typename F>
void QuietGuardedVoid(const char *where, F &&body) noexcept {
  QuietGuarded<int>(where, 0, [&] {
    std::forward<F>(body)();
    return FailureReported() ? 0 : 1;
  });
}

}  // namespace zk
