// Stopping long calls (zk_cancel): each handle whose calls can run long holds
// a CancelRequest, registered under the handle's address while the handle
// lives. zk_cancel(handle), from any thread, sets it; the handle's long calls
// (each inside a LongCall) test it where they loop.
#pragma once

#include <atomic>
#include <exception>

namespace zk {

// Thrown out of a long computation whose host asked it to stop (the flow
// calls' level callback): the export barrier turns it into the failure value
// with the reason "cancelled", without a log line.
class Cancelled final : public std::exception {
 public:
  const char *what() const noexcept override { return "cancelled"; }
};

class CancelRequest {
 public:
  // True while a long call runs on the handle and a stop was asked of it (or
  // of the next one, before it began). Marks the request as seen. Any thread.
  bool Stopping() noexcept {
    if (!active_.load(std::memory_order_relaxed) || !requested_.load(std::memory_order_relaxed))
      return false;
    seen_.store(true, std::memory_order_relaxed);
    return true;
  }
  void Request() noexcept { requested_.store(true, std::memory_order_relaxed); }

 private:
  friend class LongCall;
  std::atomic<bool> requested_{false};
  std::atomic<bool> active_{false};
  std::atomic<bool> seen_{false};
};

// One long call on a handle: while it lives the handle's request applies;
// when it ends the request is cleared (a stop asked of this call is spent).
class LongCall {
 public:
  explicit LongCall(CancelRequest *request) noexcept;
  ~LongCall();
  LongCall(const LongCall &) = delete;
  LongCall &operator=(const LongCall &) = delete;

  // Stopping(), asked at the start: a stop asked before the call began.
  bool StopAsked() noexcept { return request_->Stopping(); }
  // Whether the call was asked to stop and some test saw it: it then fails
  // with the reason "cancelled" (ReportCancelled).
  bool Stopped() const noexcept { return request_->seen_.load(std::memory_order_relaxed); }

 private:
  CancelRequest *request_;
};

// Records "cancelled" as the calling thread's reason (no log line).
void ReportCancelled();

// Makes `request` the one zk_cancel(handle) sets, until ForgetCancellable.
void RegisterCancellable(const void *handle, CancelRequest *request);
void ForgetCancellable(const void *handle);

// zk_cancel: sets the request of a registered handle; false for any other
// address (null, a released handle, a handle of another kind).
bool RequestCancel(const void *handle);

// Runs body() as a long call on `request`: a stop asked before it began
// fails it at once, and one seen while it ran turns its result into
// `failure`; either way `on_cancel` undoes what the call left half made and
// the reason is "cancelled".
template <typename R, typename Body, typename OnCancel>
R RunCancellable(CancelRequest *request, R failure, Body &&body, OnCancel &&on_cancel) {
  LongCall call(request);
  R result = call.StopAsked() ? failure : body();
  if (!call.Stopped()) return result;
  on_cancel();
  ReportCancelled();
  return failure;
}

}  // namespace zk
