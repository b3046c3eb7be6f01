#include "frame/cancel.h"

#include <mutex>
#include <unordered_map>

#include "frame/failure.h"

namespace zk {
namespace {

// The live handles zk_cancel can reach. A request is set under the lock, and
// a handle is forgotten under it before it is released, so zk_cancel never
// touches a handle that is gone.
std::mutex &RegistryLock() {
  static std::mutex *lock = new std::mutex;
  return *lock;
}
std::unordered_map<const void *, CancelRequest *> &Registry() {
  static auto *registry = new std::unordered_map<const void *, CancelRequest *>;
  return *registry;
}

}  // namespace

LongCall::LongCall(CancelRequest *request) noexcept : request_(request) {
  request_->seen_.store(false, std::memory_order_relaxed);
  request_->active_.store(true, std::memory_order_relaxed);
}

LongCall::~LongCall() {
  request_->active_.store(false, std::memory_order_relaxed);
  request_->requested_.store(false, std::memory_order_relaxed);
}

void ReportCancelled() { ReportFailure(kNoLog, nullptr, "cancelled"); }

void RegisterCancellable(const void *handle, CancelRequest *request) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  Registry()[handle] = request;
}

void ForgetCancellable(const void *handle) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  Registry().erase(handle);
}

bool RequestCancel(const void *handle) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  auto found = Registry().find(handle);
  if (found == Registry().end()) return false;
  found->second->Request();
  return true;
}

}  // namespace zk
