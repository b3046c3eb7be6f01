// Outputs written under a temporary name and renamed when complete, and the
// checks on the files a command names.
#include "common/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/file_checks.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own, named after the process so that test programs
// running at once do not meet, and deletes it afterwards. The tests make their names with Path and
// check results through Write and Read.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("zk-output-file-test-" + std::to_string(getpid()));
    // A run that ended before its TearDown may have left a folder under the same process number.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(const std::string &name) const { return (folder_ / name).string(); }
  static void Write(const std::string &path, const std::string &text) {
    // The stream is a temporary, closed at the end of this statement, so the text can be read back
    // at once.
    std::ofstream(path) << text;
  }
  static std::string Read(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
};

TEST_F(OutputFileTest, TemporaryNameIsBesideTheTargetHiddenAndKeepsTheExtension) {
  zk::tool::OutputFile file(Path("clip.mp4"));
  const fs::path temporary(file.path());
  EXPECT_EQ(temporary.parent_path(), folder_);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
  // the leading dot is what hides the file.
  EXPECT_EQ(temporary.filename().string().rfind(".clip.mp4.zk-", 0), 0u) << file.path();
  EXPECT_EQ(temporary.extension(), ".mp4");
  // The second argument sets the temporary's extension when it should differ from the target's.
  zk::tool::OutputFile named(Path("clip.xyz"), ".mov");
  EXPECT_EQ(fs::path(named.path()).extension(), ".mov");
  EXPECT_NE(named.path(), file.path());
}

TEST_F(OutputFileTest, UncommittedFileIsRemovedAndTheEarlierTargetKept) {
  Write(Path("out.txt"), "earlier");
  std::string temporary;
  {
    // Leaving the block without Commit runs the destructor, which deletes the temporary and does
    // not touch the target.
    zk::tool::OutputFile file(Path("out.txt"));
    temporary = file.path();
    Write(temporary, "half written");
  }
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_EQ(Read(Path("out.txt")), "earlier");
}

TEST_F(OutputFileTest, CommitReplacesTheTarget) {
  Write(Path("out.txt"), "earlier");
  zk::tool::OutputFile file(Path("out.txt"));
  Write(file.path(), "complete");
  ASSERT_TRUE(file.Commit("test"));
  EXPECT_EQ(Read(Path("out.txt")), "complete");
  EXPECT_FALSE(fs::exists(file.path()));
}

TEST_F(OutputFileTest, ProblemNamesAMissingFolderAndADirectoryTarget) {
  // The question can be put before anything is written; an empty text means no objection.
  EXPECT_EQ(zk::tool::OutputFile(Path("fine.png")).Problem(), "");
  EXPECT_NE(zk::tool::OutputFile(Path("missing/x.png")).Problem().find("no folder"),
            std::string::npos);
  fs::create_directories(Path("dir"));
  EXPECT_EQ(zk::tool::OutputFile(Path("dir")).Problem(), "is a directory");
}

// Renamed onto, a device or a pipe would be replaced by a file (/dev/null
// by a regular file): refused, directly or through a link.
TEST_F(OutputFileTest, ProblemRefusesWhatIsNoRegularFile) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  fs::create_symlink(Path("pipe"), Path("link-to-pipe"));
  for (const char *name : {"pipe", "link-to-pipe"})
    EXPECT_NE(zk::tool::OutputFile(Path(name)).Problem().find("is not a regular file"),
              std::string::npos)
        << name;
  Write(Path("plain.txt"), "x");
  fs::create_symlink(Path("plain.txt"), Path("link-to-plain"));
  // Links are followed: one that leads to a regular file is accepted, while the one to the pipe is
  // refused.
  EXPECT_EQ(zk::tool::OutputFile(Path("link-to-plain")).Problem(), "");
}

TEST_F(OutputFileTest, SameFileByInodeWhateverTheSpelling) {
  Write(Path("in.mp4"), "media");
  fs::create_directories(Path("sub"));
  fs::create_hard_link(Path("in.mp4"), Path("link.mp4"));
  // Equal contents do not make two files the same; a hard link, with another name but one inode,
  // does.
  Write(Path("other.mp4"), "media");
  EXPECT_TRUE(zk::tool::SameFile(Path("in.mp4"), Path("sub/../in.mp4")));
  EXPECT_TRUE(zk::tool::SameFile(Path("in.mp4"), Path("link.mp4")));
  EXPECT_FALSE(zk::tool::SameFile(Path("in.mp4"), Path("other.mp4")));
  // A name with no file is simply not the same, which lets a new output pass the check below.
  EXPECT_FALSE(zk::tool::SameFile(Path("in.mp4"), Path("none.mp4")));
  EXPECT_FALSE(zk::tool::CheckOutputIsNotInput("test", Path("link.mp4"), {Path("in.mp4")}));
  EXPECT_TRUE(zk::tool::CheckOutputIsNotInput("test", Path("new.mp4"), {Path("in.mp4")}));
}

}  // namespace
