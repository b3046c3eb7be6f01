// Whole files in and out, temporary files and the benchmarks' work folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zk::test {

// Writes `size` bytes to `path` (replacing it); false when the file cannot be
// written whole.
bool WriteFile(const std::string &path, const void *data, size_t size);
inline bool WriteFile(const std::string &path, const std::string &bytes) {
  return WriteFile(path, bytes.data(), bytes.size());
}
inline bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  return WriteFile(path, bytes.data(), bytes.size());
}

// The bytes of `path`; false when it cannot be read.
bool ReadFile(const std::string &path, std::vector<uint8_t> *bytes);

// Writes the bytes to a fresh temporary file named with `suffix` and returns
// its path ("" on failure); the caller removes it.
std::string WriteTempFile(const uint8_t *data, size_t size, const char *suffix);

// A path in the benchmarks' work folder ($ZK_BENCH_WORK, else /tmp).
std::string WorkPath(const std::string &name);

}  // namespace zk::test
