// The encoder per call: one 1920x1080 picture (x264 ultrafast, so that the
// library's conversion and muxing weigh as much as they can) and one AAC
// block of 1024 stereo samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "support/files.h"
#include "zk.h"

namespace {

void BM_EncodePicture1080p(benchmark::State &state) {
  av_log_set_level(AV_LOG_ERROR);
  std::string path = zk::test::WorkPath("encode-bench-video.mp4");
  void *encoder = zk_init_encoder(path.c_str(), 0, 1920, 1080, 25.0f, 2, 48000, 128000, 0, 23,
                                  nullptr, nullptr, "ultrafast", nullptr);
  if (encoder == nullptr) {
    state.SkipWithError("no encoder");
    return;
  }
  std::vector<uint8_t> rgba(size_t{1920} * 1080 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>((i * 7) >> 5);
  int64_t pts = 0;
  for (auto _ : state) {
    rgba[(pts * 4099) % rgba.size()] ^= 0xff;  // no two pictures alike
    benchmark::DoNotOptimize(zk_encode_at(encoder, rgba.data(), pts++, nullptr, 0));
  }
  zk_finish_encode(encoder);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodePicture1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeAudioBlock(benchmark::State &state) {
  av_log_set_level(AV_LOG_ERROR);
  std::string path = zk::test::WorkPath("encode-bench-audio.mp4");
  int32_t frame_size = 0;
  void *encoder = zk_init_encoder(path.c_str(), 0, 64, 64, 25.0f, 2, 48000, 128000, 0, 23, nullptr,
                                  nullptr, "ultrafast", &frame_size);
  if (encoder == nullptr || frame_size <= 0) {
    state.SkipWithError("no encoder");
    return;
  }
  std::vector<float> block(static_cast<size_t>(frame_size) * 2);
  int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < block.size() / 2; ++i, ++n)
      block[2 * i] = block[2 * i + 1] = static_cast<float>(0.5 * std::sin(0.0576 * n));
    state.ResumeTiming();
    benchmark::DoNotOptimize(zk_encode_at(encoder, nullptr, 0, block.data(), 1));
  }
  zk_finish_encode(encoder);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeAudioBlock)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
