// The failure table each family's tests keep over its exports: every failure
// kind the header documents gives its documented value and a zk_last_error()
// that names the call and what was wrong, with the cause in its own words.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zk::test {

// One failure of one export: `run` makes the call and returns true when it
// returned the failure value the header documents (and left what it must
// leave untouched); the reason must start with "<call>: " and hold each of
// `parts`. An `unprivileged` row runs in a child process without root's
// rights (as the user nobody), where file permissions hold.
struct FailureRow {
  std::string call;
  std::vector<std::string> parts;
  std::function<bool()> run;
  bool unprivileged = false;
};

// Checks every row. Before each one the thread's reason is made to name
// another call, so a row that records nothing fails too.
void CheckFailures(const std::vector<FailureRow> &rows);

// Checks that `succeed` (true when its calls succeeded) leaves the thread's
// reason as the failure before it left it.
void CheckSuccessKeepsReason(const std::function<bool()> &succeed);

}  // namespace zk::test
