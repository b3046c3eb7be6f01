// Damped efficient second-order minimisation (ESM) tracker of a masked region,
// and the frame buffers of one tracking handle.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tracking/homography.h"
#include "tracking/projective_tracker.h"
#include "tracking/region_tracker.h"
#include "tracking/track_confidence.h"
#include "tracking/track_image.h"

namespace zk::tracking {

struct EsmRegionTracker : public RegionTracker {
  // Most iterations of one minimisation.
  int32_t iteration_limit = 0;
  // A minimisation has converged when its squared step is below this.
  double step_tolerance_sq = 1e-4;
  // Sigma of the blur applied to both frames.
  double blur_sigma = 0.9;
  // A converged result is accepted only when its correlation is above this.
  double min_correlation = 0;

  // The tracking handle's buffers (zk_init_tracker / zk_begin_track / zk_track).
  std::unique_ptr<TrackImage> reference_grey;
  std::unique_ptr<TrackImage> current_grey;
  std::unique_ptr<TrackImage> mask_image;
  std::unique_ptr<uint8_t[]> reference_frame;
  int32_t frame_width = 0;
  int32_t frame_height = 0;
  // The motion that the last zk_track or zk_track_perspective call reported
  // (absent when that call stopped before tracking), and its confidence once
  // zk_track_confidence has computed it from the images above.
  bool has_last_motion = false;
  Homography last_motion{};
  bool confidence_ready = false;
  double last_confidence = 0;
  // The region's columns in each row of mask_image (two per row) and its
  // box, found as the mask is converted.
  std::vector<int32_t> mask_row_extents;
  MaskBox mask_box;
  // The perspective model's buffers, kept from call to call.
  PerspectiveTracker perspective;

  bool TrackTranslation(const TrackImage &reference, const TrackImage &current,
                        const TrackImage &mask, float *x, float *y) const override;
  // Compares the mask's bounding box in the reference image with the same
  // box moved by each whole-pixel offset in the current image.
  bool SearchTranslation(const TrackImage &reference, const TrackImage &current,
                         const TrackImage &mask, float *x, float *y) const override;
  bool TrackRigid(const TrackImage &reference, const TrackImage &current, const TrackImage &mask,
                  float *x, float *y, float *angle, float *extra) const override;
  bool TrackSimilarity(const TrackImage &reference, const TrackImage &current,
                       const TrackImage &mask, uint8_t no_rotation, float *x, float *y, float *a,
                       float *b) const override;
};

}  // namespace zk::tracking
