#include "pixel_effects/pixel_sort.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <new>
#include <system_error>
#include <vector>

#include "frame/worker_pool.h"

namespace zk::pixel_effects {
namespace {

// byte / 255 in single precision for every byte value.
struct ChannelTable {
  float value[256];
  ChannelTable() {
    for (int b = 0; b < 256; ++b) value[b] = static_cast<float>(b) / 255.0f;
  }
};

const ChannelTable &Channels() {
  static const ChannelTable table;
  return table;
}

// The seed of a thread's generator: one value from the random device. Should
// the platform have no usable device, the clock and the thread's identity
// stand in, so the sort still runs.
uint32_t FreshSeed() {
  try {
    std::random_device device;
    return static_cast<uint32_t>(device());
  } catch (...) {
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    auto thread = std::hash<std::thread::id>()(std::this_thread::get_id());
    return static_cast<uint32_t>(ticks ^ (ticks >> 32) ^ thread);
  }
}

bool HasKey(int32_t mode) { return mode >= ZK_SORT_BRIGHTNESS && mode <= ZK_SORT_SMALLEST_CHANNEL; }

float PixelKey(int32_t mode, const uint8_t *pixel, const float *channel) {
  return SortKey(mode, channel[pixel[0]], channel[pixel[1]], channel[pixel[2]]);
}

bool Qualifies(const uint8_t *pixel, const PixelSortParams &params, const float *channel) {
  double alpha = channel[pixel[3]];
  return alpha > 0.001 && PixelKey(params.mode, pixel, channel) >= params.threshold;
}

// Sorts the colours of pixels a..b (absolute pixel indices) with the chance
// `probability`; alpha bytes stay where they are. Writing back the bytes is
// the same as writing back trunc(v * 255.0) of each channel value, which
// returns every byte unchanged.
void ProcessSpan(uint8_t *pixels, int64_t a, int64_t b, const PixelSortParams &params,
                 SpanRandom &random, SortEntry *scratch, const float *channel) {
  float x = random.Draw(0.0f, 100.0f);
  if (static_cast<double>(x) > static_cast<double>(params.probability) * 100.0) return;
  const int64_t count = b - a + 1;
  const bool keyed = HasKey(params.mode);
  if (count < 2 || (!keyed && !params.reverse)) return;
  for (int64_t k = 0; k < count; ++k) {
    const uint8_t *pixel = pixels + 4 * (a + k);
    SortEntry &entry = scratch[k];
    entry.key = keyed ? PixelKey(params.mode, pixel, channel) : 0.0f;
    entry.colour[0] = pixel[0];
    entry.colour[1] = pixel[1];
    entry.colour[2] = pixel[2];
  }
  if (keyed)
    std::sort(scratch, scratch + count,
              [](const SortEntry &l, const SortEntry &r) { return l.key < r.key; });
  if (params.reverse) std::reverse(scratch, scratch + count);
  for (int64_t k = 0; k < count; ++k) {
    uint8_t *pixel = pixels + 4 * (a + k);
    pixel[0] = scratch[k].colour[0];
    pixel[1] = scratch[k].colour[1];
    pixel[2] = scratch[k].colour[2];
  }
}

// One row's start record in the thread-per-row design.
struct RowJob {
  uint8_t *pixels;
  PixelSortParams params;
  int32_t row;
  bool done;
};

void RunRowJob(void *context) {
  auto *job = static_cast<RowJob *>(context);
  try {
    std::vector<SortEntry> scratch(static_cast<size_t>(job->params.width));
    SpanRandom random;
    SortRow(job->pixels, job->params, job->row, random, scratch.data());
    job->done = true;
  } catch (...) {
    job->done = false;  // the calling thread runs the row after the joins
  }
}

void JoinAll(std::vector<std::thread> &threads) {
  for (std::thread &thread : threads)
    if (thread.joinable()) thread.join();
}

}  // namespace

float ChannelValue(uint8_t byte) { return Channels().value[byte]; }

float HueDegrees(float r, float g, float b) {
  float largest = std::max(r, std::max(g, b));
  float smallest = std::min(r, std::min(g, b));
  float d = largest - smallest;
  float h;
  if (d <= 0.0f) {
    h = 0.0f;
  } else if (largest == r) {
    h = static_cast<float>(std::fmod(static_cast<double>((g - b) / d), 6.0) * 60.0);
  } else if (largest == g) {
    h = ((b - r) / d + 2.0f) * 60.0f;
  } else {
    h = ((r - g) / d + 4.0f) * 60.0f;
  }
  if (h < 0.0f) h += 360.0f;
  return h;
}

float SortKey(int32_t mode, float r, float g, float b) {
  switch (mode) {
    case ZK_SORT_BRIGHTNESS:
      return static_cast<float>(static_cast<double>(r + g + b) / 3.0);
    case ZK_SORT_HUE:
      return HueDegrees(r, g, b) / 360.0f;
    case ZK_SORT_SATURATION: {
      float largest = std::max(r, std::max(g, b));
      float d = largest - std::min(r, std::min(g, b));
      return d > 0.0f && largest > 0.0f ? d / largest : 0.0f;
    }
    case ZK_SORT_LARGEST_CHANNEL:
      return std::max(r, std::max(g, b));
    case ZK_SORT_SMALLEST_CHANNEL:
      return std::min(r, std::min(g, b));
    default:
      return 0.0f;
  }
}

float SpanRandom::Draw(float lo, float hi) {
  if (!seeded_) {
    engine_.seed(FreshSeed());
    seeded_ = true;
  }
  uint32_t u = static_cast<uint32_t>(engine_());
  float unit = static_cast<float>(u) * 0x1p-32f;
  return lo + (hi - lo) * unit;
}

void SortRow(uint8_t *pixels, const PixelSortParams &params, int32_t row, SpanRandom &random,
             SortEntry *scratch) {
  const float *channel = Channels().value;
  const int64_t s = static_cast<int64_t>(row) * params.width;
  const int64_t e = s + params.width - 1;
  bool open = false;
  int64_t start = 0;
  int64_t i = s;
  while (i <= e) {
    const bool qualifies = Qualifies(pixels + 4 * i, params, channel);
    if (qualifies && !open) {
      if (!params.random_spans) {
        open = true;
        start = i;
        ++i;
        continue;
      }
      auto length = static_cast<int64_t>(random.Draw(1.0f, 100.0f));
      auto reach = static_cast<int64_t>(static_cast<double>(params.width) * 0.01 +
                                        static_cast<double>(i) + static_cast<double>(length));
      int64_t end = std::min(e, reach);
      ProcessSpan(pixels, i, end, params, random, scratch, channel);
      i = end + 2;  // the pixel right after the span is not examined
      continue;
    }
    if (qualifies) {
      if (i == e) {
        ProcessSpan(pixels, start, e, params, random, scratch, channel);
        open = false;
      }
      ++i;
      continue;
    }
    if (open) {
      ProcessSpan(pixels, start, i - 1, params, random, scratch, channel);
      open = false;
    }
    ++i;
  }
}

bool StartThread(std::thread *thread, void (*body)(void *), void *context) {
  try {
    *thread = std::thread(body, context);
    return true;
  } catch (const std::system_error &) {
    return false;
  }
}

void PixelSortPooled(uint8_t *pixels, const PixelSortParams &params) {
  if (pixels == nullptr || params.width <= 0 || params.height <= 0) return;
  // Rows go to the library's worker pool one at a time. Each thread keeps its
  // own generator (seeded from the random device on its first draw) and its
  // own scratch row, which grows to the widest picture it has sorted and is
  // then reused.
  ParallelFor(params.height, 1, [&](int64_t row, int64_t) {
    thread_local SpanRandom random;
    thread_local std::vector<SortEntry> scratch;
    if (scratch.size() < static_cast<size_t>(params.width))
      scratch.resize(static_cast<size_t>(params.width));
    SortRow(pixels, params, static_cast<int32_t>(row), random, scratch.data());
  });
}

void PixelSortThreadPerRow(uint8_t *pixels, const PixelSortParams &params, ThreadStarter start) {
  if (pixels == nullptr || params.width <= 0 || params.height <= 0) return;
  std::vector<RowJob> jobs(static_cast<size_t>(params.height));
  std::vector<std::thread> threads(static_cast<size_t>(params.height));
  std::vector<SortEntry> scratch(static_cast<size_t>(params.width));
  SpanRandom random;  // the calling thread's, for rows it has to run itself
  for (int32_t row = 0; row < params.height; ++row) {
    jobs[row] = RowJob{pixels, params, row, false};
    if (!start(&threads[row], RunRowJob, &jobs[row])) {
      SortRow(pixels, params, row, random, scratch.data());  // no thread: run it here
      jobs[row].done = true;
    }
  }
  JoinAll(threads);
  // A thread that started but could not get its scratch memory left its row.
  for (int32_t row = 0; row < params.height; ++row)
    if (!jobs[row].done) SortRow(pixels, params, row, random, scratch.data());
}

}  // namespace zk::pixel_effects
