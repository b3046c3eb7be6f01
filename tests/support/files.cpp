/*
 * Reads and writes whole files for the tests with stdio and POSIX calls, reporting failure by
 * return value, and builds temporary and work paths.
 */
#include "support/files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zk::test {

bool WriteFile(const std::string &path, const void *data, size_t size) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, file) == size;
  // fclose comes first so the file is closed even after a short write, and its result counts
  // because it flushes the last buffered bytes.
  return std::fclose(file) == 0 && ok;
}

bool ReadFile(const std::string &path, std::vector<uint8_t> *bytes) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes->clear();
  uint8_t buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes->insert(bytes->end(), buffer, buffer + n);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

std::string WriteTempFile(const uint8_t *data, size_t size, const char *suffix) {
  char path[] = "/tmp/zk-temp-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  // mkstemp needs the X run at the end of its template, so the suffix is added by a rename.
  std::string named = std::string(path) + suffix;
  if (std::rename(path, named.c_str()) != 0) return path;
  return named;
}

std::string WorkPath(const std::string &name) {
  const char *dir = std::getenv("ZK_BENCH_WORK");
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + name;
}

}  // namespace zk::test
