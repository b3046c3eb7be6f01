#include "support/failure_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "support/child_process.h"
#include "zk.h"

namespace zk::test {
namespace {

// Makes the thread's reason one that names neither `call` nor its parts,
// without a log line: a failed open of a scratch file at a null path, or (for
// that call itself) a read through a null handle.
std::string MarkReason(const std::string &call) {
  if (call == "zk_file_init")
    zk_file_read(nullptr, 0, nullptr, 0);
  else
    zk_file_init(nullptr);
  return zk_last_error();
}

// Runs the row in a child process that has given up root's rights (when it
// had them); true with the child's result and reason, false when the child
// could not be run.
bool RunUnprivileged(const FailureRow &row, bool *failed, std::string *reason) {
  const ChildRun run = RunInChild([&](int pipe_fd) {
    const uid_t nobody = 65534;
    if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) return 2;
    MarkReason(row.call);
    const char result = row.run() ? '1' : '0';
    const char *text = zk_last_error();
    if (write(pipe_fd, &result, 1) != 1 || write(pipe_fd, text, std::strlen(text)) < 0) return 3;
    return 0;
  });
  if (!run.ran || run.exit_code != 0 || run.output.empty()) return false;
  *failed = run.output[0] == '1';
  *reason = run.output.substr(1);
  return true;
}

}  // namespace

void CheckFailures(const std::vector<FailureRow> &rows) {
  for (const FailureRow &row : rows) {
    std::string label = row.call;
    for (const std::string &part : row.parts) label += " | " + part;
    SCOPED_TRACE(label);
    const std::string marker = MarkReason(row.call);
    bool failed = false;
    std::string reason;
    if (row.unprivileged) {
      ASSERT_TRUE(RunUnprivileged(row, &failed, &reason)) << "the child process did not run";
    } else {
      failed = row.run();
      reason = zk_last_error();
    }
    EXPECT_TRUE(failed) << "not the documented failure value";
    EXPECT_NE(reason, marker) << "no reason recorded";
    EXPECT_EQ(reason.rfind(row.call + ": ", 0), 0u) << reason;
    for (const std::string &part : row.parts)
      EXPECT_NE(reason.find(part), std::string::npos) << "\"" << part << "\" not in: " << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
  }
}

void CheckSuccessKeepsReason(const std::function<bool()> &succeed) {
  const std::string marker = MarkReason("");
  ASSERT_FALSE(marker.empty());
  EXPECT_TRUE(succeed());
  EXPECT_EQ(marker, zk_last_error());
}

}  // namespace zk::test
