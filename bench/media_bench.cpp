// Decoding figures: sequential pictures per second on the plain path (factor
// 0.5 and 1.0) with heap allocations per picture, the same demux and decode
// without any conversion as a baseline, a seek into the middle of a long
// group of pictures, the tone-map path on a 3840x2160 clip at factor 0.25,
// the whole-track audio load, and the timeline calls: key-frame seeks
// against exact seeks, the frame index of a 10-minute clip, and frame-exact
// access in order and at random; the colour-correct conversion of a
// BT.709-tagged clip, output switches on a live handle, the threads and
// resident memory of one open 1080p decoder per decoding thread count, and
// how soon zk_cancel stops the long calls.
//
// The clips come from bench/families/media.sh through the environment:
// ZK_DECODE_CLIP (1920x1080 25 fps H.264, 10 s), ZK_DECODE_GOP_CLIP (the
// same with one key frame every 250 frames), ZK_DECODE_HDR_CLIP (3840x2160
// 10-bit HEVC with BT.2020 primaries), ZK_DECODE_709_CLIP (ZK_DECODE_CLIP
// tagged BT.709, limited range), ZK_DECODE_AUDIO_CLIP (60 s stereo
// 48 kHz AAC), ZK_INDEX_CLIP (1920x1080 H.264, 10 minutes). A benchmark
// whose clip is missing is skipped.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "support/decoding.h"
#include "support/process_stats.h"
#include "support/stop_timing.h"
#include "zk.h"

// Every heap allocation of the process (FFmpeg's worker threads included) is
// counted by wrapping glibc's allocator.
namespace {
std::atomic<long> g_allocations{0};
}

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);

void *malloc(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void *realloc(void *block, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
int posix_memalign(void **out, size_t alignment, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void *block = __libc_memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}
void *aligned_alloc(size_t alignment, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, size);
}
void *memalign(size_t alignment, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, size);
}
}

namespace {

const char *Clip(const char *variable, benchmark::State &state) {
  const char *path = std::getenv(variable);
  if (path == nullptr || *path == '\0')
    state.SkipWithError((std::string(variable) + " not set").c_str());
  return path;
}

// A decoder released at the end of the scope.
struct Decoder {
  Decoder(const char *path, float scale) : handle(zk::test::Open(path, scale).handle.release()) {}
  ~Decoder() { zk_free_decoder(handle); }
  void *handle;
};

// Allocations are counted over a window of pictures in the middle of the
// clip, once FFmpeg's frame pools are filled and before the end of input.
constexpr long kWindowStart = 10;
constexpr long kWindowFrames = 30;

// Opens, plays every picture in file order, releases.
void PlayAll(benchmark::State &state, const char *path, float scale) {
  long frames = 0, allocations = 0, windows = 0;
  for (auto _ : state) {
    Decoder decoder(path, scale);
    if (decoder.handle == nullptr) {
      state.SkipWithError("cannot open the clip");
      return;
    }
    double t = 0;
    long played = 0, before = 0;
    while (zk_next_frame(decoder.handle, -1.0, 0, &t) != nullptr) {
      ++played;
      if (played == kWindowStart) before = g_allocations.load();
      if (played == kWindowStart + kWindowFrames) {
        allocations += g_allocations.load() - before;
        ++windows;
      }
    }
    frames += played;
    benchmark::DoNotOptimize(t);
  }
  state.SetItemsProcessed(frames);
  state.counters["fig_fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  if (windows > 0)
    state.counters["fig_allocations_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(windows * kWindowFrames);
}

void BM_PlainSequential(benchmark::State &state) {
  const char *path = Clip("ZK_DECODE_CLIP", state);
  if (path == nullptr) return;
  PlayAll(state, path, static_cast<float>(state.range(0)) / 100.0f);
}
BENCHMARK(BM_PlainSequential)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// FFmpeg alone: the same demuxing and decoding (same thread setting) with no
// conversion, for the allocations that are FFmpeg's own.
void BM_DemuxDecodeBaseline(benchmark::State &state) {
  const char *path = Clip("ZK_DECODE_CLIP", state);
  if (path == nullptr) return;
  long frames = 0, allocations = 0, windows = 0;
  for (auto _ : state) {
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path, nullptr, nullptr) < 0) {
      state.SkipWithError("cannot open the clip");
      return;
    }
    avformat_find_stream_info(format, nullptr);
    const AVCodec *codec = nullptr;
    int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext *context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    context->thread_count = 0;
    avcodec_open2(context, codec, nullptr);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    long decoded = 0, before = 0;
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index && avcodec_send_packet(context, packet) >= 0) {
        while (avcodec_receive_frame(context, frame) >= 0) {
          ++decoded;
          if (decoded == kWindowStart) before = g_allocations.load();
          if (decoded == kWindowStart + kWindowFrames) {
            allocations += g_allocations.load() - before;
            ++windows;
          }
          av_frame_unref(frame);
        }
      }
      av_packet_unref(packet);
    }
    frames += decoded;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
  }
  state.SetItemsProcessed(frames);
  state.counters["fig_fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  if (windows > 0)
    state.counters["fig_allocations_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(windows * kWindowFrames);
}
BENCHMARK(BM_DemuxDecodeBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// Open, seek to the middle of the 250-frame group of pictures (5 s), release:
// what `ffmpeg -ss 5 -i clip -frames:v 1` does, minus its process start.
void BM_SeekMiddleOfGop(benchmark::State &state) {
  const char *path = Clip("ZK_DECODE_GOP_CLIP", state);
  if (path == nullptr) return;
  for (auto _ : state) {
    Decoder decoder(path, 0.5f);
    double t = 0;
    if (decoder.handle == nullptr || zk_seek_to(decoder.handle, 5.0, &t) == nullptr) {
      state.SkipWithError("seek failed");
      return;
    }
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_SeekMiddleOfGop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The colour-correct conversion: the same clip tagged BT.709 (limited
// range), converted with its own matrix.
void BM_TaggedSequential(benchmark::State &state) {
  const char *path = Clip("ZK_DECODE_709_CLIP", state);
  if (path == nullptr) return;
  PlayAll(state, path, static_cast<float>(state.range(0)) / 100.0f);
}
BENCHMARK(BM_TaggedSequential)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ToneMapSequential(benchmark::State &state) {
  const char *path = Clip("ZK_DECODE_HDR_CLIP", state);
  if (path == nullptr) return;
  PlayAll(state, path, 0.25f);
}
BENCHMARK(BM_ToneMapSequential)->Unit(benchmark::kMillisecond)->UseRealTime();

// Open, load the whole track as 48 kHz stereo floats, release.
void BM_LoadAudio(benchmark::State &state) {
  const char *path = Clip("ZK_DECODE_AUDIO_CLIP", state);
  if (path == nullptr) return;
  double seconds = 0;
  for (auto _ : state) {
    Decoder decoder(path, 1.0f);
    int32_t bytes = 0;
    if (decoder.handle == nullptr || zk_load_audio(decoder.handle, &bytes, 48000, 2) == nullptr) {
      state.SkipWithError("load failed");
      return;
    }
    seconds += bytes / (48000.0 * 8);
  }
  state.counters["fig_audio_seconds_per_second"] =
      benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadAudio)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sound by range: open the two-hour AAC file, read 10 s of 48 kHz stereo at
// a start drawn anew each time (fixed seed), release; also the read alone on
// a handle kept open, at those starts.
void BM_ReadAudioRange(benchmark::State &state) {
  const char *path = Clip("ZK_LONG_AUDIO_CLIP", state);
  if (path == nullptr) return;
  const bool reopen = state.range(0) == 1;
  std::mt19937 random(10);
  std::uniform_real_distribution<double> any(0.0, 7190.0);
  std::vector<float> ten(10 * 48000 * 2);
  Decoder kept(path, 1.0f);
  for (auto _ : state) {
    const double start = any(random);
    std::unique_ptr<Decoder> opened;
    if (reopen) opened = std::make_unique<Decoder>(path, 1.0f);
    void *handle = reopen ? opened->handle : kept.handle;
    if (handle == nullptr || zk_read_audio(handle, start, ten.data(), 480000, 48000, 2) != 480000) {
      state.SkipWithError("read failed");
      return;
    }
  }
}
BENCHMARK(BM_ReadAudioRange)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Timeline access. Fifty times drawn once (fixed seed) over the 10 s clip
// with 250-frame groups of pictures.
std::vector<double> ScrubTimes() {
  std::mt19937 random(50);
  std::uniform_real_distribution<double> any(0.0, 9.96);
  std::vector<double> times(50);
  for (double &t : times) t = any(random);
  return times;
}

double MedianOf(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

// Key-frame seeks and exact seeks (zk_seek_to) to the same fifty times,
// alternately on two handles of the same clip: the median milliseconds of
// each per seek. Arg 0: picture factor in percent; arg 1: 1 when the
// key-frame handle has a frame index (built before the timing).
void BM_ScrubSeeks(benchmark::State &state) {
  const char *path = Clip("ZK_DECODE_GOP_CLIP", state);
  if (path == nullptr) return;
  const float scale = static_cast<float>(state.range(0)) / 100.0f;
  Decoder keyed(path, scale), exact(path, scale);
  if (keyed.handle == nullptr || exact.handle == nullptr) {
    state.SkipWithError("cannot open the clip");
    return;
  }
  if (state.range(1) != 0 && zk_build_index(keyed.handle) <= 0) {
    state.SkipWithError("index failed");
    return;
  }
  const std::vector<double> times = ScrubTimes();
  std::vector<double> key_ms, exact_ms;
  for (auto _ : state) {
    for (double time : times) {
      double t = 0;
      auto start = std::chrono::steady_clock::now();
      if (zk_seek_keyframe(keyed.handle, time, &t) == nullptr) state.SkipWithError("no key frame");
      key_ms.push_back(Milliseconds(start));
      start = std::chrono::steady_clock::now();
      if (zk_seek_to(exact.handle, time, &t) == nullptr) state.SkipWithError("no frame");
      exact_ms.push_back(Milliseconds(start));
    }
  }
  state.counters["fig_keyframe_median_ms"] = MedianOf(key_ms);
  state.counters["fig_exact_median_ms"] = MedianOf(exact_ms);
  state.counters["fig_keyframe_max_ms"] = *std::max_element(key_ms.begin(), key_ms.end());
}
BENCHMARK(BM_ScrubSeeks)
    ->Args({100, 0})
    ->Args({50, 0})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Open, index the 10-minute clip, release.
void BM_BuildIndex(benchmark::State &state) {
  const char *path = Clip("ZK_INDEX_CLIP", state);
  if (path == nullptr) return;
  int32_t frames = 0;
  for (auto _ : state) {
    Decoder decoder(path, 0.125f);
    frames = decoder.handle != nullptr ? zk_build_index(decoder.handle) : -1;
    if (frames <= 0) {
      state.SkipWithError("index failed");
      return;
    }
  }
  state.counters["fig_frames"] = frames;
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frames of the index built on `decoder`; 0, the benchmark skipped, when
// there is none.
int32_t IndexOrSkip(const Decoder &decoder, benchmark::State &state) {
  const int32_t frames = decoder.handle != nullptr ? zk_build_index(decoder.handle) : -1;
  if (frames > 0) return frames;
  state.SkipWithError("index failed");
  return 0;
}

// A cheap export that succeeds, called over and over on the indexed 10 s
// clip (arg 0 zk_index_entry, arg 1 zk_index_percentage): what the export
// barrier, the failure reasons and the cancel checks cost on every call.
void BM_HotCall(benchmark::State &state) {
  const char *path = Clip("ZK_DECODE_CLIP", state);
  if (path == nullptr) return;
  Decoder decoder(path, 0.125f);
  const int32_t frames = IndexOrSkip(decoder, state);
  if (frames == 0) return;
  double time = 0;
  uint8_t key = 0;
  int32_t frame = 0;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      benchmark::DoNotOptimize(zk_index_entry(decoder.handle, frame, &time, &key));
      if (++frame == frames) frame = 0;
    } else {
      benchmark::DoNotOptimize(zk_index_percentage(decoder.handle));
    }
  }
}
BENCHMARK(BM_HotCall)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// zk_frame_at over every frame of the 10 s 1080p clip (a key frame every 50
// frames), in order (arg 0) or in a fixed random order (arg 1): frames per
// second.
void BM_FrameAtAll(benchmark::State &state) {
  const char *path = Clip("ZK_DECODE_CLIP", state);
  if (path == nullptr) return;
  Decoder decoder(path, 0.5f);
  const int32_t count = IndexOrSkip(decoder, state);
  if (count == 0) return;
  std::vector<int32_t> order(count);
  for (int32_t n = 0; n < count; ++n) order[n] = n;
  if (state.range(0) != 0) std::shuffle(order.begin(), order.end(), std::mt19937(250));
  long frames = 0;
  for (auto _ : state) {
    for (int32_t n : order) {
      double t = 0;
      if (zk_frame_at(decoder.handle, n, &t) == nullptr) {
        state.SkipWithError("frame missing");
        return;
      }
    }
    frames += count;
  }
  state.counters["fig_fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameAtAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Output switches on a live handle, playing the BT.709 clip in file order:
// the picture just before a switch, the first one after it (zk_set_output
// and zk_next_frame) and the second one, in median milliseconds. Arg 0: a
// cycle of four outputs (full size RGB24, a 960x540 bilinear RGBA preview, a
// 240x135 area thumbnail, full-size RGB48), each switch to an output made
// anew; arg 1: the preview and the thumbnail in turn, each switch back to the
// output kept from before.
void BM_OutputSwitch(benchmark::State &state) {
  const char *path = Clip("ZK_DECODE_709_CLIP", state);
  if (path == nullptr) return;
  struct Output {
    int32_t width, height, layout, filter;
  };
  const Output cycle[] = {{1920, 1080, ZK_PIXEL_RGB, ZK_SCALE_NEAREST},
                          {960, 540, ZK_PIXEL_RGBA, ZK_SCALE_BILINEAR},
                          {240, 135, ZK_PIXEL_RGB, ZK_SCALE_AREA},
                          {1920, 1080, ZK_PIXEL_RGB48, ZK_SCALE_NEAREST}};
  const int outputs = state.range(0) == 0 ? 4 : 2;
  const Output *first = state.range(0) == 0 ? cycle : cycle + 1;
  std::vector<double> before_ms, first_ms, second_ms;
  for (auto _ : state) {
    Decoder decoder(path, 1.0f);
    if (decoder.handle == nullptr) {
      state.SkipWithError("cannot open the clip");
      return;
    }
    double t = 0;
    auto timed = [&](std::vector<double> *into) {
      const auto start = std::chrono::steady_clock::now();
      const bool got = zk_next_frame(decoder.handle, -1.0, 0, &t) != nullptr;
      into->push_back(Milliseconds(start));
      return got;
    };
    bool more = true;
    for (int frame = 0; more && frame < 10; ++frame)
      more = zk_next_frame(decoder.handle, -1.0, 0, &t) != nullptr;
    for (int n = 0; more; ++n) {
      const Output &o = first[(n + 1) % outputs];
      std::vector<double> discard;
      more = timed(&before_ms);
      const auto start = std::chrono::steady_clock::now();
      if (zk_set_output(decoder.handle, o.width, o.height, o.layout, o.filter) != 1) {
        state.SkipWithError("switch refused");
        return;
      }
      more = more && zk_next_frame(decoder.handle, -1.0, 0, &t) != nullptr;
      first_ms.push_back(Milliseconds(start));
      more = more && timed(&second_ms);
      for (int frame = 0; more && frame < 3; ++frame) more = timed(&discard);
    }
  }
  state.counters["fig_before_switch_ms"] = MedianOf(before_ms);
  state.counters["fig_first_after_switch_ms"] = MedianOf(first_ms);
  state.counters["fig_second_after_switch_ms"] = MedianOf(second_ms);
}
BENCHMARK(BM_OutputSwitch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What one open 1080p decoder costs at zk_set_decoder_threads(arg): four are
// opened on the BT.709 clip and each delivers its first picture; the threads
// and resident memory they add, per decoder. Run each count in a process of
// its own (--benchmark_filter), so that memory freed by an earlier one does
// not hide what the next takes.
void BM_DecoderCost(benchmark::State &state) {
  const char *path = Clip("ZK_DECODE_709_CLIP", state);
  if (path == nullptr) return;
  constexpr int kDecoders = 4;
  zk_set_decoder_threads(static_cast<int32_t>(state.range(0)));
  double threads = 0, megabytes = 0;
  for (auto _ : state) {
    const long threads_before = zk::test::ProcessThreads();
    const long resident_before = zk::test::ResidentKb();
    std::vector<std::unique_ptr<Decoder>> open;
    for (int i = 0; i < kDecoders; ++i) {
      open.push_back(std::make_unique<Decoder>(path, 1.0f));
      double t = 0;
      if (open.back()->handle == nullptr ||
          zk_next_frame(open.back()->handle, -1.0, 0, &t) == nullptr) {
        state.SkipWithError("cannot decode the clip");
        return;
      }
    }
    threads = static_cast<double>(zk::test::ProcessThreads() - threads_before) / kDecoders;
    megabytes = static_cast<double>(zk::test::ResidentKb() - resident_before) / 1024.0 / kDecoders;
  }
  zk_set_decoder_threads(ZK_DECODER_THREADS_AUTO);
  state.counters["fig_threads_per_decoder"] = threads;
  state.counters["fig_resident_mb_per_decoder"] = megabytes;
}
BENCHMARK(BM_DecoderCost)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// zk_cancel mid-way through a long call, from another thread: the time from
// the cancel to the call's return, for the index of the 10-minute 1080p clip
// (arg 0, cancelled at 30% of the build), the audio load of the 60 s track
// (arg 1, at 30% of the load) and a far frame in the 250-frame group of
// pictures of the 1080p clip (arg 2, frame 240 from frame 0, at a third of
// the decode). fig_cancel_ms is the mean, fig_cancel_max_ms the largest.
void BM_CancelLatency(benchmark::State &state) {
  const int call = static_cast<int>(state.range(0));
  const char *variable = call == 0   ? "ZK_INDEX_CLIP"
                         : call == 1 ? "ZK_DECODE_AUDIO_CLIP"
                                     : "ZK_DECODE_GOP_CLIP";
  const char *path = Clip(variable, state);
  if (path == nullptr) return;
  Decoder decoder(path, 1.0f);
  if (decoder.handle == nullptr || (call == 2 && zk_build_index(decoder.handle) <= 240)) {
    state.SkipWithError("cannot open or index the clip");
    return;
  }
  void *d = decoder.handle;
  double time = 0;
  int32_t bytes = 0;
  auto run = [&]() -> bool {
    if (call == 0) return zk_build_index(d) >= 0;
    if (call == 1) return zk_load_audio(d, &bytes, 48000, 2) != nullptr;
    return zk_frame_at(d, 240, &time) != nullptr;
  };
  // The uncancelled duration of the far frame, to cancel at a third of it.
  double whole_ms = 0;
  if (call == 2) {
    zk_frame_at(d, 0, &time);
    const auto start = std::chrono::steady_clock::now();
    run();
    whole_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  zk::test::StopTimes times;
  for (auto _ : state) {
    if (call == 2) zk_frame_at(d, 0, &time);
    const auto begun = std::chrono::steady_clock::now();
    auto midway = [&] {
      if (call == 0) return zk_index_percentage(d) > 0.3f;
      if (call == 1) return zk_audio_loaded_percentage(d) > 0.3f;
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun)
                 .count() > whole_ms / 3;
    };
    zk::test::TimeStop(
        run, midway, [&] { zk_cancel(d); }, &times);
  }
  if (times.stops == 0) {
    state.SkipWithError("no call was cancelled mid-way");
    return;
  }
  state.counters["fig_cancel_ms"] = times.MeanMs();
  state.counters["fig_cancel_max_ms"] = times.max_ms;
}
BENCHMARK(BM_CancelLatency)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
int main(int argc, char **argv) {
  // Errors only: the warnings about absent streams and the end-of-input
  // notes would flood the output.
  zk_set_log_callback(nullptr, 16);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
