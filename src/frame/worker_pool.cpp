#include "frame/worker_pool.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zk {
namespace {

// The processors this process may run on (its affinity mask, which taskset
// and container limits narrow), or the machine's count where the mask cannot
// be read. Read once, at the pool's first use.
int32_t CountProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

int32_t HardwareThreads() {
  static const int32_t count = CountProcessors();
  return count;
}

// Spin iterations (a pause instruction each, about 10-40 ns) before a thread
// that waits goes to sleep.
constexpr int kSpins = 2000;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// 0 means one per hardware thread.
std::atomic<int32_t> g_requested{0};

int32_t EffectiveLimit(int32_t requested) {
  int32_t hardware = HardwareThreads();
  return requested <= 0 ? hardware : std::min(requested, hardware);
}

// One parallel loop in progress. Lives on the calling thread's stack; the
// caller takes it out of its slot and waits for every helper to leave before
// returning.
struct Job {
  detail::ChunkFn fn;
  void *context;
  int64_t count;
  int64_t grain;
  int64_t chunks;
  int32_t helper_limit;             // pool threads that may join
  std::atomic<int32_t> helpers{0};  // pool threads that joined
  std::atomic<int64_t> next{0};     // next chunk to claim
  std::atomic<int64_t> ran{0};      // chunks run (or skipped after a failure)
  std::atomic<bool> failed{false};  // a body threw: skip the rest
  std::exception_ptr error;         // the first exception (under error_mutex)
  std::mutex error_mutex;

  bool HasWork() const { return next.load(std::memory_order_relaxed) < chunks; }

  void RunChunks() {
    for (;;) {
      int64_t chunk = next.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= chunks) return;
      if (!failed.load(std::memory_order_relaxed)) {
        int64_t begin = chunk * grain;
        int64_t end = std::min(count, begin + grain);
        try {
          fn(context, begin, end);
        } catch (...) {
          std::lock_guard<std::mutex> lock(error_mutex);
          if (!error) error = std::current_exception();
          failed.store(true, std::memory_order_relaxed);
        }
      }
      ran.fetch_add(1, std::memory_order_release);
    }
  }

  // Makes the job ready for another loop (the atomics cannot be reassigned).
  void Reset(detail::ChunkFn body, void *body_context, int64_t item_count, int64_t chunk_grain) {
    fn = body;
    context = body_context;
    count = item_count;
    grain = chunk_grain;
    chunks = (count - 1) / grain + 1;
    helpers.store(0, std::memory_order_relaxed);
    next.store(0, std::memory_order_relaxed);
    ran.store(0, std::memory_order_relaxed);
    failed.store(false, std::memory_order_relaxed);
    error = nullptr;
  }
};

// Where running loops are published to the pool threads. A pool thread
// announces itself in `users` before it reads `job`, and the loop's caller
// clears `job` and then waits for `users` to drop to zero, so a job is never
// touched after its caller returns. No lock is taken on the way in or out.
struct Slot {
  std::atomic<bool> taken{false};  // owned by one caller from publishing to the last helper leaving
  std::atomic<Job *> job{nullptr};
  std::atomic<int32_t> users{0};
  std::atomic<bool> caller_sleeps{false};
};

constexpr int kSlots = 64;  // loops running at once that the pool can help

class Pool {
 public:
  static Pool &Instance() {
    static Pool pool;
    return pool;
  }

  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread &thread : threads_) thread.join();
  }

  int32_t Started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int32_t>(threads_.size());
  }

  // Runs the job's chunks with the pool's help; false (nothing run) when
  // every slot is taken.
  bool Run(Job &job) {
    Slot *slot = Publish(job, job.chunks - 1);
    if (slot == nullptr) return false;
    job.RunChunks();
    Retire(slot);
    return true;
  }

  // Offers the job's chunks to the pool threads, waking up to `wanted` of
  // them; the slot it went into, or null (nothing published) when every slot
  // is taken.
  Slot *Publish(Job &job, int64_t wanted) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      StartThreads(job.helper_limit);
    }
    Slot *slot = nullptr;
    for (Slot &candidate : slots_) {
      bool expected = false;
      if (candidate.taken.compare_exchange_strong(expected, true)) {
        slot = &candidate;
        break;
      }
    }
    if (slot == nullptr) return nullptr;
    slot->job.store(&job);
    epoch_.fetch_add(1);
    int32_t sleeping = sleepers_.load();
    if (sleeping > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      int64_t wake = std::min<int64_t>({sleeping, job.helper_limit, wanted});
      for (int64_t i = 0; i < wake; ++i) work_.notify_one();
    }
    return slot;
  }

  // Withdraws a published job once its caller has run out of chunks to claim:
  // returns when no helper is inside it any more.
  void Retire(Slot *slot) {
    slot->job.store(nullptr);  // no further helper joins
    // Helpers still inside finish their last chunk, usually within
    // microseconds: spin before sleeping.
    for (int spin = 0; slot->users.load() != 0; ++spin) {
      if (spin < kSpins) {
        Pause();
        continue;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      slot->caller_sleeps.store(true);
      left_.wait(lock, [&] { return slot->users.load() == 0; });
      slot->caller_sleeps.store(false);
      break;
    }
    slot->taken.store(false);  // the slot may carry another loop now
  }

 private:
  Pool() = default;

  // Starts pool threads until there are `wanted` (at most the hardware count
  // less one, the calling thread being the other). A thread the platform
  // refuses is not retried: loops run on the threads there are.
  void StartThreads(int32_t wanted) {
    wanted = std::min(wanted, HardwareThreads() - 1);
    if (static_cast<int32_t>(threads_.size()) >= wanted || start_failed_) return;
    threads_.reserve(static_cast<size_t>(HardwareThreads()));
    while (static_cast<int32_t>(threads_.size()) < wanted) {
      try {
        threads_.emplace_back([this] { WorkerLoop(); });
      } catch (const std::system_error &) {
        start_failed_ = true;
        return;
      }
    }
  }

  // Helps one published job that has chunks left and room for a helper;
  // false when there is none.
  bool HelpOne() {
    for (Slot &slot : slots_) {
      if (slot.job.load(std::memory_order_relaxed) == nullptr) continue;
      slot.users.fetch_add(1);
      bool helped = false;
      Job *job = slot.job.load();
      if (job != nullptr && job->HasWork()) {
        if (job->helpers.fetch_add(1, std::memory_order_relaxed) < job->helper_limit) {
          job->RunChunks();
          helped = true;
        }
      }
      if (slot.users.fetch_sub(1) == 1 && slot.caller_sleeps.load()) {
        std::lock_guard<std::mutex> lock(mutex_);
        left_.notify_all();
      }
      if (helped) return true;
    }
    return false;
  }

  void WorkerLoop() {
    for (;;) {
      uint64_t seen = epoch_.load();
      if (HelpOne()) continue;
      // Nothing to do: watch for a new loop for a short while (loops tend to
      // follow one another), then sleep until one is published.
      for (int spin = 0; spin < kSpins && epoch_.load(std::memory_order_relaxed) == seen; ++spin)
        Pause();
      if (epoch_.load() != seen) continue;
      std::unique_lock<std::mutex> lock(mutex_);
      if (stopping_) return;
      sleepers_.fetch_add(1);
      work_.wait(lock, [&] { return stopping_ || epoch_.load() != seen; });
      sleepers_.fetch_sub(1);
      if (stopping_) return;
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;  // a loop was published, or the pool stops
  std::condition_variable left_;  // the last helper left a sleeping caller's job
  std::vector<std::thread> threads_;
  Slot slots_[kSlots];
  std::atomic<uint64_t> epoch_{0};    // counts published loops
  std::atomic<int32_t> sleepers_{0};  // pool threads waiting on work_
  bool stopping_ = false;
  bool start_failed_ = false;
};

}  // namespace

int32_t WorkerLimit() { return EffectiveLimit(g_requested.load(std::memory_order_relaxed)); }

int32_t SetWorkerLimit(int32_t count) {
  if (count >= 0) g_requested.store(count, std::memory_order_relaxed);
  return WorkerLimit();
}

int32_t PoolThreadsStarted() { return Pool::Instance().Started(); }

namespace detail {

void RunParallel(int64_t count, int64_t grain, ChunkFn fn, void *context) {
  if (count <= 0) return;
  if (grain < 1) grain = 1;
  int64_t chunks = (count - 1) / grain + 1;
  int32_t limit = WorkerLimit();
  if (limit <= 1 || chunks == 1) {
    // Everything on the calling thread, in chunk order.
    for (int64_t chunk = 0; chunk < chunks; ++chunk) {
      int64_t begin = chunk * grain;
      fn(context, begin, std::min(count, begin + grain));
    }
    return;
  }
  Job job;
  job.Reset(fn, context, count, grain);
  job.helper_limit = static_cast<int32_t>(std::min<int64_t>(limit - 1, chunks - 1));
  if (!Pool::Instance().Run(job)) {
    // Every slot is busy with other loops: this one runs here alone.
    job.RunChunks();
  }
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace detail

struct BackgroundLoop::State {
  Job job;
  Slot *slot = nullptr;  // where the running loop is published; null when idle
};

BackgroundLoop::BackgroundLoop() : state_(new State) {}

BackgroundLoop::~BackgroundLoop() {
  try {
    Finish();
  } catch (...) {
    // A chunk's exception that nobody asked for any more.
  }
}

void BackgroundLoop::StartChunks(int64_t count, int64_t grain, detail::ChunkFn fn, void *context) {
  Finish();
  if (count <= 0) return;
  Job &job = state_->job;
  job.Reset(fn, context, count, std::max<int64_t>(grain, 1));
  const int32_t limit = WorkerLimit();
  job.helper_limit = static_cast<int32_t>(std::min<int64_t>(limit - 1, job.chunks));
  if (limit > 1) state_->slot = Pool::Instance().Publish(job, job.chunks);
  if (state_->slot == nullptr) {
    // On the calling thread, in chunk order, as RunParallel does.
    job.RunChunks();
    if (job.error) std::rethrow_exception(job.error);
  }
}

bool BackgroundLoop::Done() const {
  const Job &job = state_->job;
  return state_->slot == nullptr || job.ran.load(std::memory_order_acquire) == job.chunks;
}

void BackgroundLoop::Finish() {
  if (state_->slot == nullptr) return;
  Job &job = state_->job;
  job.RunChunks();
  Pool::Instance().Retire(state_->slot);
  state_->slot = nullptr;
  if (job.error) std::rethrow_exception(job.error);
}

void WaitForProgress(const std::atomic<int32_t> &progress, int32_t value) {
  // A wait that outlasts the spinning and a few yields means the thread
  // that makes the progress is not running (more runnable threads than
  // cores): naps leave it the core, where yielding in a loop would keep
  // every waiter in the run queue beside it.
  for (int round = 0; progress.load(std::memory_order_acquire) < value; ++round) {
    if (round < 256) {
      Pause();
    } else if (round < 256 + 16) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }
}

}  // namespace zk
