// The log route: threshold, default output and its switch, whole lines from
// pieces, line length, re-registration and concurrent use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "frame/log_route.h"
#include "support/child_process.h"
#include "support/decoding.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/output_capture.h"
#include "zk.h"

namespace {

TEST(LogHook, ThresholdDropsFromCallbackAndStandardError) {
  av_log_set_level(AV_LOG_TRACE);  // FFmpeg's own filter lets everything through
  zk::test::LogCapture log(16);
  zk::test::OutputCapture err(STDERR_FILENO);
  av_log(nullptr, AV_LOG_WARNING, "a warning %d\n", 24);
  av_log(nullptr, AV_LOG_ERROR, "an error %d\n", 16);
  std::string printed = err.Finish();
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, 16);
  EXPECT_EQ(lines[0].second, "an error 16\n");
  EXPECT_EQ(printed.find("a warning"), std::string::npos);
  EXPECT_NE(printed.find("an error 16"), std::string::npos);
  av_log_set_level(AV_LOG_INFO);
}

TEST(LogHook, QuietThresholdSilencesEverything) {
  zk::test::LogCapture log(-8);
  zk::test::OutputCapture err(STDERR_FILENO);
  av_log(nullptr, AV_LOG_PANIC, "panic\n");
  av_log(nullptr, AV_LOG_ERROR, "error\n");
  EXPECT_EQ(err.Finish(), "");
  EXPECT_TRUE(log.Lines().empty());
}

TEST(LogHook, PiecesOfALineAreJoinedWithOnePrefix) {
  zk::test::LogCapture log(56);
  AVCodecContext *codec = avcodec_alloc_context3(nullptr);
  ASSERT_NE(codec, nullptr);
  av_log(nullptr, AV_LOG_INFO, "first part, ");
  av_log(codec, AV_LOG_WARNING, "continued");
  av_log(codec, AV_LOG_INFO, " and ended\n");
  av_log(codec, AV_LOG_INFO, "a new line\n");
  avcodec_free_context(&codec);
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The first piece's level, no "[...] @ 0x..." prefix inside the line.
  EXPECT_EQ(lines[0].first, AV_LOG_INFO);
  EXPECT_EQ(lines[0].second, "first part, continued and ended\n");
  EXPECT_EQ(lines[1].second.rfind("[", 0), 0u) << lines[1].second;
  EXPECT_NE(lines[1].second.find("] a new line\n"), std::string::npos) << lines[1].second;
}

TEST(LogHook, SeveralLinesInOneMessageComeAsSeveralCalls) {
  zk::test::LogCapture log(56);
  av_log(nullptr, AV_LOG_ERROR, "one\ntwo\nthree");
  av_log(nullptr, AV_LOG_ERROR, " ends\n");
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].second, "one\n");
  EXPECT_EQ(lines[1].second, "two\n");
  EXPECT_EQ(lines[2].second, "three ends\n");
}

// The library's messages worded without a line break stand as lines of their
// own; what the thread had begun goes out before them.
TEST(LogHook, WholeMessageWithoutLineBreakIsALineOfItsOwn) {
  zk::test::LogCapture log(56);
  zk::LogWhole(AV_LOG_INFO, "Too many iterations; max is set to %d", 50);
  zk::LogWhole(AV_LOG_INFO, "Too many iterations; max is set to %d", 50);
  av_log(nullptr, AV_LOG_INFO, "begun, ");
  zk::LogWhole(AV_LOG_INFO, "whole");
  AVCodecContext *codec = avcodec_alloc_context3(nullptr);
  av_log(codec, AV_LOG_INFO, "next\n");
  avcodec_free_context(&codec);
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].second, "Too many iterations; max is set to 50");
  EXPECT_EQ(lines[1].second, "Too many iterations; max is set to 50");
  EXPECT_EQ(lines[2].second, "begun, ");
  EXPECT_EQ(lines[3].second, "whole");
  EXPECT_EQ(lines[4].second.rfind("[", 0), 0u) << "the prefix of a new line: " << lines[4].second;
}

// Each thread puts its own line together: pieces logged by two threads at
// once never mix.
TEST(LogHookThreads, PiecesAreJoinedPerThread) {
  zk::test::LogCapture log(56);
  const int rounds = 300;
  auto writer = [](char name) {
    for (int i = 0; i < rounds; ++i) {
      av_log(nullptr, AV_LOG_INFO, "%c%d", name, i);
      av_log(nullptr, AV_LOG_INFO, " piece");
      av_log(nullptr, AV_LOG_INFO, " end %c\n", name);
    }
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u * rounds);
  for (const auto &line : lines) {
    const char name = line.second[0];
    ASSERT_TRUE(name == 'a' || name == 'b') << line.second;
    const std::string tail = std::string(" piece end ") + name + "\n";
    ASSERT_GE(line.second.size(), tail.size()) << line.second;
    EXPECT_EQ(line.second.substr(line.second.size() - tail.size()), tail) << line.second;
  }
}

// The MPEG-TS demuxer reports a damaged packet in two pieces ("Packet corrupt
// (stream = 0, dts = N)" and ".\n"); the callback gets them as one line with
// the demuxer's prefix.
TEST(LogHook, FFmpegWarningWrittenInPiecesArrivesWhole) {
  const std::string clean = zk::test::MakeMedia(
      "log_pieces.ts",
      "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v mpeg2video -g 10 -f mpegts");
  ASSERT_FALSE(clean.empty());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(zk::test::ReadFile(clean, &bytes));
  // Five transport packets cut out in the middle break the continuity count.
  const size_t cut = bytes.size() / 2 / 188 * 188;
  bytes.erase(bytes.begin() + cut, bytes.begin() + cut + 5 * 188);
  const std::string damaged = zk::test::FixturePath("log_pieces_damaged.ts");
  ASSERT_TRUE(zk::test::WriteFile(damaged, bytes));

  zk::test::LogCapture log(ZK_LOG_WARNING);
  zk::test::OutputCapture err(STDERR_FILENO);
  {
    zk::test::Opened opened = zk::test::Open(damaged, 1.0f);
    ASSERT_NE(opened.handle.get(), nullptr);
    double time = 0;
    while (zk_next_frame(opened.handle.get(), ZK_TIME_NEXT, 0, &time) != nullptr) {
    }
  }
  err.Finish();
  int corrupt = 0;
  for (const auto &line : log.Lines()) {
    if (line.second.find("Packet corrupt") == std::string::npos) continue;
    ++corrupt;
    EXPECT_EQ(line.second.rfind("[mpegts @ 0x", 0), 0u) << line.second;
    EXPECT_EQ(line.second.substr(line.second.size() - 3), ").\n") << line.second;
  }
  EXPECT_GE(corrupt, 1);
  for (const auto &line : log.Lines())
    EXPECT_EQ(line.second.back(), '\n') << "a piece: " << line.second;
}

TEST(LogHook, LongMessageIsCutTo1023Characters) {
  zk::test::LogCapture log(56);
  std::string message(5000, 'x');
  av_log(nullptr, AV_LOG_ERROR, "%s", message.c_str());
  av_log(nullptr, AV_LOG_ERROR, "%s", message.c_str());
  av_log(nullptr, AV_LOG_ERROR, "\n");
  av_log(nullptr, AV_LOG_ERROR, "after\n");
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].second, std::string(1023, 'x'));
  EXPECT_EQ(lines[1].second, "after\n");
}

TEST(LogHook, LevelIsPassedUnmaskedAndSecondRegistrationWins) {
  {
    zk::test::LogCapture log(40);
    av_log(nullptr, AV_LOG_VERBOSE, "verbose\n");
    av_log(nullptr, AV_LOG_ERROR | 0x100, "error with flags\n");  // above every threshold
    ASSERT_EQ(log.Lines().size(), 1u);
  }
  zk::test::LogCapture log(24);
  av_log(nullptr, AV_LOG_VERBOSE, "verbose\n");
  av_log(nullptr, AV_LOG_WARNING, "warning\n");
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, 24);
  EXPECT_EQ(lines[0].second, "warning\n");
}

TEST(LogHook, NullCallbackMeansStandardErrorOnly) {
  zk_set_log_callback(nullptr, 56);
  zk::test::OutputCapture err(STDERR_FILENO);
  av_log(nullptr, AV_LOG_ERROR, "to standard error only\n");
  EXPECT_NE(err.Finish().find("to standard error only"), std::string::npos);
  zk_set_log_callback(nullptr, -8);
}

// In a child process, so that nothing else writes to its standard error:
// switched off, the copy to standard error stops while the callback still
// receives every line; switched on, it comes back.
TEST(LogHook, StandardErrorCopyCanBeSwitchedOff) {
  const zk::test::ChildRun run = zk::test::RunInChild(
      [](int) {
        // No callback yet: switching the copy off silences the process.
        zk_set_log_stderr(0);
        av_log(nullptr, AV_LOG_ERROR, "before any callback\n");
        static int received = 0;
        zk_set_log_callback([](int32_t, const char *) { ++received; }, ZK_LOG_TRACE);
        av_log(nullptr, AV_LOG_ERROR, "off %d\n", 1);
        AVCodecContext *codec = avcodec_alloc_context3(nullptr);
        av_log(codec, AV_LOG_WARNING, "off in pieces, ");
        av_log(codec, AV_LOG_WARNING, "still off\n");
        avcodec_free_context(&codec);
        const int while_off = received;
        zk_set_log_stderr(1);
        av_log(nullptr, AV_LOG_ERROR, "on again\n");
        return while_off == 2 && received == 3 ? 0 : 1;
      },
      STDERR_FILENO);
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.exit_code, 0) << "the callback missed lines";
  EXPECT_EQ(run.output, "on again\n");
}

// In a child process: the level copied to standard error is swapped in and
// back, clamped at both ends, while the callback keeps its own threshold.
TEST(LogHook, StandardErrorLevelIsSwappedAndRestored) {
  const zk::test::ChildRun run = zk::test::RunInChild(
      [](int) {
        static int received = 0;
        zk_set_log_callback([](int32_t, const char *) { ++received; }, ZK_LOG_INFO);
        const int32_t first = zk_set_log_stderr_level(ZK_LOG_ERROR);
        av_log(nullptr, AV_LOG_WARNING, "warning kept off\n");
        av_log(nullptr, AV_LOG_ERROR, "error shown\n");
        const int32_t quiet_from = zk_set_log_stderr_level(-100);
        av_log(nullptr, AV_LOG_PANIC, "panic kept off\n");
        const int32_t clamped = zk_set_log_stderr_level(first);
        av_log(nullptr, AV_LOG_INFO, "info shown\n");
        const int32_t top = (zk_set_log_stderr_level(1000), zk_set_log_stderr_level(first));
        const bool levels = first == ZK_LOG_INFO && quiet_from == ZK_LOG_ERROR &&
                            clamped == ZK_LOG_QUIET && top == ZK_LOG_TRACE;
        return levels && received == 4 ? 0 : 1;
      },
      STDERR_FILENO);
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.exit_code, 0) << "levels returned or lines received differ";
  EXPECT_EQ(run.output, "error shown\ninfo shown\n");
}

TEST(LogHook, ManyThreadsLogAtOnce) {
  zk::test::LogCapture log(32);
  const int threads = 8, per_thread = 500;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([t] {
      for (int i = 0; i < per_thread; ++i)
        av_log(nullptr, AV_LOG_VERBOSE + (i % 2 ? -8 : 0), "t%d %d\n", t, i);
    });
  for (auto &thread : pool) thread.join();
  // Only the level-32 half passes the threshold.
  EXPECT_EQ(log.Lines().size(), static_cast<size_t>(threads * per_thread / 2));
}

}  // namespace
