// The version and the build information: the header's macros, the library's
// number and the package files agree; the build information parses as JSON
// and lists what the ffmpeg CLI's FFmpeg offers.
#include "frame/build_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

extern "C" {
#include <libavcodec/version.h>
}

#include "support/ffmpeg_cli.h"
#include "support/worker_scope.h"
#include "zk.h"

namespace zk::test {
namespace {

// Checks the version number and the JSON text the library reports against sources that do not come
// from that text: the header macros, the package files on disk, the libavcodec headers, the host
// CPU and the listing of the ffmpeg program. The version tests build one dotted string from the
// macros and hold the package files and the JSON to it. The JSON tests parse the report afresh and
// look values up with `at`, which throws on a missing key and so fails the test.
std::string HeaderVersion() {
  return std::to_string(ZK_VERSION_MAJOR) + "." + std::to_string(ZK_VERSION_MINOR) + "." +
         std::to_string(ZK_VERSION_PATCH);
}

// The first line of `path` that starts with `key`, without the key.
std::string ValueAfter(const std::string &path, const std::string &key) {
  // A file that cannot be read, or that has no such line, gives a bracketed message instead of a
  // version, so the caller's comparison fails and prints the cause.
  std::FILE *file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return "(cannot read " + path + ")";
  char line[512];
  std::string value = "(no " + key + " in " + path + ")";
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string text = line;
    if (text.rfind(key, 0) != 0) continue;
    value = text.substr(key.size());
    // Strips the tail one character at a time in whatever order it comes: `1.4.2")` and a newline
    // becomes `1.4.2`.
    while (!value.empty() && (value.back() == '\n' || value.back() == '"' || value.back() == ')'))
      value.pop_back();
    break;
  }
  std::fclose(file);
  return value;
}

TEST(Version, MacrosLibraryAndPackageAgree) {
  EXPECT_EQ(zk_version(), ZK_VERSION_NUMBER);
  // Two decimal digits each for minor and patch: 1.4.2 packs to 10402. A minor or patch of 100 or
  // more would run into the field above it.
  EXPECT_EQ(zk_version(), ZK_VERSION_MAJOR * 10000 + ZK_VERSION_MINOR * 100 + ZK_VERSION_PATCH);
  EXPECT_EQ(HeaderVersion(), ZK_PACKAGE_VERSION);
  EXPECT_EQ(ValueAfter(ZK_PKG_CONFIG_FILE, "Version: "), HeaderVersion());
  EXPECT_EQ(ValueAfter(ZK_CMAKE_VERSION_FILE, "set(PACKAGE_VERSION \""), HeaderVersion());
}

TEST(BuildInfo, ParsesAsJsonWithEveryPart) {
  const nlohmann::json info = nlohmann::json::parse(zk_build_info());
  EXPECT_EQ(info.at("version"), HeaderVersion());
  EXPECT_EQ(info.at("version_number"), zk_version());
  for (const char *library :
       {"libavformat", "libavcodec", "libavutil", "libswscale", "libswresample"}) {
    const std::string version = info.at("ffmpeg").at(library);
    unsigned major = 0, minor = 0, micro = 0;
    // Three numbers must be read; text after them would go unnoticed here. For libavcodec the
    // whole string is compared below.
    EXPECT_EQ(std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &micro), 3) << library;
  }
  EXPECT_EQ(info.at("ffmpeg").at("libavcodec"), std::to_string(LIBAVCODEC_VERSION_MAJOR) + "." +
                                                    std::to_string(LIBAVCODEC_VERSION_MINOR) + "." +
                                                    std::to_string(LIBAVCODEC_VERSION_MICRO));
  EXPECT_TRUE(info.at("tone_mapping").at("available").is_boolean());
  // The `error` key must be there exactly when tone mapping is not available.
  EXPECT_EQ(info.at("tone_mapping").at("available"), !info.at("tone_mapping").contains("error"));
  EXPECT_TRUE(info.at("cpu").is_object());
#if defined(__x86_64__)
  // SSE2 belongs to the x86-64 baseline, so it must be true, while AVX2 depends on the machine the
  // test runs on.
  EXPECT_EQ(info.at("cpu").at("sse2"), true);
  EXPECT_EQ(info.at("cpu").at("avx2"), static_cast<bool>(__builtin_cpu_supports("avx2")));
#endif
}

TEST(BuildInfo, WorkerCountIsTheOneInForce) {
  {
    WorkerCountScope one(ZK_WORKERS_CALLING_THREAD);
    const char *text = zk_build_info();
    EXPECT_EQ(nlohmann::json::parse(text).at("worker_threads"), 1);
    // Compares the two pointers, not their characters, so a second call with an unchanged count
    // must return the very same buffer.
    EXPECT_EQ(zk_build_info(), text) << "the same text for the same count";
  }
  EXPECT_EQ(nlohmann::json::parse(zk_build_info()).at("worker_threads"), zk_set_worker_threads(-1));
}

// Every encoder named is one `ffmpeg -encoders` lists, and each codec the
// CLI can encode with the encoder FFmpeg picks for it is named.
TEST(BuildInfo, EncodersAreTheOnesTheCliShows) {
  std::string listing;
  ASSERT_EQ(RunCommand(std::string(FfmpegCli()) + " -hide_banner -encoders", &listing), 0);
  std::set<std::string> cli;
  std::istringstream lines(listing);
  std::string flags, name;
  while (lines >> flags >> name) {
    // A row such as `V....D libx264` adds `libx264`; subtitle encoders, marked S, are left out.
    if (flags.size() == 6 && (flags[0] == 'V' || flags[0] == 'A')) cli.insert(name);
    std::getline(lines, flags);
  }
  // Without names in the set the libx264 and libx265 checks at the end would be skipped silently,
  // so stop here and show the listing.
  ASSERT_TRUE(cli.count("aac")) << listing;
  const nlohmann::json encoders = nlohmann::json::parse(zk_build_info()).at("encoders");
  const std::pair<const char *, const char *> expected[] = {
      {"video", "h264"}, {"video", "hevc"}, {"audio", "aac"}};
  for (const auto &[kind, codec] : expected) {
    ASSERT_TRUE(encoders.at(kind).contains(codec)) << kind << " " << codec;
    const nlohmann::json &encoder = encoders.at(kind).at(codec);
    // The codec's key must be present, but null is accepted as its value.
    if (encoder.is_null()) continue;
    EXPECT_TRUE(cli.count(encoder.get<std::string>())) << encoder << " not in ffmpeg -encoders";
  }
  for (const auto &[kind, list] : encoders.items()) {
    for (const auto &[codec, encoder] : list.items()) {
      if (!encoder.is_null()) {
        EXPECT_TRUE(cli.count(encoder.get<std::string>())) << kind << " " << codec;
      }
    }
  }
  if (cli.count("libx264")) {
    EXPECT_EQ(encoders.at("video").at("h264"), "libx264");
  }
  if (cli.count("libx265")) {
    EXPECT_EQ(encoders.at("video").at("hevc"), "libx265");
  }
}

TEST(BuildInfo, JsonStringEscapes) {
  EXPECT_EQ(JsonString("plain"), "\"plain\"");
  EXPECT_EQ(JsonString("a \"b\" \\ c\n"), "\"a \\\"b\\\" \\\\ c\\u000a\"");
}

}  // namespace
}  // namespace zk::test
