#include "frame/build_info.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "frame/worker_pool.h"
#include "zk.h"

namespace zk {
namespace {

// "major.minor.micro" of an FFmpeg library's version number.
std::string VersionText(unsigned version) {
  char text[32];
  std::snprintf(text, sizeof text, "\"%u.%u.%u\"", AV_VERSION_MAJOR(version),
                AV_VERSION_MINOR(version), AV_VERSION_MICRO(version));
  return text;
}

const char *Flag(bool on) { return on ? "true" : "false"; }

// The processor features the kernels dispatch on: the colour tables' rows
// take AVX2 where it runs, the relaxation sweeps of the optical flow AVX;
// both fall back to SSE2 (always there on x86-64), other processors to
// plain code.
std::string CpuJson() {
  std::string json = "{";
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  json += "\"sse2\": " + std::string(Flag(__builtin_cpu_supports("sse2"))) +
          ", \"avx\": " + Flag(__builtin_cpu_supports("avx")) +
          ", \"avx2\": " + Flag(__builtin_cpu_supports("avx2"));
#endif
  return json + "}";
}

// Everything but the worker count, made once.
const std::string &FixedPart() {
  static const std::string text = [] {
    char version[64];
    std::snprintf(version, sizeof version, "\"version\": \"%d.%d.%d\", \"version_number\": %d",
                  ZK_VERSION_MAJOR, ZK_VERSION_MINOR, ZK_VERSION_PATCH, zk_version());
    return std::string("{") + version +
           ", \"ffmpeg\": {\"libavformat\": " + VersionText(avformat_version()) +
           ", \"libavcodec\": " + VersionText(avcodec_version()) +
           ", \"libavutil\": " + VersionText(avutil_version()) +
           ", \"libswscale\": " + VersionText(swscale_version()) +
           ", \"libswresample\": " + VersionText(swresample_version()) +
           "}, \"encoders\": " + EncodersJson() + ", \"tone_mapping\": " + ToneMappingJson() +
           ", \"cpu\": " + CpuJson();
  }();
  return text;
}

}  // namespace

std::string JsonString(const char *text) {
  std::string out = "\"";
  for (const char *p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

const char *BuildInfoText() {
  // Never destroyed: the texts are valid for the life of the process.
  static std::mutex *lock = new std::mutex;
  static auto *texts = new std::map<int32_t, std::unique_ptr<const std::string>>;
  const int32_t workers = WorkerLimit();
  std::lock_guard<std::mutex> hold(*lock);
  auto &text = (*texts)[workers];
  if (!text)
    text = std::make_unique<const std::string>(
        FixedPart() + ", \"worker_threads\": " + std::to_string(workers) + "}");
  return text->c_str();
}

}  // namespace zk
