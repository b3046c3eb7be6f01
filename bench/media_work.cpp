// One piece of media work through libzk.so in a process of its own, timed in
// wall-clock and processor time (every thread of the process):
//   zk_media_work decode FILE   every picture at factor 1.0
//   zk_media_work index FILE    open at factor 0.125 and build the index
//   zk_media_work audio FILE    load the whole track at 48 kHz stereo
// prints "WALL_MS CPU_MS RESULT". Run against another build's libzk.so
// (LD_LIBRARY_PATH) it compares two versions of the library on a machine
// whose wall-clock times other work disturbs (bench/families/media.sh).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "zk.h"

namespace {

double ProcessorMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zk_media_work decode|index|audio FILE\n");
    return 2;
  }
  zk_set_log_callback(nullptr, ZK_LOG_ERROR);
  const bool decode = std::strcmp(argv[1], "decode") == 0;
  const bool index = std::strcmp(argv[1], "index") == 0;
  const double processor_start = ProcessorMs();
  const auto start = std::chrono::steady_clock::now();
  int32_t width = 0, height = 0, video = 0, audio = 0, rotation = 0, pixel_format = 0;
  float duration = 0, frame_rate = 0, kbps = 0;
  zk_decoder *decoder =
      zk_init_decoder(argv[2], index ? 0.125f : 1.0f, &width, &height, &duration, &video, &audio,
                      &rotation, &frame_rate, &kbps, &pixel_format);
  if (decoder == nullptr) {
    std::fprintf(stderr, "%s\n", zk_last_error());
    return 1;
  }
  long result = 0;
  if (decode) {
    double time = 0;
    while (zk_next_frame(decoder, ZK_TIME_NEXT, 0, &time) != nullptr) ++result;
  } else if (index) {
    result = zk_build_index(decoder);
  } else {
    int32_t bytes = 0;
    result = zk_load_audio(decoder, &bytes, 48000, 2) != nullptr ? bytes : -1;
  }
  zk_free_decoder(decoder);
  const double wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f %.3f %ld\n", wall_ms, ProcessorMs() - processor_start, result);
  return result > 0 ? 0 : 1;
}
