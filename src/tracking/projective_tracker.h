// The perspective motion model of the region tracker: the full 8-parameter
// homography of a planar region, refined coarse to fine by the damped
// efficient second-order minimisation of the other models, with the
// brightness's gain, offset and the offset's slopes estimated alongside.
#pragma once

#include <cstdint>
#include <vector>

#include "tracking/homography.h"
#include "tracking/track_filters.h"
#include "tracking/track_image.h"

namespace zk::tracking {

// The tracker parameters the model shares with the other motion models.
struct PerspectiveSettings {
  int32_t iteration_limit = 0;
  double step_tolerance_sq = 1e-4;
  double blur_sigma = 0.9;
  double min_correlation = 0;
};

enum class PerspectiveResult {
  kConverged,
  kNotConverged,
  kDegenerate,    // the starting matrix cannot map the region
  kTooFewPixels,  // the mask marks fewer than 4 pixels
};

// A one-channel or 3-channel float image over a buffer that only grows, so
// that shaping it anew on every call allocates nothing once it has held its
// largest shape.
class ScratchImage {
 public:
  ScratchImage() { image_.owns_data = false; }
  TrackImage &Shape(int32_t rows, int32_t cols, int32_t channels);
  TrackImage &image() { return image_; }
  const TrackImage &image() const { return image_; }

 private:
  std::vector<float> buffer_;
  TrackImage image_;
};

class PerspectiveTracker {
 public:
  // Refines `motion`, which maps the reference frame's pixels (x along
  // columns, y along rows) to the current frame's, for the region of `mask`
  // (pixels above 0.5). `reference`, `current` and `mask` are one-channel
  // images of one size with values in [0, 1].
  //
  // Three levels, each half the size of the one before (HalveImage), from
  // the coarsest: a level's minimisation starts from the estimate so far and
  // its result replaces the estimate only when it converged; a level whose
  // mask has fewer than 4 pixels is passed over. The current frame is read
  // only within the search window: the box around where the starting matrix
  // puts the region, widened on every side by half of its larger side (at
  // least 16 pixels) and cut to the frame. Positions outside it, or outside
  // the frame, read as 0.
  //
  // kConverged: the full-resolution level converged with a correlation
  // above min_correlation; *motion receives the result with element 8 equal
  // to 1. Any other result leaves *motion unchanged. Every level that fails
  // logs why at level 32; kDegenerate and kTooFewPixels log nothing (the
  // caller reports them).
  PerspectiveResult Track(const PerspectiveSettings &settings, const TrackImage &reference,
                          const TrackImage &current, const TrackImage &mask, Homography *motion);

  // The number of mask pixels the last Track counted at full resolution.
  int64_t region_pixels() const { return region_pixels_; }

 private:
  struct Box {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
  };
  struct Level {
    int32_t rows = 0, cols = 0;       // of the whole frame at this level
    Box ref_box, cur_box;             // the crops, in this level's pixels
    double window[4] = {0, 0, 0, 0};  // x0, y0, x1, y1: where the current frame is read
    ScratchImage ref_grey, cur_grey, mask, ref_blur, cur_blur;
  };
  // One point of the region at one level: its template coordinates and the
  // blurred reference there.
  struct RegionPoint {
    double u, v;
    double value, du, dv;  // value and its derivatives along u and v
  };

  void PrepareLevels(const TrackImage &reference, const TrackImage &current, const TrackImage &mask,
                     const Box &region, const Box &window);
  void Blur(const TrackImage &in, ScratchImage *out);
  // The current frame's brightness as the template's: gain * value + offset
  // + slope_u * u + slope_v * v.
  struct Brightness {
    double gain = 1, offset = 0, slope_u = 0, slope_v = 0;
    double Predict(const RegionPoint &p) const {
      return gain * p.value + offset + slope_u * p.u + slope_v * p.v;
    }
  };

  // One damped minimisation at `level` from *motion (in the level's pixels);
  // true with *motion and *brightness updated when it converged.
  bool Minimise(const PerspectiveSettings &settings, int level, Homography *motion,
                Brightness *brightness);
  static void PointJacobian(const Homography &warp, const RegionPoint &p, const PatternSample &s,
                            double gain, double *j);
  double SquaredResidual(const PatternSamples &samples, const Brightness &light) const;
  void SampleCurrent(const Level &level, const Homography &warp, PatternSamples *samples) const;

  Level levels_[3];
  ScratchImage tmp_;
  TrackKernel kernel_, derivative_;
  double kernel_sigma_ = -1;
  std::vector<RegionPoint> points_;
  PatternSamples templ_, samples_a_, samples_b_;
  int64_t region_pixels_ = 0;
};

}  // namespace zk::tracking
