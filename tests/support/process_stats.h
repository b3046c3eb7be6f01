// What the kernel says of this process: its thread count and resident
// memory, for the tests and benchmarks of thread and memory use.
#pragma once

namespace zk::test {

// Threads of this process (/proc/self/status), -1 when unknown.
int ProcessThreads();

// Resident memory of this process in kB (/proc/self/statm), -1 when unknown.
long ResidentKb();

}  // namespace zk::test
