// Counts heap allocations made through operator new on the calling thread, so
// a test can assert that a processing call allocates nothing:
//
//   zk::test::AllocationCounter counter;
//   effect->process(in, out, n);
//   EXPECT_EQ(counter.count(), 0);
//
// Every test binary links the replacement operator new of alloc_counter.cpp
// through the test support library, and the benchmarks that count
// allocations compile it in. C allocations (malloc, av_malloc) are not
// counted.
#pragma once

#include <cstddef>

namespace zk::test {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  // Allocations on this thread since construction.
  size_t count() const;

 private:
  size_t start_;
};

// Allocations made through operator new on the calling thread so far.
size_t ThreadAllocations();

// Allocations made through operator new on any thread so far (the worker
// pool's threads included).
size_t ProcessAllocations();

}  // namespace zk::test
