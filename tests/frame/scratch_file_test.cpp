// Positional scratch files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/failure_table.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "zk.hpp"

namespace {

// The tests drive the four scratch file calls through real files and check three things: the
// returned 1 or -1, the bytes that come back, and the size on disk. Each test opens its own file
// name through OpenScratch, whose owner releases the handle when the test ends, while FileSize
// looks at the path independently of the handle. The last test provokes the failures one by one on
// a single handle and then shows that the handle still works.
std::string TempPath(const std::string &name) { return zk::test::FixturePath("scratch-" + name); }

// Gives -1 when stat fails, so a missing file is not mistaken for an empty one. Bytes still held
// in a buffer of the process would not be counted.
long FileSize(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// A failed open yields an owner holding null, so callers assert on get() before using it.
zk::ScratchFileHandle OpenScratch(const std::string &path) {
  return zk::ScratchFileHandle(zk_file_init(path.c_str()));
}

TEST(FileAccess, OpeningEmptiesAnExistingFile) {
  std::string path = TempPath("truncate.bin");
  ASSERT_TRUE(zk::test::WriteFile(path, "old contents"));
  const zk::ScratchFileHandle file = OpenScratch(path);
  ASSERT_NE(file.get(), nullptr);
  // Measured while the handle is still open, so the emptying must happen on opening and not on
  // release.
  EXPECT_EQ(FileSize(path), 0);
}

TEST(FileAccess, WriteIsVisibleAtOnceAndReadsBack) {
  std::string path = TempPath("roundtrip.bin");
  const zk::ScratchFileHandle file = OpenScratch(path);
  ASSERT_NE(file.get(), nullptr);
  const char data[] = "0123456789";
  EXPECT_EQ(zk_file_write(file.get(), 0, data, 10), 1);
  EXPECT_EQ(FileSize(path), 10);  // flushed before the call returned
  char back[4] = {};
  // Offsets count from 0, so four bytes from offset 3 are the digits 3 to 6.
  EXPECT_EQ(zk_file_read(file.get(), 3, back, 4), 1);
  EXPECT_EQ(std::string(back, 4), "3456");
  // C stdio streams need a repositioning between a read and a write, so this order is worth its
  // own check. The two bytes replace "23" in place and the length stays 10.
  EXPECT_EQ(zk_file_write(file.get(), 2, "ab", 2), 1);  // write right after a read
  char all[10];
  EXPECT_EQ(zk_file_read(file.get(), 0, all, 10), 1);
  EXPECT_EQ(std::string(all, 10), "01ab456789");
}

TEST(FileAccess, ZeroByteCallsSucceed) {
  const zk::ScratchFileHandle file = OpenScratch(TempPath("zero.bin"));
  ASSERT_NE(file.get(), nullptr);
  char byte = 0;
  EXPECT_EQ(zk_file_write(file.get(), 0, &byte, 0), 1);
  // The file is empty here, so even a one-byte read would fall short; a count of zero still
  // succeeds.
  EXPECT_EQ(zk_file_read(file.get(), 0, &byte, 0), 1);
}

TEST(FileAccess, GapReadsBackAsZeros) {
  const zk::ScratchFileHandle file = OpenScratch(TempPath("gap.bin"));
  ASSERT_NE(file.get(), nullptr);
  std::vector<char> ten(10, 'z');
  // Writing 10 bytes at offset 100 of an empty file makes it 110 bytes long, the first 100 of them
  // never written.
  EXPECT_EQ(zk_file_write(file.get(), 100, ten.data(), 10), 1);
  // The filler 'q' is neither 0 nor 'z', so a byte the read left alone would fail the comparison.
  std::vector<char> back(110, 'q');
  EXPECT_EQ(zk_file_read(file.get(), 0, back.data(), 110), 1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(back[i], 0) << "byte " << i;
  for (int i = 100; i < 110; ++i) ASSERT_EQ(back[i], 'z');
}

TEST(FileAccess, ShortReadAtTheEndKeepsExistingBytes) {
  const zk::ScratchFileHandle file = OpenScratch(TempPath("short.bin"));
  ASSERT_NE(file.get(), nullptr);
  EXPECT_EQ(zk_file_write(file.get(), 0, "abcdefghijkl", 12), 1);
  char back[10];
  std::fill(back, back + 10, '?');
  // Only 7 of the 12 bytes lie at or after offset 5. The call reports -1 for the 10 requested, yet
  // those 7 are delivered and the rest of the buffer keeps its '?'.
  EXPECT_EQ(zk_file_read(file.get(), 5, back, 10), -1);
  EXPECT_EQ(std::string(back, 7), "fghijkl");
  EXPECT_EQ(back[7], '?');
  // The handle stays usable after the short read.
  EXPECT_EQ(zk_file_read(file.get(), 0, back, 3), 1);
  EXPECT_EQ(std::string(back, 3), "abc");
}

TEST(FileAccess, MissingDirectoryGivesNull) {
  // Opening creates the file but not its parent directory.
  EXPECT_EQ(zk_file_init(TempPath("no-such-dir/file.bin").c_str()), nullptr);
  EXPECT_EQ(zk_file_init(nullptr), nullptr);
  zk_file_free(nullptr);  // accepted
}

TEST(FileAccess, UnreachablePositionsAndNegativeCountsMoveNoData) {
  std::string path = TempPath("refuse.bin");
  const zk::ScratchFileHandle file = OpenScratch(path);
  ASSERT_NE(file.get(), nullptr);
  EXPECT_EQ(zk_file_write(file.get(), 0, "abcd", 4), 1);
  char buffer[4] = {'?', '?', '?', '?'};
  EXPECT_EQ(zk_file_write(file.get(), -1, "xy", 2), -1);
  EXPECT_EQ(zk_file_read(file.get(), -4, buffer, 4), -1);
  EXPECT_EQ(zk_file_write(file.get(), 0, "xy", -2), -1);
  EXPECT_EQ(zk_file_read(file.get(), 0, buffer, -1), -1);
  // Adding the count of 2 to this offset would overflow a signed 64-bit integer.
  EXPECT_EQ(zk_file_write(file.get(), INT64_MAX, "xy", 2), -1);
  EXPECT_EQ(std::string(buffer, 4), "????");
  // The unchanged size shows that none of the refused writes reached the file.
  EXPECT_EQ(FileSize(path), 4);
  EXPECT_EQ(zk_file_read(file.get(), 0, buffer, 4), 1);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
}

// Every failure of the four calls, with its reason.
TEST(FileAccess, EachFailureSaysWhy) {
  using zk::test::FailureRow;
  const std::string path = TempPath("reasons.bin");
  const zk::ScratchFileHandle file = OpenScratch(path);
  ASSERT_NE(file.get(), nullptr);
  // The rows below rely on these four bytes: reading 4 at offset 2 then gets exactly 2. None of
  // the writes in the table succeeds, so the length holds throughout.
  ASSERT_EQ(zk_file_write(file.get(), 0, "abcd", 4), 1);
  const std::string locked = TempPath("locked-dir");
  // The result is ignored so that a directory already there is accepted; the chmod that follows is
  // what must succeed.
  mkdir(locked.c_str(), 0755);
  // Mode 0555 allows listing and entering but not creating files, which gives the "Permission
  // denied" row. The same directory, opened as if it were a file, gives "Is a directory".
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  void *h = file.get();
  char buffer[8];
  auto opens_nothing = [](const std::string &p) { return zk_file_init(p.c_str()) == nullptr; };
  // Each row names the call, lists pieces of the expected reason, and holds a lambda that is true
  // when the call returned its failure value.
  zk::test::CheckFailures({
      {"zk_file_init", {"null path"}, [] { return zk_file_init(nullptr) == nullptr; }},
      {"zk_file_init",
       {"cannot open", "no-such-dir/file.bin", "No such file or directory"},
       [&] { return opens_nothing(TempPath("no-such-dir/file.bin")); }},
      {"zk_file_init", {"Is a directory"}, [&] { return opens_nothing(locked); }},
      {"zk_file_init",
       {"locked-dir/file.bin", "Permission denied"},
       [&] { return opens_nothing(locked + "/file.bin"); },
       true},
      {"zk_file_write", {"null handle"}, [] { return zk_file_write(nullptr, 0, "x", 1) == -1; }},
      {"zk_file_write",
       {"offset -1 is negative"},
       [&] { return zk_file_write(h, -1, "x", 1) == -1; }},
      {"zk_file_write",
       {"count -2 is negative"},
       [&] { return zk_file_write(h, 0, "x", -2) == -1; }},
      {"zk_file_write",
       {"null buffer for 3 bytes"},
       [&] { return zk_file_write(h, 0, nullptr, 3) == -1; }},
      {"zk_file_write",
       {"cannot reach offset 9223372036854775807", "Invalid argument"},
       [&] { return zk_file_write(h, INT64_MAX, "xy", 2) == -1; }},
      {"zk_file_read", {"null handle"}, [&] { return zk_file_read(nullptr, 0, buffer, 1) == -1; }},
      {"zk_file_read",
       {"offset -4 is negative"},
       [&] { return zk_file_read(h, -4, buffer, 4) == -1; }},
      {"zk_file_read",
       {"count -1 is negative"},
       [&] { return zk_file_read(h, 0, buffer, -1) == -1; }},
      {"zk_file_read",
       {"read 2 of 4 bytes at offset 2", "the file ends there"},
       [&] { return zk_file_read(h, 2, buffer, 4) == -1; }},
  });
  // Write permission is restored only after the rows have run, so that the directory can be used
  // or emptied again later.
  chmod(locked.c_str(), 0755);
  zk::test::CheckSuccessKeepsReason(
      [&] { return zk_file_write(h, 0, "ab", 2) == 1 && zk_file_read(h, 0, buffer, 2) == 1; });
}

}  // namespace
