// The exported tracking calls: a handle per frame size, the stored reference
// frame, and one tracked frame per zk_track call.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "frame/guard.h"
#include "frame/worker_pool.h"
#include "tracking/esm_region_tracker.h"
#include "tracking/homography.h"
#include "tracking/projective_tracker.h"
#include "tracking/track_confidence.h"
#include "tracking/track_filters.h"
#include "zk.h"

namespace {

using zk::tracking::ByteImageView;
using zk::tracking::EsmRegionTracker;
using zk::tracking::TrackImage;

// Grey value in [0, 1] with the three bytes weighted equally, so their order
// does not matter.
void ConvertGrey(const ByteImageView &frame, TrackImage *grey) {
  // Each row is written by one chunk only, so the workers need no locking. RowGrain sets the chunk
  // size from the width: 1920 columns give 16384 / 1920 = 8 rows a chunk.
  zk::ParallelFor(frame.rows, zk::tracking::RowGrain(frame.cols), [&](int64_t begin, int64_t end) {
    for (int64_t r = begin; r < end; ++r) {
      const uint8_t *src = frame.data + r * frame.row_stride;
      float *dst = grey->data + r * grey->row_stride;
      // The grey image has one channel, so its column index is also the offset in the row, while
      // the source moves three bytes a pixel. White sums to 765 and becomes 1; a pixel of 255, 0,
      // 0 becomes 0.333 whichever byte holds the 255.
      for (int32_t c = 0; c < frame.cols; ++c, src += 3)
        dst[c] = static_cast<float>(src[0] + src[1] + src[2]) / 765.0f;
    }
  });
}

// The first byte of each 4-byte mask pixel, scaled to [0, 1]. Row r's region
// pixels lie in columns [extents[2r], extents[2r + 1]), found while the row
// is in cache.
void ConvertMask(const ByteImageView &mask, TrackImage *image, int32_t *extents) {
  zk::ParallelFor(mask.rows, zk::tracking::RowGrain(mask.cols), [&](int64_t begin, int64_t end) {
    for (int64_t r = begin; r < end; ++r) {
      const uint8_t *src = mask.data + r * mask.row_stride;
      float *dst = image->data + r * image->row_stride;
      // Bytes two to four of a mask pixel are never read. The scaling puts the cut at 0.5 between
      // 127 (0.498) and 128 (0.502).
      for (int32_t c = 0; c < mask.cols; ++c, src += 4)
        dst[c] = static_cast<float>(src[0]) / 255.0f;
      // Row r owns entries 2r and 2r + 1, so chunks running at once never write the same entry.
      zk::tracking::MaskRowExtent(dst, mask.cols, &extents[2 * r], &extents[2 * r + 1]);
    }
  });
}

// Coarse-to-fine translation over three halvings of the frame. Level 0 is
// the handle's own image (the pyramid's level 0 would be a copy of it).
int32_t TrackPyramidTranslation(const EsmRegionTracker &tracker, float *dx, float *dy, float *aux_a,
                                float *aux_b) {
  const TrackImage *full[3] = {tracker.reference_grey.get(), tracker.current_grey.get(),
                               tracker.mask_image.get()};
  // levels[i][L - 1] is level L of image i.
  TrackImage levels[3][2];
  // Level 2 is halved from level 1, not from the full image, so the two calls must stay in this
  // order.
  for (int i = 0; i < 3; ++i) {
    zk::tracking::HalveImage(*full[i], &levels[i][0]);
    zk::tracking::HalveImage(levels[i][0], &levels[i][1]);
  }
  *dx = 0;
  *dy = 0;
  *aux_a = 0;
  *aux_b = 1;
  // A shift found on one level counts double on the next finer one: 3 pixels at level 2 start
  // level 1 from 6, and 6 kept there start level 0 from 12. The first doubling acts on zero and
  // changes nothing.
  for (int level = 2; level >= 0; --level) {
    *dx = 2 * *dx;
    *dy = 2 * *dy;
    // The tracker works on copies. When a coarse level fails, whatever it wrote to x and y is
    // dropped and the doubled estimate of the level before it carries on.
    float x = *dx, y = *dy;
    const TrackImage &ref = level == 0 ? *full[0] : levels[0][level - 1];
    const TrackImage &cur = level == 0 ? *full[1] : levels[1][level - 1];
    const TrackImage &mask = level == 0 ? *full[2] : levels[2][level - 1];
    if (tracker.TrackTranslation(ref, cur, mask, &x, &y)) {
      *dx = x;
      *dy = y;
      if (level == 0) return 1;
    } else if (level == 0) {
      break;
    }
  }
  // Reached only when level 0 failed. dx and dy go in holding the estimate carried down from the
  // coarser levels, and aux_a and aux_b keep the 0 and 1 set at the start.
  return tracker.SearchTranslation(*full[0], *full[1], *full[2], dx, dy) ? 1 : 0;
}

// Forgets the last call's motion (a call that stops before tracking leaves
// none) or records the one a call reported.
void ForgetMotion(EsmRegionTracker *tracker) {
  tracker->has_last_motion = false;
  // The stored confidence belongs to the motion being dropped, so both flags fall together.
  tracker->confidence_ready = false;
}
void RememberMotion(EsmRegionTracker *tracker, const zk::tracking::Homography &motion) {
  tracker->has_last_motion = true;
  // Makes the next zk_track_confidence call rate this motion instead of returning the value kept
  // for an earlier one.
  tracker->confidence_ready = false;
  tracker->last_motion = motion;
}

// The handle's three images from the stored reference, the frame and the mask.
void ConvertFrames(EsmRegionTracker *tracker, const uint8_t *frame, const uint8_t *mask_frame) {
  const int32_t w = tracker->frame_width, h = tracker->frame_height;
  // The reference is converted again on every tracked frame, which is why zk_begin_track only has
  // to replace the stored bytes.
  ConvertGrey(ByteImageView(tracker->reference_frame.get(), h, w, 3),
              tracker->reference_grey.get());
  ConvertGrey(ByteImageView(frame, h, w, 3), tracker->current_grey.get());
  ConvertMask(ByteImageView(mask_frame, h, w, 4), tracker->mask_image.get(),
              tracker->mask_row_extents.data());
  // The box is rebuilt from empty on the calling thread once all row extents are in place, so
  // nothing of the previous mask stays in it.
  tracker->mask_box = {};
  for (int32_t r = 0; r < h; ++r)
    tracker->mask_box.AddRow(r, tracker->mask_row_extents[2 * r],
                             tracker->mask_row_extents[2 * r + 1]);
}

}  // namespace

extern "C" {

ZK_API void *zk_init_tracker(int32_t width, int32_t height, int32_t iteration_limit,
                             double min_correlation) {
  return zk::Guarded<void *>("zk_init_tracker", nullptr, [&]() -> void * {
    // Zero is accepted for either side: Resize then allocates no buffer and the images have no
    // pixels.
    ZK_FAIL_IF(width < 0 || height < 0, nullptr, AV_LOG_ERROR,
               "zk_init_tracker: invalid frame size %dx%d\n", width, height);
    const int64_t bytes = static_cast<int64_t>(width) * height * 3;
    // The limit applies to the three-byte frame: 1920x1080 needs 6220800 bytes and passes, while
    // 30000x30000 would need 2700000000 and is refused.
    ZK_FAIL_IF(bytes > std::numeric_limits<int32_t>::max(), nullptr, AV_LOG_ERROR,
               "zk_init_tracker: frame size %dx%d too large\n", width, height);
    // Held by a unique_ptr until the last line, so an allocation that throws on the way frees
    // everything built so far.
    auto tracker = std::make_unique<EsmRegionTracker>();
    tracker->iteration_limit = iteration_limit;
    tracker->min_correlation = min_correlation;
    // These two settings are the same for every handle; zk_track_perspective passes them on with
    // the caller's own two.
    tracker->step_tolerance_sq = 1e-4;
    tracker->blur_sigma = 0.9;
    tracker->reference_grey = std::make_unique<TrackImage>();
    tracker->current_grey = std::make_unique<TrackImage>();
    tracker->mask_image = std::make_unique<TrackImage>();
    // The images get their size once, here. ConvertFrames fills them without resizing, so every
    // later frame and mask must have exactly this width and height.
    zk::tracking::Resize(tracker->reference_grey.get(), height, width, 1);
    zk::tracking::Resize(tracker->current_grey.get(), height, width, 1);
    zk::tracking::Resize(tracker->mask_image.get(), height, width, 1);
    tracker->mask_row_extents.assign(2 * static_cast<size_t>(height), 0);
    // Cleared, so a zk_track before any zk_begin_track compares with black.
    tracker->reference_frame = std::make_unique<uint8_t[]>(static_cast<size_t>(bytes));
    tracker->frame_width = width;
    tracker->frame_height = height;
    // Ownership passes to the caller with the handle.
    return zk::ToHandle(tracker.release());
  });
}

ZK_API void zk_begin_track(void *handle, const uint8_t *frame) {
  zk::GuardedVoid("zk_begin_track", [&] {
    ZK_FAIL_IF_CAUSE(handle == nullptr || frame == nullptr, , AV_LOG_ERROR,
                     handle == nullptr ? "null handle" : "null frame",
                     "zk_begin_track: null handle or frame\n");
    auto *tracker = zk::FromHandle<EsmRegionTracker>(handle);
    // The bytes are copied, so the caller may reuse its buffer after the call. The grey images and
    // the last motion stay as they are, and zk_track_confidence goes on rating the previous pair
    // until the next track.
    std::memcpy(tracker->reference_frame.get(), frame,
                static_cast<size_t>(tracker->frame_width) * tracker->frame_height * 3);
  });
}

ZK_API int32_t zk_track(void *handle, const uint8_t *frame, const uint8_t *mask_frame, int32_t mode,
                        float *dx, float *dy, float *aux_a, float *aux_b) {
  return zk::Guarded<int32_t>("zk_track", 0, [&]() -> int32_t {
    // Done before the arguments are checked, so a call refused for a null frame leaves no older
    // motion to be rated as if it were its own.
    if (handle != nullptr) ForgetMotion(zk::FromHandle<EsmRegionTracker>(handle));
    ZK_FAIL_IF_CAUSE(handle == nullptr || frame == nullptr || mask_frame == nullptr ||
                         dx == nullptr || dy == nullptr || aux_a == nullptr || aux_b == nullptr,
                     0, AV_LOG_ERROR,
                     zk::FirstNull({{"handle", handle},
                                    {"frame", frame},
                                    {"mask_frame", mask_frame},
                                    {"dx", dx},
                                    {"dy", dy},
                                    {"aux_a", aux_a},
                                    {"aux_b", aux_b}}),
                     "zk_track: null argument\n");
    auto &tracker = *zk::FromHandle<EsmRegionTracker>(handle);
    ConvertFrames(&tracker, frame, mask_frame);
    const TrackImage &ref = *tracker.reference_grey;
    const TrackImage &cur = *tracker.current_grey;
    const TrackImage &mask = *tracker.mask_image;

    bool tracked = false;
    int32_t result;
    // Modes 2 and 3 run the same minimiser and differ only in the argument after the mask. Any
    // other value leaves the switch untouched and takes the translation pyramid below.
    switch (mode) {
      case 1:
        tracked = tracker.TrackRigid(ref, cur, mask, dx, dy, aux_a, aux_b);
        break;
      case 2:
        tracked = tracker.TrackSimilarity(ref, cur, mask, 0, dx, dy, aux_a, aux_b);
        break;
      case 3:
        tracked = tracker.TrackSimilarity(ref, cur, mask, 1, dx, dy, aux_a, aux_b);
        break;
      default:
        break;
    }
    if (mode < 1 || mode > 3) {
      result = TrackPyramidTranslation(tracker, dx, dy, aux_a, aux_b);
    } else {
      // The conditional covers the whole "or". The whole-pixel search runs only after the
      // minimiser failed, so it cannot overwrite the shift of a successful one.
      result = tracked || tracker.SearchTranslation(ref, cur, mask, dx, dy) ? 1 : 0;
    }
    // The motion the outputs now describe, whatever the result.
    RememberMotion(
        &tracker, zk::tracking::ModeHomography(mode, tracker.frame_width, tracker.frame_height, *dx,
                                               *dy, *aux_a, *aux_b));
    // Checked after the motion is recorded, so a call that returns 0 here can still be rated by
    // zk_track_confidence.
    ZK_FAIL_IF_CAUSE(result == 0, 0, zk::kNoLog, zk::LastAttempt(),
                     "the region was not found (the minimisation failed and the whole-pixel "
                     "search found nothing)");
    return result;
  });
}

// The nine doubles are the starting motion on entry and are replaced only on convergence; after
// any return of 0 they are still the caller's.
ZK_API int32_t zk_track_perspective(void *handle, const uint8_t *frame, const uint8_t *mask_frame,
                                    double *inout_homography) {
  return zk::Guarded<int32_t>("zk_track_perspective", 0, [&]() -> int32_t {
    if (handle != nullptr) ForgetMotion(zk::FromHandle<EsmRegionTracker>(handle));
    ZK_FAIL_IF_CAUSE(handle == nullptr || frame == nullptr || mask_frame == nullptr ||
                         inout_homography == nullptr,
                     0, AV_LOG_ERROR,
                     zk::FirstNull({{"handle", handle},
                                    {"frame", frame},
                                    {"mask_frame", mask_frame},
                                    {"inout_homography", inout_homography}}),
                     "zk_track_perspective: null argument\n");
    auto &tracker = *zk::FromHandle<EsmRegionTracker>(handle);
    zk::tracking::Homography motion;
    std::memcpy(motion.data(), inout_homography, sizeof(double) * 9);
    // Comes before the conversion, so a bad starting matrix leaves the handle's images as the
    // previous call made them.
    ZK_FAIL_IF(!zk::tracking::NormaliseHomography(&motion), 0, AV_LOG_ERROR,
               "zk_track_perspective: the starting matrix is not a homography (an element is "
               "not finite, or element 8 is 0)\n");
    ConvertFrames(&tracker, frame, mask_frame);
    zk::tracking::PerspectiveSettings settings;
    settings.iteration_limit = tracker.iteration_limit;
    settings.step_tolerance_sq = tracker.step_tolerance_sq;
    settings.blur_sigma = tracker.blur_sigma;
    settings.min_correlation = tracker.min_correlation;
    switch (tracker.perspective.Track(settings, *tracker.reference_grey, *tracker.current_grey,
                                      *tracker.mask_image, &motion)) {
      case zk::tracking::PerspectiveResult::kConverged:
        std::memcpy(inout_homography, motion.data(), sizeof(double) * 9);
        RememberMotion(&tracker, motion);
        return 1;
      // The unfinished motion is kept for zk_track_confidence but not handed to the caller, whose
      // matrix stays unchanged.
      case zk::tracking::PerspectiveResult::kNotConverged:
        RememberMotion(&tracker, motion);
        zk::ReportFailure(zk::kNoLog, zk::LastAttempt(), "not converged");
        return 0;
      // Here and for too few pixels no motion is recorded, so the forgetting at the top of the
      // call stands and a confidence request gives not a number.
      case zk::tracking::PerspectiveResult::kDegenerate:
        zk::ReportFailure(AV_LOG_ERROR, nullptr,
                          "zk_track_perspective: the starting matrix folds the region or maps "
                          "part of it to infinity\n");
        return 0;
      case zk::tracking::PerspectiveResult::kTooFewPixels:
        zk::ReportFailure(
            AV_LOG_ERROR, nullptr,
            "zk_track_perspective: the mask marks %lld pixels; at least 4 are needed\n",
            static_cast<long long>(tracker.perspective.region_pixels()));
        return 0;
    }
    return 0;
  });
}

ZK_API float zk_track_confidence(void *handle) {
  constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
  return zk::Guarded<float>("zk_track_confidence", kNone, [&]() -> float {
    ZK_FAIL_IF(handle == nullptr, kNone, AV_LOG_ERROR, "zk_track_confidence: null handle\n");
    auto &tracker = *zk::FromHandle<EsmRegionTracker>(handle);
    ZK_FAIL_IF(!tracker.has_last_motion, kNone, zk::kNoLog,
               "no motion to rate: no track since the handle was made, or the last one stopped "
               "on its arguments");
    // Computed on the first request and kept, so asking again for the same motion costs nothing.
    // It reads the images the last track left in the handle.
    if (!tracker.confidence_ready) {
      tracker.last_confidence = zk::tracking::RegionConfidence(
          *tracker.reference_grey, *tracker.current_grey, *tracker.mask_image, tracker.last_motion,
          &tracker.mask_box);
      // Set only after the value is stored: if the computation throws, the next call tries again.
      tracker.confidence_ready = true;
    }
    const float confidence = static_cast<float>(tracker.last_confidence);
    // Not a number survives the cast to float and is also what the failure returns. It is kept
    // like any other value, so repeated calls fail the same way without recomputing.
    ZK_FAIL_IF(std::isnan(confidence), kNone, zk::kNoLog,
               "the reference region has one grey value throughout (or no pixel)");
    return confidence;
  });
}

}  // extern "C"
