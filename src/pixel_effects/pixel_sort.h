// Pixel sorting of 8-bit RGBA rows: span finding, the five sort keys, the
// per-thread random draws and the two ways of spreading rows over threads.
#pragma once

#include <cstdint>
#include <random>
#include <thread>

#include "zk.h"

namespace zk::pixel_effects {

struct PixelSortParams {
  int32_t width = 0;
  int32_t height = 0;
  int32_t mode = ZK_SORT_BRIGHTNESS;  // a ZK_SORT_* key
  float threshold = 0.0f;
  float probability = 1.0f;
  bool random_spans = false;
  bool reverse = false;
};

// A channel byte as the effect sees it: byte / 255 in single precision.
float ChannelValue(uint8_t byte);
// Hue in degrees, [0, 360).
float HueDegrees(float r, float g, float b);
// The sort key of `mode`; 0 for a mode without a key.
float SortKey(int32_t mode, float r, float g, float b);

// One thread's random draws: an MT19937 seeded on the first draw from the
// platform's random device (or given a seed, for reproducible runs).
class SpanRandom {
 public:
  SpanRandom() = default;
  explicit SpanRandom(uint32_t seed) : engine_(seed), seeded_(true) {}
  // lo + (hi - lo) * (u * 2^-32) in single precision, u the next 32-bit
  // output; hi itself can occur.
  float Draw(float lo, float hi);

 private:
  std::mt19937 engine_;
  bool seeded_ = false;
};

// A span member while it is sorted: its key and its colour bytes 0..2.
struct SortEntry {
  float key;
  uint8_t colour[3];
};

// Runs the row procedure on row `row` of `pixels`. `scratch` holds at least
// `params.width` entries; nothing is allocated.
void SortRow(uint8_t *pixels, const PixelSortParams &params, int32_t row, SpanRandom &random,
             SortEntry *scratch);

// Starts `body(context)` on a new thread stored in `*thread`; false when the
// platform refuses to start one.
using ThreadStarter = bool (*)(std::thread *thread, void (*body)(void *), void *context);
bool StartThread(std::thread *thread, void (*body)(void *), void *context);

// Sorts every row on the library's worker pool (the calling thread among its
// threads), rows handed out one at a time. May throw std::bad_alloc.
void PixelSortPooled(uint8_t *pixels, const PixelSortParams &params);

// The literal design: one thread per row, all started before any is joined.
// A row whose thread cannot be started runs on the calling thread. Kept for
// comparison with the pool.
void PixelSortThreadPerRow(uint8_t *pixels, const PixelSortParams &params,
                           ThreadStarter start = StartThread);

}  // namespace zk::pixel_effects
