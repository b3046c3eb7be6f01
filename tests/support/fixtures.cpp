#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace zk::test {

std::string FixturePath(const std::string &name) {
  return std::string(ZK_FIXTURE_DIR) + "/" + name;
}

std::string MakeMedia(const std::string &name, const std::string &args) {
  static std::mutex mutex;  // tests of one binary may ask for the same fixture
  std::lock_guard<std::mutex> lock(mutex);
  std::string path = FixturePath(name);
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && info.st_size > 0) return path;
  // Write to a temporary name first so that an interrupted run leaves no
  // half-made fixture behind; ctest may run binaries in parallel.
  std::string dot =
      name.substr(name.rfind('.') == std::string::npos ? name.size() : name.rfind('.'));
  std::string temp = FixturePath(name + ".tmp" + std::to_string(getpid()) + dot);
  std::string command = std::string(FfmpegCli()) + " -hide_banner -loglevel error -nostdin -y " +
                        args + " '" + temp + "' 2>&1";
  std::string output;
  int status = RunCommand(command, &output);
  if (status != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    ADD_FAILURE() << "ffmpeg could not make fixture " << name << ": " << command << "\n" << output;
    return "";
  }
  return path;
}

Opened OpenMedia(const std::string &name, const std::string &args, float scale) {
  const std::string path = MakeMedia(name, args);
  return path.empty() ? Opened() : Open(path, scale);
}

}  // namespace zk::test
