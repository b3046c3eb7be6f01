// The abstract region tracker: four motion operations on a reference grey
// image, a current grey image and a region mask of the same size.
#pragma once

#include <cstdint>

#include "frame/object.h"
#include "tracking/track_image.h"

namespace zk::tracking {

// Derives from zk::Object so that a tracker handle is released through the
// library's shared destroy routine.
class RegionTracker : public zk::Object {
 public:
  ~RegionTracker() override = default;

  // Refines the translation (*x, *y) of the masked region; writes it back at
  // every accepted step.
  virtual bool TrackTranslation(const TrackImage &reference, const TrackImage &current,
                                const TrackImage &mask, float *x, float *y) const = 0;
  // Exhaustive whole-pixel search around zero offset; writes the best offset.
  virtual bool SearchTranslation(const TrackImage &reference, const TrackImage &current,
                                 const TrackImage &mask, float *x, float *y) const = 0;
  // Rotation about the image centre plus translation, from zero motion.
  // Writes x, y, angle on success only; `extra` is never touched.
  virtual bool TrackRigid(const TrackImage &reference, const TrackImage &current,
                          const TrackImage &mask, float *x, float *y, float *angle,
                          float *extra) const = 0;
  // Similarity about the image centre plus translation, from the identity.
  // Writes x, y, a, b on success only.
  virtual bool TrackSimilarity(const TrackImage &reference, const TrackImage &current,
                               const TrackImage &mask, uint8_t no_rotation, float *x, float *y,
                               float *a, float *b) const = 0;
};

}  // namespace zk::tracking
