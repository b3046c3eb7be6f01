// Demo: the log route and a scratch file written and read back.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "registry.h"
#include "zk.h"
#include "zk.hpp"

namespace {

std::atomic<int> g_lines{0};

void CountLine(int32_t, const char *) { g_lines.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

ZK_DEMO_STEP(FrameStep, 10, "log route and scratch file") {
  // Warnings and errors reach the callback (and standard error); chatter does not.
  zk_set_log_callback(CountLine, ZK_LOG_WARNING);
  std::string path = context.Path("scratch.bin");
  zk::ScratchFileHandle file(zk_file_init(path.c_str()));
  if (!file) {
    std::printf("   cannot create %s\n", path.c_str());
    return 1;
  }
  // The size used throughout includes the terminating zero: 31 characters make 32 bytes.
  const char message[] = "written at byte 4096 by zk demo";
  int wrote = zk_file_write(file.get(), 4096, message, sizeof message);
  char back[sizeof message] = {};
  int read = zk_file_read(file.get(), 4096, back, sizeof back);
  // Bytes 0 to 15 lie before the only write, so this checks that reading a region never written
  // succeeds. Only the call's result is tested, not the bytes it returns.
  char gap[16];
  int gap_read = zk_file_read(file.get(), 0, gap, sizeof gap);
  // Releases the file before its path is reported; the comparison below needs only the two local
  // buffers.
  file.reset();
  bool same = std::memcmp(message, back, sizeof message) == 0;
  std::printf("   log callback registered (threshold 24)\n");
  std::printf("   wrote %zu bytes at 4096: %s; read back: %s, %s; gap at 0 reads: %s\n",
              sizeof message, wrote == 1 ? "ok" : "failed", read == 1 ? "ok" : "failed",
              same ? "identical" : "different", gap_read == 1 ? "ok" : "failed");
  context.Wrote(path, "scratch file with a 4096-byte gap");
  // Each call has to return exactly 1, and the text read back must match byte for byte.
  return wrote == 1 && read == 1 && same && gap_read == 1 ? 0 : 1;
}
