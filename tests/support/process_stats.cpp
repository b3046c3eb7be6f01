/*
 * Parses the text the kernel gives under /proc/self, opened afresh on each call, so a result holds
 * only for that moment.
 */
#include "support/process_stats.h"

#include <unistd.h>

#include <cstdio>

namespace zk::test {

int ProcessThreads() {
  int count = -1;
  FILE *status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "Threads: %d", &count) == 1) break;
  std::fclose(status);
  return count;
}

long ResidentKb() {
  long size = 0, resident = 0;
  FILE *statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  const bool read = std::fscanf(statm, "%ld %ld", &size, &resident) == 2;
  std::fclose(statm);
  // The second field counts pages: with 4096-byte pages, 500 of them give 500 * 4 = 2000 kB.
  return read ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

}  // namespace zk::test
