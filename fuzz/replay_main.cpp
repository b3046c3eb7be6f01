// Replays saved fuzz inputs without libFuzzer: every file named on the command
// line (or found in a named directory) is passed to the target once. ctest uses
// it to keep crash inputs and the seed corpus as regression cases.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

int ReplayFile(const std::string &path) {
  std::vector<uint8_t> bytes;
  if (!zk::test::ReadFile(path, &bytes)) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  int failures = 0, replayed = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat info;
    if (stat(argv[i], &info) != 0) continue;  // an absent corpus directory is empty
    if (S_ISDIR(info.st_mode)) {
      DIR *dir = opendir(argv[i]);
      if (dir == nullptr) continue;
      while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        failures += ReplayFile(std::string(argv[i]) + "/" + name);
        ++replayed;
      }
      closedir(dir);
    } else {
      failures += ReplayFile(argv[i]);
      ++replayed;
    }
  }
  std::printf("replayed %d inputs\n", replayed);
  return failures == 0 ? 0 : 1;
}
