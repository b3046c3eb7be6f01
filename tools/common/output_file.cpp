/*
 * Gives a writer a hidden temporary name beside the target and moves the finished file into place
 * with a rename. Each OutputFile also enters its temporary name in a fixed table, which the signal
 * handler walks to delete unfinished files. The expected order is to construct the object, check
 * the target, write to path() and close it, then call Commit; destruction without a successful
 * Commit deletes the temporary file.
 */
#include "common/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/file_checks.h"

namespace zk::tool {
namespace {

// The temporary files in progress, for the handler of an interrupting signal
// to remove before the process ends. Plain character arrays: the handler may
// only call async-signal-safe functions.
constexpr int kSlots = 16;
constexpr size_t kPathBytes = 4096;
char g_paths[kSlots][kPathBytes];
std::atomic<bool> g_used[kSlots];
std::atomic<bool> g_handler_installed{false};

void RemoveTemporaries(int signal_number) {
  // Only the flags and the fixed arrays are read here: the signal may arrive in the middle of an
  // allocation, so no string can be touched.
  for (int i = 0; i < kSlots; ++i)
    if (g_used[i].load()) unlink(g_paths[i]);
  // The default action is put back before raising, so that the signal ends the process with its
  // usual status and does not call this handler again.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

int Register(const std::string &path) {
  // The longest path that fits has 4095 bytes, leaving one for the terminator. On -1 the file is
  // still removed by the destructor, just not by the handler.
  if (path.size() >= kPathBytes) return -1;
  InstallTemporaryRemoval();
  for (int i = 0; i < kSlots; ++i) {
    if (g_used[i].load()) continue;
    // The name is complete before the flag is set, so the handler cannot unlink a half-copied
    // path.
    std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
    g_used[i].store(true);
    return i;
  }
  return -1;
}

void Release(int slot) {
  if (slot >= 0) g_used[slot].store(false);
}

// The folder part of a path ("." for a bare name) and the rest.
void Split(const std::string &path, std::string *folder, std::string *name) {
  // "/a.png" splits into "/" and "a.png"; "out/" leaves an empty name, which Problem refuses.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *folder = ".";
    *name = path;
  } else {
    *folder = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

}  // namespace

void InstallTemporaryRemoval() {
  // The exchange lets only the first call install the handlers, so a later OutputFile does not
  // displace a handler set in the meantime.
  if (!g_handler_installed.exchange(true))
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
      std::signal(signal_number, RemoveTemporaries);
}

OutputFile::OutputFile(std::string target, const std::string &extension)
    : target_(std::move(target)) {
  static std::atomic<int> counter{0};
  std::string folder, name;
  Split(target_, &folder, &name);
  std::string ending = extension;
  if (ending.empty()) {
    // A leading dot marks a hidden name, not an ending: ".png" alone yields none.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) ending = name.substr(dot);
  }
  // For "out/clip.mp4" in process 71 the first name is "out/.clip.mp4.zk-71-0.mp4". The process
  // number and the counter keep simultaneous writers apart, and staying in the target's folder
  // keeps the rename within one file system.
  temporary_ = (folder == "/" ? "" : folder) + "/." + name + ".zk-" + std::to_string(getpid()) +
               "-" + std::to_string(counter.fetch_add(1)) + ending;
  slot_ = Register(temporary_);
}

OutputFile::~OutputFile() {
  if (!committed_) unlink(temporary_.c_str());
  Release(slot_);
}

std::string OutputFile::Problem() const {
  std::string folder, name;
  Split(target_, &folder, &name);
  if (name.empty()) return "no file name given";
  struct stat status;
  if (stat(target_.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return "is a directory";
  // The file is written beside the target and renamed onto it: a device, a
  // pipe or a socket (/dev/null, /dev/stdout) would be replaced by a file.
  if ((stat(target_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) ||
      (lstat(target_.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
       !S_ISLNK(status.st_mode)))
    return "is not a regular file (a device, a pipe or a socket); give a file name";
  if (stat(folder.c_str(), &status) != 0) return "no folder " + folder;
  if (!S_ISDIR(status.st_mode)) return folder + " is not a folder";
  if (access(folder.c_str(), W_OK) != 0) return "permission denied in " + folder;
  return "";
}

bool OutputFile::Commit(const char *command) {
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    std::fprintf(stderr, "zk %s: cannot write %s: %s\n", command, target_.c_str(),
                 std::strerror(errno));
    unlink(temporary_.c_str());
    return false;
  }
  committed_ = true;
  Release(slot_);
  // The slot may now belong to another OutputFile, so it is forgotten here; otherwise the
  // destructor would free it a second time.
  slot_ = -1;
  return true;
}

bool CheckWritable(const char *command, const OutputFile &file) {
  const std::string problem = file.Problem();
  if (problem.empty()) return true;
  std::fprintf(stderr, "zk %s: cannot write %s: %s\n", command, file.target().c_str(),
               problem.c_str());
  return false;
}

int CheckOutput(const char *command, const OutputFile &file,
                const std::vector<std::string> &inputs) {
  if (!CheckOutputIsNotInput(command, file.target(), inputs)) return 2;
  return CheckWritable(command, file) ? 0 : 1;
}

}  // namespace zk::tool
