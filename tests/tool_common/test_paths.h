// Paths for the files the tool's helper tests write.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace zk::test {

// A path in the temporary folder named after `prefix`, the process, the
// running test and `name`, so that tests running at once never share a file.
inline std::string TestFilePath(const std::string &prefix, const std::string &name) {
  const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
  return (std::filesystem::temp_directory_path() /
          ("zk-" + prefix + "-" + std::to_string(getpid()) + "-" + test->name() + "-" + name))
      .string();
}

}  // namespace zk::test
