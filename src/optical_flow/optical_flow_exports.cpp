// The optical-flow exports: host RGB frames in, a caller-owned buffer of
// (u, v) floats in column-major pixel order out. This family does not log; a
// refusal's reason is kept for zk_last_error.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>

#include "frame/cancel.h"
#include "frame/guard.h"
#include "optical_flow/flow_consistency.h"
#include "optical_flow/flow_image.h"
#include "optical_flow/flow_presets.h"
#include "optical_flow/flow_sampling.h"
#include "optical_flow/flow_solver.h"
#include "optical_flow/frame_interpolation.h"
#include "zk.h"

namespace {

using zk::optical_flow::FlowLevelObserver;
using zk::optical_flow::FlowWarmStart;
using zk::optical_flow::OpticalFlow;

using Image = zk::optical_flow::OFImage<double>;

// Charbonnier epsilon of zk_compute_of2, which has no epsilon argument: on
// intensities in [0, 1] it is far below the residuals that matter, so the
// penalty stays close to L1, yet keeps the weights finite on flat regions.
constexpr float kDefaultEpsilon = 0.001f;

// The largest frames whose five-channel features still count their elements
// in 32 bits. `what` names the size in the reason of a refusal.
// Whether a picture of width x height has positive sides and can be indexed
// (5 x width x height at most 2^31 - 1).
bool SizeFits(int32_t width, int32_t height) {
  // The cap works out at 429,496,729 pixels. A 20000x20000 picture gives 2,000,000,000 and fits,
  // while 21000x21000 gives 2,205,000,000 and does not. This overload records no reason, so the
  // caller has to supply one.
  return width > 0 && height > 0 &&
         static_cast<int64_t>(width) * height * 5 <= std::numeric_limits<int32_t>::max();
}

bool SizeFits(const char *what, int32_t width, int32_t height) {
  // The sign test has to come before the product test: two negative sides multiply to a positive
  // number, so -4x-4 would give 80 and pass the limit below.
  ZK_FAIL_IF(width <= 0 || height <= 0, false, zk::kNoLog, "%s size %dx%d is not positive", what,
             width, height);
  ZK_FAIL_IF(static_cast<int64_t>(width) * height * 5 > std::numeric_limits<int32_t>::max(), false,
             zk::kNoLog, "%s size %dx%d is too large (5 x width x height above 2^31 - 1)", what,
             width, height);
  return true;
}

// False, with the reason, when one of the pointers is null.
bool NonNull(std::initializer_list<zk::NamedPointer> pointers) {
  // The names in the list end up in the refusal's text, so a missing first frame reads "null
  // image1". The pointers are reported in the order in which the caller lists them.
  const char *missing = zk::FirstNull(pointers);
  ZK_FAIL_IF(missing != nullptr, false, zk::kNoLog, "null %s", missing);
  return true;
}

// Host RGB bytes to a colour (3 channels, byte / 255) or grey (1 channel,
// sum / 765) image, each value computed in single precision.
void ConvertFrame(const uint8_t *rgb, int32_t width, int32_t height, bool color, Image &out) {
  // Both branches fill the image in the host's own row-major order, so a single running index
  // serves for source and destination.
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (color) {
    out.Create(width, height, 3);
    // The division is done in float and only then widened to the image's double. Dividing in
    // double would change the low bits of the solver's input.
    for (int64_t e = 0; e < pixels * 3; ++e) out.data[e] = static_cast<float>(rgb[e]) / 255.0f;
  } else {
    out.Create(width, height, 1);
    for (int64_t p = 0; p < pixels; ++p) {
      // The bytes are promoted to int, so the sum reaches 765 without wrapping. For example (255,
      // 128, 0) gives 383 / 765, about 0.5007.
      int sum = rgb[p * 3] + rgb[p * 3 + 1] + rgb[p * 3 + 2];
      out.data[p] = static_cast<float>(sum) / 765.0f;
    }
  }
}

// The pyramid needs at least one level: a positive minimum width below the
// flow's width.
bool PyramidArgumentsValid(int32_t width, int32_t minWidth) {
  // A flow of width 1 is always refused here, because no minWidth is both at least 1 and below 1.
  ZK_FAIL_IF(minWidth <= 0 || minWidth >= width, false, zk::kNoLog,
             "minWidth %d is not in 1..%d (below the flow's width)", minWidth, width - 1);
  return true;
}

// The frames and sizes of the flow calls.
bool FlowArgumentsValid(const uint8_t *image1, const uint8_t *image2, int32_t srcWidth,
                        int32_t srcHeight, int32_t flowWidth, int32_t flowHeight,
                        int32_t minWidth) {
  // The checks short-circuit, so the reason kept is that of the first one that fails. minWidth is
  // held against the flow's width and not the source's, since the pyramid is built on the
  // resampled frames.
  return NonNull({{"image1", image1}, {"image2", image2}}) &&
         SizeFits("frame", srcWidth, srcHeight) && SizeFits("flow", flowWidth, flowHeight) &&
         PyramidArgumentsValid(flowWidth, minWidth);
}

// Thrown through the solver when the host's callback asks to stop; the
// export barrier turns it into null and "cancelled".
using zk::Cancelled;

// Passes the solver's level announcements on to the host's callback; the
// first one, the coarsest level, tells how many levels there are. The
// callback is asked again after every pass of a level (the solver's pass
// times are its clock), so that a host that answers non-zero stops the
// call within a pass: the reporter then throws zk::Cancelled, which the
// export barrier turns into null and "cancelled".
class LevelReporter final : public FlowLevelObserver {
 public:
  // The callback may be null at this point, but Ask calls it without a test. The exports therefore
  // build the reporter in any case and hand it to the solver only when the host gave a callback.
  LevelReporter(zk_flow_level_callback callback, void *user) : callback_(callback), user_(user) {}
  void OnLevel(int32_t level, int32_t width, int32_t height, int32_t, int32_t) override {
    // Levels are numbered down to 0 at the finest, so the first index announced is the count less
    // one: a first level of 4 means 5 levels. Later levels leave the count as it is.
    if (count_ == 0) count_ = level + 1;
    level_ = level;
    width_ = width;
    height_ = height;
    Ask();
  }
  // Answering true asks the solver for its pass times. OnPass ignores the time itself and uses the
  // call only as a moment to ask the host.
  bool WantsPassTimes() const override { return true; }
  void OnPass(zk::optical_flow::FlowPass, double) override {
    // Until a level has been announced there is no level, count or size to report, so an earlier
    // pass does not reach the host.
    if (count_ > 0) Ask();
  }

 private:
  void Ask() {
    // The exception unwinds through the solver and its callers, and the FlowBuffer they hold frees
    // the unfinished result on the way. The host sees the same level and size repeated for each
    // pass of a level.
    if (callback_(user_, level_, count_, width_, height_) != 0) throw zk::Cancelled();
  }

  zk_flow_level_callback callback_;
  void *user_;
  int32_t count_ = 0, level_ = 0, width_ = 0, height_ = 0;
};

// Solves and writes u and v into `buffer` in column-major pixel order.
bool RunFlowToBuffer(const Image &image1, const Image &image2, double alpha, double ratio,
                     int32_t minWidth, int32_t outer, int32_t inner, int32_t sor, float epsilon,
                     float *buffer, LevelReporter *reporter = nullptr,
                     const FlowWarmStart *warm = nullptr) {
  Image u, v;
  // When the solver refuses, the function returns before it writes anything, so the buffer keeps
  // what the caller put there. On success the buffer must hold at least two floats for each pixel
  // of the solved field.
  if (!OpticalFlow::ComputeCoarseToFineFlow(u, v, image1, image2, alpha, ratio, minWidth, outer,
                                            inner, sor, epsilon, reporter, warm))
    return false;
  const int32_t width = u.width, height = u.height;
  for (int32_t x = 0; x < width; ++x) {
    for (int32_t y = 0; y < height; ++y) {
      // The solver's images are row-major and the exported buffer is column-major. In a 4x3 field,
      // pixel (2, 1) is read from 1 * 4 + 2 = 6 and written to 2 * (2 * 3 + 1) = 14, with v beside
      // it at 15.
      int64_t from = static_cast<int64_t>(y) * width + x;
      int64_t to = 2 * (static_cast<int64_t>(x) * height + y);
      buffer[to] = static_cast<float>(u.data[from]);
      buffer[to + 1] = static_cast<float>(v.data[from]);
    }
  }
  return true;
}

// A column-major (u, v) buffer of width x height as two row-major images;
// values that are not finite become 0.
void FlowFromBuffer(const float *buffer, int32_t width, int32_t height, Image &u, Image &v) {
  u.Create(width, height, 1);
  v.Create(width, height, 1);
  for (int32_t x = 0; x < width; ++x) {
    for (int32_t y = 0; y < height; ++y) {
      // This is the inverse of the layout change in RunFlowToBuffer, so a flow returned by one
      // call can be given to the next as its starting field. The buffer must hold 2 x width x
      // height floats.
      const float *pair = buffer + 2 * (static_cast<int64_t>(x) * height + y);
      const int64_t to = static_cast<int64_t>(y) * width + x;
      // Each component is tested by itself: a NaN in u clears u and leaves a finite v in place.
      // Without the test one bad value could spread to its neighbours through the solver's
      // smoothing.
      u.data[to] = std::isfinite(pair[0]) ? pair[0] : 0.0;
      v.data[to] = std::isfinite(pair[1]) ? pair[1] : 0.0;
    }
  }
}

// Both frames resampled to the flow size, as zk_compute_of solves on them.
void FlowSizedFrames(const uint8_t *image1, const uint8_t *image2, int32_t srcWidth,
                     int32_t srcHeight, int32_t flowWidth, int32_t flowHeight, bool color,
                     Image &flowImage1, Image &flowImage2) {
  Image source1, source2;
  ConvertFrame(image1, srcWidth, srcHeight, color, source1);
  ConvertFrame(image2, srcWidth, srcHeight, color, source2);
  flowImage1.Create(flowWidth, flowHeight, source1.channels);
  flowImage2.Create(flowWidth, flowHeight, source2.channels);
  // A single channel count is passed for both frames. That holds because both were converted with
  // the same colour flag just above.
  zk::optical_flow::ResamplePairToSize(source1.data, flowImage1.data, source2.data, flowImage2.data,
                                       srcWidth, srcHeight, source1.channels, flowWidth,
                                       flowHeight);
}

// The deleter must match the C allocation used for these buffers. Ownership later passes to the
// host, which gives the memory back through zk_free_of, and that calls std::free as well.
// Allocating with new would break both ends.
struct FreeBuffer {
  void operator()(float *buffer) const { std::free(buffer); }
};
using FlowBuffer = std::unique_ptr<float, FreeBuffer>;

FlowBuffer AllocateFlow(int64_t floats) {
  // The memory starts out zeroed, which zk_compute_of2 relies on for the part of a wide buffer
  // that the solver's result does not cover.
  FlowBuffer buffer(static_cast<float *>(std::calloc(static_cast<size_t>(floats), sizeof(float))));
  // Failure is thrown and not returned, so callers use the buffer without a test. They have to run
  // inside a guarded export that stops the exception before it reaches the C caller.
  if (!buffer) throw std::bad_alloc();
  return buffer;
}

// ZK_FLOW_EXACT: zk_compute_of's settings that the header suggests, in
// colour, and zk_compute_of_warm's start level for a field to start from.
constexpr float kExactAlpha = 0.012f, kExactRatio = 0.75f, kExactEpsilon = 0.001f;
// The minimum width is an upper bound in practice, because ExactPresetFlow lowers it for narrow
// flows.
constexpr int32_t kExactMinWidth = 20, kExactOuter = 7, kExactInner = 1, kExactSor = 30;
constexpr int32_t kExactWarmLevel = 2;

float *ExactPresetFlow(int32_t srcWidth, int32_t srcHeight, int32_t flowWidth, int32_t flowHeight,
                       const uint8_t *image1, const uint8_t *image2, const float *initialFlow,
                       LevelReporter *reporter) {
  // With one column, flowWidth - 1 would be 0 and the pyramid would get a minimum width that is
  // not positive. From two columns on, the capped value below is at least 1.
  ZK_FAIL_IF(flowWidth < 2, nullptr, zk::kNoLog,
             "flow_width %d: ZK_FLOW_EXACT needs a flow at least 2 columns wide", flowWidth);
  Image flowImage1, flowImage2;
  FlowSizedFrames(image1, image2, srcWidth, srcHeight, flowWidth, flowHeight, true, flowImage1,
                  flowImage2);
  Image initialU, initialV;
  // The struct only points at the two images, so they must outlive the solve. Without an initial
  // flow they stay empty, and a null pointer is passed in place of the struct so that the solver
  // starts cold.
  FlowWarmStart warm{&initialU, &initialV, kExactWarmLevel};
  if (initialFlow != nullptr)
    FlowFromBuffer(initialFlow, flowWidth, flowHeight, initialU, initialV);
  FlowBuffer buffer = AllocateFlow(2 * static_cast<int64_t>(flowWidth) * flowHeight);
  // The minimum width must stay below the flow's width. A flow 100 wide uses min(20, 99) = 20, and
  // one 16 wide uses min(20, 15) = 15.
  if (!RunFlowToBuffer(flowImage1, flowImage2, kExactAlpha, kExactRatio,
                       std::min(kExactMinWidth, flowWidth - 1), kExactOuter, kExactInner, kExactSor,
                       kExactEpsilon, buffer.get(), reporter,
                       initialFlow != nullptr ? &warm : nullptr))
    return nullptr;
  // Until this point the unique_ptr owns the memory, so a cancellation thrown by the reporter
  // frees it. After release the caller must free it.
  return buffer.release();
}

// The host's callback for the fast presets' levels.
class PresetReporter final : public zk::optical_flow::PresetLevelHook {
 public:
  PresetReporter(zk_flow_level_callback callback, void *user) : callback_(callback), user_(user) {}
  bool OnLevel(int32_t level, int32_t count, int32_t width, int32_t height) override {
    // The sense is turned round here: the host answers 0 to go on, while the hook answers true to
    // go on. A stop travels back as ComputeFastFlow's false result, with no exception involved.
    return callback_(user_, level, count, width, height) == 0;
  }

 private:
  zk_flow_level_callback callback_;
  void *user_;
};

// Checks the arguments, then takes one of two paths: the exact preset runs the coarse-to-fine
// solver with a LevelReporter, and the others run ComputeFastFlow with a PresetReporter. A null
// initialFlow is allowed and means no starting field. Allocation failure is thrown, so this must
// be called from inside a guarded export.
float *PresetFlow(int32_t srcWidth, int32_t srcHeight, int32_t flowWidth, int32_t flowHeight,
                  const uint8_t *image1, const uint8_t *image2, int32_t preset,
                  const float *initialFlow, zk_flow_level_callback callback, void *user) {
  ZK_FAIL_IF(image1 == nullptr, nullptr, zk::kNoLog, "image1 is null");
  ZK_FAIL_IF(image2 == nullptr, nullptr, zk::kNoLog, "image2 is null");
  ZK_FAIL_IF(!SizeFits(srcWidth, srcHeight), nullptr, zk::kNoLog,
             "the frames' size %dx%d is not positive or too large (5 x width x height above "
             "2^31 - 1)",
             srcWidth, srcHeight);
  ZK_FAIL_IF(!SizeFits(flowWidth, flowHeight), nullptr, zk::kNoLog,
             "the flow's size %dx%d is not positive or too large (5 x width x height above "
             "2^31 - 1)",
             flowWidth, flowHeight);
  // The range test relies on the presets being numbered without gaps. It also has to come before
  // the choice of FastPreset below, where whatever is neither quality nor fast becomes ultrafast.
  ZK_FAIL_IF(preset < ZK_FLOW_EXACT || preset > ZK_FLOW_ULTRAFAST, nullptr, zk::kNoLog,
             "preset %d is none of ZK_FLOW_EXACT (0), ZK_FLOW_QUALITY (1), ZK_FLOW_FAST (2) and "
             "ZK_FLOW_ULTRAFAST (3)",
             preset);
  try {
    if (preset == ZK_FLOW_EXACT) {
      LevelReporter reporter(callback, user);
      // The reporter lives on this stack frame, which lasts for the whole solve. It is left out
      // when there is no callback, because its Ask would call a null pointer.
      return ExactPresetFlow(srcWidth, srcHeight, flowWidth, flowHeight, image1, image2,
                             initialFlow, callback != nullptr ? &reporter : nullptr);
    }
  } catch (const Cancelled &) {
    // The condition is constant, so the macro serves here only to record the reason and return
    // null.
    ZK_FAIL_IF(true, nullptr, zk::kNoLog, "cancelled");
  }
  using zk::optical_flow::FastPreset;
  PresetReporter reporter(callback, user);
  // The fields are filled by position, so this list must follow the order in which FastFlowCall
  // declares them. Several neighbours share a type, and the compiler would not notice a swap.
  const zk::optical_flow::FastFlowCall call{srcWidth,
                                            srcHeight,
                                            flowWidth,
                                            flowHeight,
                                            image1,
                                            image2,
                                            preset == ZK_FLOW_QUALITY ? FastPreset::kQuality
                                            : preset == ZK_FLOW_FAST  ? FastPreset::kFast
                                                                      : FastPreset::kUltrafast,
                                            initialFlow,
                                            callback != nullptr ? &reporter : nullptr};
  // Every float is written: no need to clear the buffer.
  FlowBuffer buffer(static_cast<float *>(
      std::malloc(2 * sizeof(float) * static_cast<size_t>(flowWidth) * flowHeight)));
  if (!buffer) throw std::bad_alloc();
  // A false result means that the host's callback asked to stop. The early return lets the
  // unique_ptr free the partly written buffer.
  ZK_FAIL_IF(!zk::optical_flow::ComputeFastFlow(call, buffer.get()), nullptr, zk::kNoLog,
             "cancelled");
  return buffer.release();
}

}  // namespace

extern "C" {

ZK_API float *zk_compute_of_progress(int32_t srcWidth, int32_t srcHeight, int32_t flowWidth,
                                     int32_t flowHeight, const uint8_t *image1,
                                     const uint8_t *image2, uint8_t useColor, float alpha,
                                     float ratio, int32_t minWidth, int32_t outerIterations,
                                     int32_t innerIterations, int32_t sorIterations, float epsilon,
                                     zk_flow_level_callback callback, void *user) {
  return zk::QuietGuarded<float *>("zk_compute_of_progress", nullptr, [&]() -> float * {
    // The arguments are checked before the frames are read or memory is allocated, and the failed
    // check has already recorded its reason.
    if (!FlowArgumentsValid(image1, image2, srcWidth, srcHeight, flowWidth, flowHeight, minWidth))
      return nullptr;
    Image flowImage1, flowImage2;
    FlowSizedFrames(image1, image2, srcWidth, srcHeight, flowWidth, flowHeight, useColor != 0,
                    flowImage1, flowImage2);
    FlowBuffer buffer = AllocateFlow(2 * static_cast<int64_t>(flowWidth) * flowHeight);
    // The host's stop request is not caught in this lambda. It leaves as an exception and is
    // turned into the null result by the surrounding guard.
    LevelReporter reporter(callback, user);
    ZK_FAIL_IF(!RunFlowToBuffer(flowImage1, flowImage2, alpha, ratio, minWidth, outerIterations,
                                innerIterations, sorIterations, epsilon, buffer.get(),
                                callback != nullptr ? &reporter : nullptr),
               nullptr, zk::kNoLog, "the solver refused the frames");
    return buffer.release();
  });
}

ZK_API float *zk_compute_of(int32_t srcWidth, int32_t srcHeight, int32_t flowWidth,
                            int32_t flowHeight, const uint8_t *image1, const uint8_t *image2,
                            uint8_t useColor, float alpha, float ratio, int32_t minWidth,
                            int32_t outerIterations, int32_t innerIterations, int32_t sorIterations,
                            float epsilon) {
  // The reasons name this call (the outermost one).
  return zk::QuietGuarded<float *>("zk_compute_of", nullptr, [&] {
    // With a null callback no reporter reaches the solver, so this is the same computation without
    // progress or cancelling.
    return zk_compute_of_progress(srcWidth, srcHeight, flowWidth, flowHeight, image1, image2,
                                  useColor, alpha, ratio, minWidth, outerIterations,
                                  innerIterations, sorIterations, epsilon, nullptr, nullptr);
  });
}

ZK_API float *zk_compute_of_warm(int32_t srcWidth, int32_t srcHeight, int32_t flowWidth,
                                 int32_t flowHeight, const uint8_t *image1, const uint8_t *image2,
                                 uint8_t useColor, float alpha, float ratio, int32_t minWidth,
                                 int32_t outerIterations, int32_t innerIterations,
                                 int32_t sorIterations, float epsilon, const float *initialFlow,
                                 int32_t startLevel) {
  return zk::QuietGuarded<float *>("zk_compute_of_warm", nullptr, [&]() -> float * {
    // The frames and sizes are checked first, so a call with several faults reports those before a
    // null initial_flow.
    if (!FlowArgumentsValid(image1, image2, srcWidth, srcHeight, flowWidth, flowHeight, minWidth) ||
        !NonNull({{"initial_flow", initialFlow}}))
      return nullptr;
    ZK_FAIL_IF(startLevel < 0, nullptr, zk::kNoLog, "start_level %d is negative", startLevel);
    Image flowImage1, flowImage2;
    FlowSizedFrames(image1, image2, srcWidth, srcHeight, flowWidth, flowHeight, useColor != 0,
                    flowImage1, flowImage2);
    Image initialU, initialV;
    // The starting field must already have the flow's size, not the source frames' size, since it
    // is read with flowWidth and flowHeight.
    FlowFromBuffer(initialFlow, flowWidth, flowHeight, initialU, initialV);
    // The struct holds pointers to the two local images, which stay alive until the solve below
    // has returned.
    const FlowWarmStart warm{&initialU, &initialV, startLevel};
    FlowBuffer buffer = AllocateFlow(2 * static_cast<int64_t>(flowWidth) * flowHeight);
    ZK_FAIL_IF(
        !RunFlowToBuffer(flowImage1, flowImage2, alpha, ratio, minWidth, outerIterations,
                         innerIterations, sorIterations, epsilon, buffer.get(), nullptr, &warm),
        nullptr, zk::kNoLog, "the solver refused the frames");
    return buffer.release();
  });
}

ZK_API float *zk_compute_of2(int32_t width, int32_t height, const uint8_t *image1,
                             const uint8_t *image2, uint8_t useColor, float alpha, float ratio,
                             int32_t minWidth, int32_t outerIterations, int32_t innerIterations,
                             int32_t sorIterations, uint8_t wideBuffer) {
  return zk::QuietGuarded<float *>("zk_compute_of2", nullptr, [&]() -> float * {
    // The one size is passed as both source and flow size. The frames are solved at their own
    // resolution, with no resampling step.
    if (!FlowArgumentsValid(image1, image2, width, height, width, height, minWidth)) return nullptr;
    const bool color = useColor != 0;
    Image frame1, frame2;
    ConvertFrame(image1, width, height, color, frame1);
    ConvertFrame(image2, width, height, color, frame2);
    // A wide buffer has room for four floats a pixel, but the result still takes two, packed from
    // the start. For 3x2 pixels that is 24 floats, of which the first 12 are written and the last
    // 12 stay zero.
    const int64_t floats = (wideBuffer != 0 ? 4 : 2) * static_cast<int64_t>(width) * height;
    FlowBuffer buffer = AllocateFlow(floats);
    ZK_FAIL_IF(!RunFlowToBuffer(frame1, frame2, alpha, ratio, minWidth, outerIterations,
                                innerIterations, sorIterations, kDefaultEpsilon, buffer.get()),
               nullptr, zk::kNoLog, "the solver refused the frames");
    return buffer.release();
  });
}

ZK_API float *zk_compute_flow_progress(int32_t src_width, int32_t src_height, int32_t flow_width,
                                       int32_t flow_height, const uint8_t *image1,
                                       const uint8_t *image2, int32_t preset,
                                       const float *initial_flow, zk_flow_level_callback callback,
                                       void *user) {
  return zk::QuietGuarded<float *>("zk_compute_flow_progress", nullptr, [&] {
    return PresetFlow(src_width, src_height, flow_width, flow_height, image1, image2, preset,
                      initial_flow, callback, user);
  });
}

ZK_API float *zk_compute_flow(int32_t src_width, int32_t src_height, int32_t flow_width,
                              int32_t flow_height, const uint8_t *image1, const uint8_t *image2,
                              int32_t preset, const float *initial_flow) {
  return zk::QuietGuarded<float *>("zk_compute_flow", nullptr, [&] {
    return PresetFlow(src_width, src_height, flow_width, flow_height, image1, image2, preset,
                      initial_flow, nullptr, nullptr);
  });
}

// A null buffer is allowed, since std::free ignores it. The buffers returned by the exports above
// come from malloc or calloc and must come back through this call exactly once.
ZK_API void zk_free_of(float *buffer) { std::free(buffer); }

ZK_API float *zk_flow_consistency(int32_t width, int32_t height, const float *forward,
                                  const float *backward) {
  return zk::QuietGuarded<float *>("zk_flow_consistency", nullptr, [&]() -> float * {
    if (!NonNull({{"forward", forward}, {"backward", backward}}) ||
        !SizeFits("flow", width, height))
      return nullptr;
    // The result has one float per pixel, not a pair, so it is half the length of either flow
    // passed in. The host frees it in the same way.
    FlowBuffer errors = AllocateFlow(static_cast<int64_t>(width) * height);
    zk::optical_flow::ForwardBackwardErrors({forward, width, height}, {backward, width, height},
                                            1.0, 1.0, errors.get());
    return errors.release();
  });
}

ZK_API int32_t zk_interpolate_frame(int32_t width, int32_t height, int32_t flowWidth,
                                    int32_t flowHeight, const uint8_t *frame0,
                                    const uint8_t *frame1, const float *flow01, const float *flow10,
                                    float t, uint8_t *out) {
  return zk::QuietGuarded<int32_t>("zk_interpolate_frame", -1, [&]() -> int32_t {
    // Besides the null checks, this establishes that the flow's sides are positive, which the
    // remainders below need: a zero side would divide by zero.
    if (!NonNull({{"frame0", frame0},
                  {"frame1", frame1},
                  {"flow01", flow01},
                  {"flow10", flow10},
                  {"out", out}}) ||
        !SizeFits("frame", width, height) || !SizeFits("flow", flowWidth, flowHeight))
      return -1;
    // The flow is scaled up by whole factors only; t must be a time between
    // the frames (NaN is not).
    ZK_FAIL_IF(width % flowWidth != 0 || height % flowHeight != 0, -1, zk::kNoLog,
               "frame size %dx%d is not a whole multiple of the flow size %dx%d", width, height,
               flowWidth, flowHeight);
    // The test is written as a negated range because every comparison with NaN is false. Testing t
    // < 0 or t > 1 would let NaN through.
    ZK_FAIL_IF(!(t >= 0.0f && t <= 1.0f), -1, zk::kNoLog, "t %g is not in [0, 1]",
               static_cast<double>(t));
    // The fields are set by position. The two flow pointers and the two frame pointers could be
    // swapped without a type error, so keep the order of the struct.
    const zk::optical_flow::InterpolationInput input{width,      height, frame0, frame1, flowWidth,
                                                     flowHeight, flow01, flow10, t};
    zk::optical_flow::InterpolateFrame(input, out);
    return 1;
  });
}

// Solves a linear system for the flow in place by Gauss-Seidel sweeps, with no over-relaxation
// factor. The values in flow on entry are the starting guess. Unlike the flow exports, both arrays
// are row-major: six coefficients and one (u, v) pair per pixel.
ZK_API void zk_compute_sor(int32_t width, int32_t height, int32_t iterations, float alpha,
                           const float *coefficients, float *flow) {
  zk::QuietGuardedVoid("zk_compute_sor", [&] {
    if (!NonNull({{"coefficients", coefficients}, {"flow", flow}})) return;
    // The macro's return value is left empty because this lambda returns nothing. On a refusal
    // flow is left unchanged.
    ZK_FAIL_IF(width <= 0 || height <= 0, , zk::kNoLog, "size %dx%d is not positive", width,
               height);
    ZK_FAIL_IF(static_cast<int64_t>(width) * height * 6 > std::numeric_limits<int32_t>::max(), ,
               zk::kNoLog, "size %dx%d is too large (6 x width x height above 2^31 - 1)", width,
               height);
    ZK_FAIL_IF(iterations < 1, , zk::kNoLog, "iterations %d is below 1", iterations);
    // This small term goes into both denominators. With a positive alpha and non-negative
    // coefficients it keeps them above zero, even where the image data and the neighbours
    // contribute nothing.
    const float damping = alpha * 0.05f;
    for (int32_t sweep = 0; sweep < iterations; ++sweep) {
      // The scan order is part of the result. The left and upper neighbours already hold this
      // sweep's values, the right and lower ones still hold the previous sweep's, so splitting the
      // rows among threads would change the output.
      for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          const int64_t o = static_cast<int64_t>(y) * width + x;
          const float *coefficient = coefficients + 6 * o;
          float s1 = 0, s2 = 0, k = 0;
          // A neighbour outside the picture adds neither to the weighted sums nor to k, so border
          // pixels average over fewer neighbours and are not pulled towards zero.
          if (x > 0) {
            // The link to the left uses the left pixel's weight, while that pixel uses the same
            // weight for its link to the right. Both ends of a link thus agree, which keeps the
            // system symmetric. The upper and lower links work the same way.
            float w = coefficients[6 * (o - 1) + 5];
            s1 += w * flow[2 * (o - 1)];
            s2 += w * flow[2 * (o - 1) + 1];
            k += w;
          }
          if (x < width - 1) {
            float w = coefficient[5];
            s1 += w * flow[2 * (o + 1)];
            s2 += w * flow[2 * (o + 1) + 1];
            k += w;
          }
          if (y > 0) {
            float w = coefficients[6 * (o - width) + 5];
            s1 += w * flow[2 * (o - width)];
            s2 += w * flow[2 * (o - width) + 1];
            k += w;
          }
          if (y < height - 1) {
            float w = coefficient[5];
            s1 += w * flow[2 * (o + width)];
            s2 += w * flow[2 * (o + width) + 1];
            k += w;
          }
          // The neighbour weights are scaled by alpha once here, while s1 and s2 get the same
          // factor in the numerators. The two must stay in step.
          k = k * alpha;
          // With alpha 1, s1 = 4, k = 2, coefficient[0] = 1, coefficient[2] = 0 and coefficient[3]
          // = 1, the numerator is 1 + 4 = 5, the denominator 0.05 + 1 + 2 = 3.05 and the new u
          // about 1.639.
          float numeratorU = coefficient[0] - (-alpha * s1 + coefficient[2] * flow[2 * o + 1]);
          float denominatorU = damping + coefficient[3] + k;
          // The constant 1.0 makes the reciprocal and the product double, rounded to float once on
          // storing. A plain float division could differ in the last bit.
          flow[2 * o] = static_cast<float>(numeratorU * (1.0 / denominatorU));
          // This reads the u stored just above, not the one from before the update, so the two
          // components must be solved in this order.
          float numeratorV = coefficient[1] - (-alpha * s2 + coefficient[2] * flow[2 * o]);
          float denominatorV = damping + coefficient[4] + k;
          flow[2 * o + 1] = static_cast<float>(numeratorV * (1.0 / denominatorV));
        }
      }
    }
  });
}

// Returns the mean squared difference of the two pictures' grey values on the 0 to 255 scale.
// Identical pictures give 0, and larger values mean less alike. A refusal gives NaN, which the
// caller must test with isnan because it compares unequal to itself.
ZK_API float zk_get_correlation(const uint8_t *image1, const uint8_t *image2, int32_t width,
                                int32_t height) {
  const float kUndefined = std::numeric_limits<float>::quiet_NaN();
  return zk::QuietGuarded<float>("zk_get_correlation", kUndefined, [&]() -> float {
    // No pixels (or no frames): the mean is undefined.
    if (!NonNull({{"image1", image1}, {"image2", image2}})) return kUndefined;
    ZK_FAIL_IF(width <= 0 || height <= 0, kUndefined, zk::kNoLog, "size %dx%d is not positive",
               width, height);
    ZK_FAIL_IF(static_cast<int64_t>(width) * height * 3 > std::numeric_limits<int32_t>::max(),
               kUndefined, zk::kNoLog,
               "size %dx%d is too large (3 x width x height above 2^31 - 1)", width, height);
    float sum = 0;
    // The product is formed in 32 bits, which the size check above allows: three times this number
    // is known to fit.
    const int32_t pixels = width * height;
    for (int32_t p = 0; p < pixels; ++p) {
      const uint8_t *a = image1 + 3 * static_cast<int64_t>(p);
      const uint8_t *b = image2 + 3 * static_cast<int64_t>(p);
      // The grey value is the plain mean of the three bytes. One pixel of (30, 60, 90) against
      // (30, 30, 30) gives 60 and 30, so it adds 900 to the sum.
      float g1 = static_cast<float>(a[0] + a[1] + a[2]) / 3.0f;
      float g2 = static_cast<float>(b[0] + b[1] + b[2]) / 3.0f;
      double difference = static_cast<double>(g1) - g2;
      // The square is added in double, but the sum is rounded back to float after every pixel. The
      // result therefore depends on the order of the pixels, and a double or parallel sum would
      // give slightly different values.
      sum = static_cast<float>(sum + difference * difference);
    }
    return sum / static_cast<float>(pixels);
  });
}

}  // extern "C"
