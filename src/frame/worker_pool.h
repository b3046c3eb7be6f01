// The library's one pool of worker threads, shared by every family that splits
// work. Calls stay synchronous: a parallel loop returns only when all of its
// work is done, and the calling thread runs parts of it itself, so loops
// started at once from several host threads (or from inside another loop's
// body) share the pool without deadlock and without more threads than the
// hardware has.
//
// Work is split into chunks that depend only on the loop's size and grain,
// never on how many threads take part; a body that writes only its own
// chunk's output therefore gives identical results for any worker count.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace zk {

// The number of threads (the caller included) that a loop starting now may
// use: 1 to the hardware thread count.
int32_t WorkerLimit();

// Sets the limit for loops that start afterwards: 0 one thread per hardware
// thread (the default), 1 everything on the calling thread, n > 1 at most n
// (and at most the hardware thread count); a negative count changes nothing.
// Returns the limit in force afterwards. Any thread, any time.
int32_t SetWorkerLimit(int32_t count);

// Pool threads started so far in this process (they live until it exits).
int32_t PoolThreadsStarted();

namespace detail {

using ChunkFn = void (*)(void *context, int64_t begin, int64_t end);

// Runs fn(context, begin, end) for every chunk; see ParallelFor.
void RunParallel(int64_t count, int64_t grain, ChunkFn fn, void *context);

}  // namespace detail

// Splits [0, count) into chunks of `grain` items (the last one shorter) and
// runs body(begin, end) once per chunk, on the calling thread and on up to
// WorkerLimit() - 1 pool threads; returns when every chunk has run. Chunks
// are claimed in increasing order and a claimed chunk runs to its end on one
// thread, so a chunk may wait for the progress of a lower-numbered one (a
// pipelined wavefront) without deadlock. If a body throws, chunks not yet
// started are skipped and the first exception is rethrown here once every
// running chunk has finished. Allocates nothing.
template <typename F>
void ParallelFor(int64_t count, int64_t grain, F &&body) {
  using Body = std::remove_reference_t<F>;
  detail::RunParallel(
      count, grain,
      [](void *context, int64_t begin, int64_t end) {
        (*static_cast<Body *>(context))(begin, end);
      },
      const_cast<void *>(static_cast<const void *>(&body)));
}

// A parallel loop that runs while the thread that started it goes on with
// other work. Start hands the chunks (split as ParallelFor splits them) to the
// pool's threads and returns at once; Finish runs the chunks no pool thread
// has taken yet on the calling thread, waits for the others and rethrows the
// first exception a chunk threw. Where the worker limit is 1 (or every pool
// slot is busy) Start runs the whole loop before it returns, so the results
// are the same either way. One loop at a time per object: Start finishes the
// previous one first. The body must stay valid, and the object in place,
// until Finish returns (the destructor finishes a loop still running).
// Allocates once, at construction.
class BackgroundLoop {
 public:
  BackgroundLoop();
  ~BackgroundLoop();
  BackgroundLoop(const BackgroundLoop &) = delete;
  BackgroundLoop &operator=(const BackgroundLoop &) = delete;

  template <typename F>
  void Start(int64_t count, int64_t grain, F &body) {
    StartChunks(
        count, grain,
        [](void *context, int64_t begin, int64_t end) { (*static_cast<F *>(context))(begin, end); },
        static_cast<void *>(&body));
  }
  // Every chunk has run (also when no loop was started). A true result makes
  // the chunks' writes visible to the caller; call Finish all the same.
  bool Done() const;
  void Finish();

 private:
  void StartChunks(int64_t count, int64_t grain, detail::ChunkFn fn, void *context);
  struct State;
  std::unique_ptr<State> state_;
};

// Waits until `progress` holds at least `value`: spins briefly, yields a few
// times, then naps (the producer is then off its core: more runnable threads
// than cores). For wavefront chunks that wait for the chunk before them.
void WaitForProgress(const std::atomic<int32_t> &progress, int32_t value);

}  // namespace zk
