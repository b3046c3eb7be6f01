// How the tool ends a command whose library call failed or was stopped: the
// library's reason on standard error, and Ctrl-C turned into zk_cancel on
// the handles watched (status 130, the temporary files removed).
#include "common/call_outcome.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "common/output_file.h"
#include "zk.hpp"

namespace {

// What `body` writes on standard error.
template <typename Body>
std::string StandardError(Body &&body) {
  std::fflush(stderr);
  FILE *scratch = std::tmpfile();
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(scratch), STDERR_FILENO);
  body();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  std::rewind(scratch);
  for (int c; (c = std::fgetc(scratch)) != EOF;) text += static_cast<char>(c);
  std::fclose(scratch);
  return text;
}

TEST(CallOutcome, AFailureIsReportedWithTheLibrarysReason) {
  zk_set_log_callback(nullptr, ZK_LOG_QUIET);
  ASSERT_EQ(zk_load_cube("/no/such/table.cube"), nullptr);
  int status = 0;
  const std::string printed = StandardError([&] { status = zk::tool::LibraryFailure("lut"); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(printed,
            "zk lut: zk_load_cube: /no/such/table.cube: cannot open the file (No such "
            "file or directory)\n");
  const std::string with_doing = StandardError(
      [&] { status = zk::tool::LibraryFailure("flow", "no flow", "zk_compute_of: null image1"); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(with_doing, "zk flow: no flow: zk_compute_of: null image1\n");
  // A cancel the tool did not ask for is a failure like any other.
  { zk::tool::InterruptScope no_ctrl_c; }
  EXPECT_EQ(zk::tool::LibraryFailure("index", "", "zk_build_index: cancelled"), 1);
}

// Ctrl-C while the scope lives cancels the watched decoder's long call and
// the command ends with 130; the process itself goes on.
TEST(CallOutcome, CtrlCCancelsTheWatchedHandle) {
  const std::string path = "/tmp/zk-call-outcome-" + std::to_string(getpid()) + ".ppm";
  {
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "P6\n2 2\n255\n");
    for (int i = 0; i < 12; ++i) std::fputc(i * 20, file);
    std::fclose(file);
  }
  int32_t w, h, video, audio, rotation, format;
  float duration, rate, kbps;
  zk::DecoderHandle decoder(zk_init_decoder(path.c_str(), 1.0f, &w, &h, &duration, &video, &audio,
                                            &rotation, &rate, &kbps, &format));
  std::remove(path.c_str());
  ASSERT_NE(decoder, nullptr);
  {
    zk::tool::InterruptScope scope;
    scope.Watch(decoder.get());
    EXPECT_FALSE(zk::tool::Interrupted());
    ASSERT_EQ(raise(SIGINT), 0);
    // The watcher thread cancels; the request waits for the next long call.
    for (int i = 0; i < 200 && !zk::tool::Interrupted(); ++i) usleep(1000);
    ASSERT_TRUE(zk::tool::Interrupted());
    int32_t built = 0;
    for (int i = 0; i < 200; ++i) {
      built = zk_build_index(decoder.get());
      if (built == -1) break;
      usleep(1000);
    }
    EXPECT_EQ(built, -1);
    EXPECT_STREQ(zk_last_error(), "zk_build_index: cancelled");
    int status = 0;
    const std::string printed = StandardError([&] { status = zk::tool::LibraryFailure("index"); });
    EXPECT_EQ(status, 130);
    EXPECT_EQ(printed, "zk index: interrupted\n");
    scope.Forget(decoder.get());
  }
  // Without the scope the handle is left alone.
  EXPECT_EQ(zk_build_index(decoder.get()), 1);
}

}  // namespace
