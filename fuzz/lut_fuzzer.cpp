// The .cube parser over arbitrary file contents.
#include <cstdio>
#include <string>

#include "support/files.h"
#include "zk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;  // the parser prints
  (void)quiet;
  if (size > (1 << 20)) return 0;
  std::string path = zktest::WriteTempFile(data, size, ".cube");
  if (path.empty()) return 0;
  int32_t count = -1, lut_size = -1;
  float *table = zk_parse_cube(path.c_str(), &count, &lut_size);
  if (table != nullptr) {
    // Touch every value the parser says it returned.
    volatile float sum = 0;
    for (int32_t i = 0; i < count; ++i) sum = sum + table[i];
  }
  zk_free_cube(table);
  std::remove(path.c_str());
  return 0;
}
