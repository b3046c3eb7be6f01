// Sound made longer or shorter by a factor with its pitch kept, through
// FFmpeg's atempo filter, as a stream: interleaved float frames go in, the
// stretched frames come out as the filter has them ready, and the end gives
// the rest. A factor beyond one atempo stage's range (a tempo of 0.5 to 2)
// takes several stages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

struct AVFilterGraph;
struct AVFilterContext;

namespace zk::media {

// "atempo=0.5,atempo=0.8" for a factor of 2.5: each stage's tempo within
// [0.5, 2], their product 1 / factor.
std::string TempoChain(double factor);

// The factors a stretcher takes.
constexpr double kMinTempoFactor = 0.001;
constexpr double kMaxTempoFactor = 1000;

// The record behind a zk_tempo handle. Every failure records its reason and
// logs nothing.
class Tempo {
 public:
  // A stretcher for `channels` channels at `sample_rate` Hz; null, with the
  // reason recorded, for a refused argument or a filter that cannot be set
  // up.
  static std::unique_ptr<Tempo> Create(int32_t sample_rate, int32_t channels, double factor);
  ~Tempo();
  Tempo(const Tempo &) = delete;
  Tempo &operator=(const Tempo &) = delete;

  // Takes `frames` interleaved frames; a null `in` (frames 0) marks the end.
  // 1, or -1 with the reason recorded.
  int32_t Push(const float *in, int64_t frames);
  // Writes up to `capacity` ready frames to `out`: how many, or -1 with the
  // reason recorded. 0 after the end once every frame was taken.
  int64_t Pull(float *out, int64_t capacity);

 private:
  Tempo() = default;
  // Sends the staged frames to the filter as one frame.
  bool Feed();
  // Marks the stretcher failed, so that later calls are refused.
  bool Broken();

  int32_t sample_rate_ = 0;
  int32_t channels_ = 0;
  AVFilterGraph *graph_ = nullptr;
  AVFilterContext *source_ = nullptr;
  AVFilterContext *sink_ = nullptr;
  // Frames gathered to the filter's frame size before they are sent.
  std::vector<float> staged_;
  int64_t staged_frames_ = 0;
  int64_t fed_frames_ = 0;
  // The filter's frame being taken out and how many of its frames were.
  AVFrame *ready_ = nullptr;
  int64_t ready_taken_ = 0;
  bool ended_ = false;
  bool drained_ = false;
  bool failed_ = false;
};

}  // namespace zk::media
