/*
 * Turns SIGINT into a request to stop library work, and failed library calls into exit statuses.
 * OnInterrupt sets g_interrupted and writes a byte to g_pipe; the Watcher thread reads it and
 * calls zk_cancel on each handle in g_watched, under g_lock. This state belongs to the process,
 * not to the scope object, so scopes must not overlap.
 */
#include "common/call_outcome.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "common/output_file.h"
#include "zk.h"

namespace zk::tool {
namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_signals{0};
// The handler writes a byte here for the watcher thread, which may call the
// library (the handler itself may only call async-signal-safe functions).
int g_pipe[2] = {-1, -1};
struct sigaction g_previous;

std::mutex g_lock;
std::vector<void *> g_watched;
std::thread g_watcher;

void OnInterrupt(int signal_number) {
  if (g_signals.fetch_add(1) > 0) {
    // The second one: what Ctrl-C did before the scope (remove the
    // temporary files and end).
    sigaction(SIGINT, &g_previous, nullptr);
    // SIGINT is blocked while its handler runs, so this one is delivered under the restored action
    // once the handler returns.
    raise(signal_number);
    return;
  }
  g_interrupted.store(true);
  const char byte = 'i';
  if (write(g_pipe[1], &byte, 1) < 0) {
  }
}

void Watcher() {
  char byte = 0;
  while (read(g_pipe[0], &byte, 1) == 1 && byte == 'i') {
    // Held across the calls, so once Forget returns the watcher no longer touches that handle.
    std::lock_guard<std::mutex> hold(g_lock);
    for (void *handle : g_watched) zk_cancel(handle);
  }
}

}  // namespace

InterruptScope::InterruptScope() {
  InstallTemporaryRemoval();
  if (pipe(g_pipe) != 0) return;
  g_signals.store(0);
  g_interrupted.store(false);
  g_watcher = std::thread(Watcher);
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &g_previous);
}

InterruptScope::~InterruptScope() {
  if (g_pipe[1] < 0) return;
  // Restored before the pipe is closed, so a later Ctrl-C does not run OnInterrupt on closed
  // descriptors.
  sigaction(SIGINT, &g_previous, nullptr);
  const char quit = 'q';
  if (write(g_pipe[1], &quit, 1) == 1) g_watcher.join();
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
  std::lock_guard<std::mutex> hold(g_lock);
  g_watched.clear();
}

void InterruptScope::Watch(void *handle) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_watched.push_back(handle);
  // Covers a handle added after the watcher has already gone through the list.
  if (g_interrupted.load()) zk_cancel(handle);
}

void InterruptScope::Forget(void *handle) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_watched.erase(std::remove(g_watched.begin(), g_watched.end(), handle), g_watched.end());
}

bool Interrupted() { return g_interrupted.load(); }

int InterruptedStatus(const char *command) {
  std::fprintf(stderr, "zk %s: interrupted\n", command);
  return 130;
}

int LibraryFailure(const char *command, const std::string &doing, const std::string &reason) {
  const std::string why = reason.empty() ? zk_last_error() : reason;
  // Compares the last 9 characters, the length of "cancelled", so text in front of the word does
  // not matter.
  const bool cancelled = why.size() >= 9 && why.compare(why.size() - 9, 9, "cancelled") == 0;
  if (cancelled && Interrupted()) return InterruptedStatus(command);
  std::fprintf(stderr, "zk %s: %s%s%s\n", command, doing.c_str(), doing.empty() ? "" : ": ",
               why.c_str());
  return 1;
}

}  // namespace zk::tool
