// The log route: threshold, default output, line-start prefix, line length,
// re-registration and concurrent use.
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

TEST(LogHook, ContinuedLineGetsNoContextPrefix) {
  zk::test::LogCapture log(56);
  AVCodecContext *codec = avcodec_alloc_context3(nullptr);
  ASSERT_NE(codec, nullptr);
  av_log(nullptr, AV_LOG_INFO, "first part, ");
  av_log(codec, AV_LOG_INFO, "continued\n");
  av_log(codec, AV_LOG_INFO, "a new line\n");
  avcodec_free_context(&codec);
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].second, "first part, ");
  EXPECT_EQ(lines[1].second, "continued\n");  // no "[...] @ 0x..." prefix
  EXPECT_EQ(lines[2].second.rfind("[", 0), 0u) << lines[2].second;
  EXPECT_NE(lines[2].second.find("a new line\n"), std::string::npos);
}

TEST(LogHook, LongMessageIsCutTo1023Characters) {
  zk::test::LogCapture log(56);
  std::string message(5000, 'x');
  av_log(nullptr, AV_LOG_ERROR, "%s", message.c_str());
  av_log(nullptr, AV_LOG_ERROR, "\n");  // end the line for the next test
  auto lines = log.Lines();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0].second, std::string(1023, 'x'));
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
