// The blur with derivatives of a frame computed only around what the
// trackers read of it, grown as their estimates move.
#pragma once

#include "tracking/track_filters.h"
#include "tracking/track_image.h"

namespace zk::tracking {

// BlurAndDifferentiate of a one-channel image computed only where it is
// read: the output has the full shape (rows x cols x 3) and, at every pixel
// of the rectangle covered so far, exactly the values BlurAndDifferentiate
// gives there (the same sums in the same order, taps outside the frame
// skipped). Pixels outside it are not written and must not be read. The
// rows of each new part are computed on the library's worker pool.
class RegionBlur {
 public:
  // Keeps a reference to `in`, which must outlive the object.
  RegionBlur(const TrackImage &in, double sigma);
  RegionBlur(const RegionBlur &) = delete;
  RegionBlur &operator=(const RegionBlur &) = delete;

  // Makes the covered rectangle the smallest one holding both it and
  // `rect` (clipped to the image), computing only the new pixels.
  void Cover(TrackRect rect);
  const TrackImage &image() const { return out_; }
  const TrackRect &covered() const { return covered_; }

 private:
  void Compute(const TrackRect &rect);

  const TrackImage &in_;
  TrackKernel kernel_, derivative_;
  TrackImage out_;
  TrackRect covered_;
};

}  // namespace zk::tracking
