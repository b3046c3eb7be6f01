#include "tracking/projective_tracker.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

extern "C" {
#include <libavutil/log.h>
}

#include "frame/failure.h"
#include "tracking/damping.h"
#include "tracking/track_sampling.h"

namespace zk::tracking {

namespace {

constexpr int kLevels = 3;
// Full-resolution pixels kept around the region and the search window in
// every crop: at the coarsest level still more than the blur's reach (3
// pixels for the default sigma) plus the bilinear neighbour, so that every
// value read inside the window equals the value a blur of the whole frame
// gives there.
constexpr int32_t kApron = 24;

// Eight parameters of the motion (the generators of 3x3 matrices with zero
// trace) and four of the brightness (gain, offset and the offset's slopes).
constexpr int kParams = 12;
using Vec = Eigen::Matrix<double, kParams, 1>;
using Mat = Eigen::Matrix<double, kParams, kParams>;

TrackImage &ShapeLike(ScratchImage *image, const TrackImage &like, int32_t channels) {
  return image->Shape(like.rows, like.cols, channels);
}

int32_t FloorTo4(int32_t v) { return v >= 0 ? v / 4 * 4 : -((-v + 3) / 4 * 4); }
int32_t CeilTo4(int32_t v) { return FloorTo4(v + 3); }

}  // namespace

// The residual's derivatives for one point: the motion part from the mean of
// the template's and the current frame's gradients in template coordinates
// (efficient second-order minimisation), then the brightness part.
void PerspectiveTracker::PointJacobian(const Homography &w, const RegionPoint &p,
                                       const PatternSample &s, double gain, double *j) {
  const double u = p.u, v = p.v;
  // The current frame's gradient carried to template coordinates through the
  // derivative of the moved position with respect to (u, v).
  const double z = w[6] * u + w[7] * v + w[8];
  double gu = 0, gv = 0;
  if (z > 0) {
    const double x = (w[0] * u + w[1] * v + w[2]) / z, y = (w[3] * u + w[4] * v + w[5]) / z;
    const double xu = (w[0] - x * w[6]) / z, xv = (w[1] - x * w[7]) / z;
    const double yu = (w[3] - y * w[6]) / z, yv = (w[4] - y * w[7]) / z;
    gu = s.dx * xu + s.dy * yu;
    gv = s.dx * xv + s.dy * yv;
  }
  // At the solution the current frame's gradient is the template's times the
  // gain.
  const double gx = (gu + gain * p.du) / 2, gy = (gv + gain * p.dv) / 2;
  const double radial = gx * u + gy * v;
  j[0] = gx;
  j[1] = gy;
  j[2] = gx * v;
  j[3] = gy * u;
  j[4] = gx * u - gy * v;
  j[5] = -gx * u - 2 * gy * v;
  j[6] = -u * radial;
  j[7] = -v * radial;
  j[8] = -p.value;
  j[9] = -1;
  j[10] = -u;
  j[11] = -v;
}

double PerspectiveTracker::SquaredResidual(const PatternSamples &samples,
                                           const Brightness &light) const {
  double err = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double e = samples[i].value - light.Predict(points_[i]);
    err += e * e;
  }
  return err;
}

TrackImage &ScratchImage::Shape(int32_t rows, int32_t cols, int32_t channels) {
  const size_t need = rows > 0 && cols > 0 && channels > 0
                          ? static_cast<size_t>(rows) * static_cast<size_t>(cols) * channels
                          : 0;
  if (need > buffer_.size()) buffer_.resize(need);
  // A fresh view each time: the buffer may have moved.
  image_.data = nullptr;
  Resize(&image_, rows, cols, channels);
  image_.data = buffer_.empty() ? nullptr : buffer_.data();
  return image_;
}

void PerspectiveTracker::Blur(const TrackImage &in, ScratchImage *out) {
  // The steps of BlurAndDifferentiatePlain on the unrolled convolutions (the
  // same values), into buffers that stay with the tracker.
  TrackImage &tmp = ShapeLike(&tmp_, in, 1);
  TrackImage &o = ShapeLike(out, in, 3);
  if (in.rows <= 0 || in.cols <= 0) return;
  ConvolveColumns(in, kernel_, &tmp);
  ConvolveRows(tmp, kernel_, &o, 0);
  ConvolveRows(tmp, derivative_, &o, 1);
  ConvolveRows(in, kernel_, &tmp);
  ConvolveColumns(tmp, derivative_, &o, 2);
}

void PerspectiveTracker::PrepareLevels(const TrackImage &reference, const TrackImage &current,
                                       const TrackImage &mask, const Box &region,
                                       const Box &window) {
  // Crops at full resolution, aligned to 4 pixels so that halving them twice
  // gives exactly the crops of the halved frames.
  auto crop_of = [&](const Box &b) {
    Box c;
    c.x0 = std::max(0, FloorTo4(b.x0 - kApron));
    c.y0 = std::max(0, FloorTo4(b.y0 - kApron));
    c.x1 = std::min(reference.cols, CeilTo4(b.x1 + kApron));
    c.y1 = std::min(reference.rows, CeilTo4(b.y1 + kApron));
    return c;
  };
  auto copy = [](const TrackImage &from, const Box &b, ScratchImage *to) {
    TrackImage &out = to->Shape(b.y1 - b.y0, b.x1 - b.x0, 1);
    for (int32_t r = 0; r < out.rows; ++r) {
      const float *src = from.data + static_cast<int64_t>(r + b.y0) * from.row_stride +
                         static_cast<int64_t>(b.x0) * from.col_stride;
      float *dst = out.data + static_cast<int64_t>(r) * out.row_stride;
      for (int32_t c = 0; c < out.cols; ++c)
        dst[c] = src[static_cast<int64_t>(c) * from.col_stride];
    }
  };
  auto halve = [](const ScratchImage &from, ScratchImage *to) {
    const TrackImage &in = from.image();
    TrackImage &out = to->Shape(in.rows / 2, in.cols / 2, 1);
    HalveImage(in, &out);
  };

  Level &base = levels_[0];
  base.rows = reference.rows;
  base.cols = reference.cols;
  base.ref_box = crop_of(region);
  base.cur_box = crop_of(window);
  copy(reference, base.ref_box, &base.ref_grey);
  copy(mask, base.ref_box, &base.mask);
  copy(current, base.cur_box, &base.cur_grey);
  for (int level = 1; level < kLevels; ++level) {
    Level &lv = levels_[level];
    const Level &up = levels_[level - 1];
    lv.rows = up.rows / 2;
    lv.cols = up.cols / 2;
    lv.ref_box = {up.ref_box.x0 / 2, up.ref_box.y0 / 2,
                  up.ref_box.x0 / 2 + up.ref_grey.image().cols / 2,
                  up.ref_box.y0 / 2 + up.ref_grey.image().rows / 2};
    lv.cur_box = {up.cur_box.x0 / 2, up.cur_box.y0 / 2,
                  up.cur_box.x0 / 2 + up.cur_grey.image().cols / 2,
                  up.cur_box.y0 / 2 + up.cur_grey.image().rows / 2};
    halve(up.ref_grey, &lv.ref_grey);
    halve(up.mask, &lv.mask);
    halve(up.cur_grey, &lv.cur_grey);
  }
  for (int level = 0; level < kLevels; ++level) {
    Level &lv = levels_[level];
    const double f = 1.0 / (1 << level), o = (f - 1) / 2;
    // The window's first and last pixel centres, mapped to the level.
    lv.window[0] = std::max(0.0, window.x0 * f + o);
    lv.window[1] = std::max(0.0, window.y0 * f + o);
    lv.window[2] = std::min(static_cast<double>(lv.cols), (window.x1 - 1) * f + o + f);
    lv.window[3] = std::min(static_cast<double>(lv.rows), (window.y1 - 1) * f + o + f);
    Blur(lv.ref_grey.image(), &lv.ref_blur);
    Blur(lv.cur_grey.image(), &lv.cur_blur);
  }
}

void PerspectiveTracker::SampleCurrent(const Level &level, const Homography &warp,
                                       PatternSamples *samples) const {
  const TrackImage &img = level.cur_blur.image();
  const double x0 = level.window[0], y0 = level.window[1];
  const double x1 = level.window[2], y1 = level.window[3];
  const double ox = level.cur_box.x0, oy = level.cur_box.y0;
  samples->resize(points_.size());
  for (size_t i = 0; i < points_.size(); ++i) {
    const RegionPoint &p = points_[i];
    PatternSample &s = (*samples)[i];
    s = {0, 0, 0};
    double x, y;
    if (!MapPoint(warp, p.u, p.v, &x, &y)) continue;
    if (!(x >= x0 && x < x1 && y >= y0 && y < y1)) continue;
    const double cx = x - ox, cy = y - oy;
    const int32_t ix = static_cast<int32_t>(cx), iy = static_cast<int32_t>(cy);
    const double fx = cx - ix, fy = cy - iy;
    const int32_t jx = std::min(ix + 1, img.cols - 1), jy = std::min(iy + 1, img.rows - 1);
    const float *row0 = img.data + static_cast<int64_t>(iy) * img.row_stride;
    const float *row1 = img.data + static_cast<int64_t>(jy) * img.row_stride;
    const float *a = row0 + static_cast<int64_t>(ix) * img.col_stride;
    const float *b = row0 + static_cast<int64_t>(jx) * img.col_stride;
    const float *c = row1 + static_cast<int64_t>(ix) * img.col_stride;
    const float *d = row1 + static_cast<int64_t>(jx) * img.col_stride;
    double out[3];
    for (int k = 0; k < 3; ++k) {
      const double top = a[k] + fx * (b[k] - a[k]);
      const double bottom = c[k] + fx * (d[k] - c[k]);
      out[k] = top + fy * (bottom - top);
    }
    s = {out[0], out[1], out[2]};
  }
}

bool PerspectiveTracker::Minimise(const PerspectiveSettings &settings, int level,
                                  Homography *motion, Brightness *brightness) {
  const Level &lv = levels_[level];
  const TrackImage &mask = lv.mask.image();
  const TrackImage &ref = lv.ref_blur.image();

  // The region's points in template coordinates: centred on their mean and
  // scaled by their root-mean-square radius, which keeps the normal
  // equations well conditioned at every size.
  points_.clear();
  double mx = 0, my = 0;
  for (int32_t r = 0; r < mask.rows; ++r)
    for (int32_t c = 0; c < mask.cols; ++c)
      if (mask(r, c) > 0.5f) {
        points_.push_back({static_cast<double>(c), static_cast<double>(r), 0, 0, 0});
        mx += c;
        my += r;
      }
  const size_t n = points_.size();
  if (n < 4) return false;
  mx /= n;
  my /= n;
  double radius = 0;
  for (const RegionPoint &p : points_) radius += (p.u - mx) * (p.u - mx) + (p.v - my) * (p.v - my);
  const double scale = std::sqrt(radius / n);
  if (!(scale > 0)) return false;
  templ_.resize(n);
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0, gradient_sq = 0;
  for (size_t i = 0; i < n; ++i) {
    RegionPoint &p = points_[i];
    const int32_t c = static_cast<int32_t>(p.u), r = static_cast<int32_t>(p.v);
    p.u = (p.u - mx) / scale;
    p.v = (p.v - my) / scale;
    p.value = ref(r, c, 0);
    p.du = ref(r, c, 1) * scale;
    p.dv = ref(r, c, 2) * scale;
    templ_[i] = {p.value, p.du, p.dv};
    gradient_sq += static_cast<double>(ref(r, c, 1)) * ref(r, c, 1) +
                   static_cast<double>(ref(r, c, 2)) * ref(r, c, 2);
    u0 = std::min(u0, p.u);
    u1 = std::max(u1, p.u);
    v0 = std::min(v0, p.v);
    v1 = std::max(v1, p.v);
  }
  gradient_sq /= n;
  const double corners[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};

  // warp: template coordinates -> the current crop's level coordinates.
  // Template (u, v) is the level pixel (mx + scale u, my + scale v) of the
  // reference crop, which lies at ref_box's origin.
  const Homography from_template = {scale, 0, mx + lv.ref_box.x0, 0, scale, my + lv.ref_box.y0, 0,
                                    0,     1};
  Homography warp = Compose(*motion, from_template);
  Brightness light = *brightness;

  PatternSamples *samples = &samples_a_, *spare = &samples_b_;
  SampleCurrent(lv, warp, samples);
  double err = SquaredResidual(*samples, light);

  // The damping scales each parameter's own curvature, so it starts as a
  // pure number.
  double mu = 1e-4;
  double nu = kDampingGrowth;
  double j[kParams];

  const uint32_t limit = static_cast<uint32_t>(settings.iteration_limit);
  for (uint32_t k = 0; settings.iteration_limit >= 1 && k < limit; ++k) {
    Mat hess = Mat::Zero();
    Vec b = Vec::Zero();
    for (size_t i = 0; i < n; ++i) {
      const RegionPoint &p = points_[i];
      const PatternSample &s = (*samples)[i];
      PointJacobian(warp, p, s, light.gain, j);
      const Eigen::Map<const Vec> jv(j);
      hess.noalias() += jv * jv.transpose();
      b += (s.value - light.Predict(p)) * jv;
    }
    Mat damped = hess;
    damped.diagonal() += mu * hess.diagonal();
    const Vec delta = damped.partialPivLu().solve(b);

    const Homography step = ToHomography(MatrixExponential(-MotionGenerators(delta.data())));
    const Homography candidate = Compose(warp, step);
    const Brightness light_candidate = {light.gain - delta(8), light.offset - delta(9),
                                        light.slope_u - delta(10), light.slope_v - delta(11)};
    SampleCurrent(lv, candidate, spare);
    const double err_candidate = SquaredResidual(*spare, light_candidate);
    const Vec damping = mu * hess.diagonal().cwiseProduct(delta);
    const double rho = (err - err_candidate) / delta.dot(damping + b);

    // How far the step moves the region's corners, in the level's pixels; a
    // change of the brightness model counts as far as the displacement that
    // would change the pattern as much (its root-mean-square change over the
    // root-mean-square gradient length).
    double moved_sq = 0;
    if (gradient_sq > 0) {
      double change_sq = 0;
      for (const RegionPoint &p : points_) {
        const double d = delta(8) * p.value + delta(9) + delta(10) * p.u + delta(11) * p.v;
        change_sq += d * d;
      }
      moved_sq = change_sq / n / gradient_sq;
    }
    if (!std::isfinite(moved_sq)) moved_sq = std::numeric_limits<double>::infinity();
    for (const auto &corner : corners) {
      double ax, ay, bx, by;
      if (!MapPoint(warp, corner[0], corner[1], &ax, &ay) ||
          !MapPoint(candidate, corner[0], corner[1], &bx, &by)) {
        moved_sq = std::numeric_limits<double>::infinity();
        break;
      }
      moved_sq = std::max(moved_sq, (bx - ax) * (bx - ax) + (by - ay) * (by - ay));
    }

    if (rho > 0) {
      warp = candidate;
      light = light_candidate;
      std::swap(samples, spare);
      err = err_candidate;
    }
    UpdateDamping(rho, &mu, &nu);

    if (moved_sq < settings.step_tolerance_sq) {
      const double correlation = PatternCorrelation(templ_, *samples);
      if (correlation > settings.min_correlation) {
        Homography to_template;
        if (!Invert(from_template, &to_template)) return false;
        Homography result = Compose(warp, to_template);
        if (!NormaliseHomography(&result)) return false;
        *motion = result;
        *brightness = light;
        return true;
      }
      av_log(nullptr, AV_LOG_INFO,
             "zk_track_perspective: level %d converged with correlation %f, not above %f\n", level,
             correlation, settings.min_correlation);
      NoteAttempt("level %d converged with correlation %f, not above %f", level, correlation,
                  settings.min_correlation);
      return false;
    }
  }
  av_log(nullptr, AV_LOG_INFO, "zk_track_perspective: level %d did not converge in %d iterations\n",
         level, settings.iteration_limit);
  NoteAttempt("level %d did not converge in %d iterations", level, settings.iteration_limit);
  return false;
}

PerspectiveResult PerspectiveTracker::Track(const PerspectiveSettings &settings,
                                            const TrackImage &reference, const TrackImage &current,
                                            const TrackImage &mask, Homography *motion) {
  // The region at full resolution.
  Box region{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), -1, -1};
  region_pixels_ = 0;
  for (int32_t r = 0; r < mask.rows; ++r) {
    const float *m = mask.data + static_cast<int64_t>(r) * mask.row_stride;
    for (int32_t c = 0; c < mask.cols; ++c)
      if (m[static_cast<int64_t>(c) * mask.col_stride] > 0.5f) {
        ++region_pixels_;
        region.x0 = std::min(region.x0, c);
        region.x1 = std::max(region.x1, c + 1);
        region.y0 = std::min(region.y0, r);
        region.y1 = std::max(region.y1, r + 1);
      }
  }
  if (region_pixels_ < 4) return PerspectiveResult::kTooFewPixels;

  Homography start = *motion;
  if (!NormaliseHomography(&start) ||
      !UsableForBox(start, region.x0, region.y0, region.x1 - 1, region.y1 - 1))
    return PerspectiveResult::kDegenerate;

  // The search window: the box of the region's corners under the starting
  // matrix, widened by half its larger side (at least 16 pixels).
  const double corners[4][2] = {{double(region.x0), double(region.y0)},
                                {double(region.x1 - 1), double(region.y0)},
                                {double(region.x1 - 1), double(region.y1 - 1)},
                                {double(region.x0), double(region.y1 - 1)}};
  double wx0 = std::numeric_limits<double>::infinity(), wy0 = wx0, wx1 = -wx0, wy1 = -wx0;
  for (const auto &p : corners) {
    double x = 0, y = 0;
    MapPoint(start, p[0], p[1], &x, &y);
    wx0 = std::min(wx0, x);
    wy0 = std::min(wy0, y);
    wx1 = std::max(wx1, x);
    wy1 = std::max(wy1, y);
  }
  const double margin = std::max(16.0, std::max(wx1 - wx0, wy1 - wy0) / 2);
  auto clamp = [](double v, int32_t hi) {
    return static_cast<int32_t>(std::max(0.0, std::min(static_cast<double>(hi), v)));
  };
  Box window;
  window.x0 = clamp(std::floor(wx0 - margin), current.cols);
  window.y0 = clamp(std::floor(wy0 - margin), current.rows);
  window.x1 = clamp(std::ceil(wx1 + margin) + 1, current.cols);
  window.y1 = clamp(std::ceil(wy1 + margin) + 1, current.rows);
  if (window.x1 <= window.x0 || window.y1 <= window.y0) {
    // The region starts wholly outside the frame: nothing to read.
    av_log(nullptr, AV_LOG_INFO,
           "zk_track_perspective: the starting matrix puts the region outside the frame\n");
    NoteAttempt("the starting matrix puts the region outside the frame");
    return PerspectiveResult::kNotConverged;
  }

  if (kernel_sigma_ != settings.blur_sigma) {
    MakeGaussianKernels(settings.blur_sigma, &kernel_, &derivative_);
    kernel_sigma_ = settings.blur_sigma;
  }
  PrepareLevels(reference, current, mask, region, window);

  Homography estimate = start;
  Brightness light;
  for (int level = kLevels - 1; level >= 0; --level) {
    Homography at_level = Conjugate(ToPyramidLevel(level), estimate, FromPyramidLevel(level));
    const bool converged = Minimise(settings, level, &at_level, &light);
    if (converged) {
      estimate = Conjugate(FromPyramidLevel(level), at_level, ToPyramidLevel(level));
    } else if (level == 0) {
      return PerspectiveResult::kNotConverged;
    }
  }
  if (!NormaliseHomography(&estimate) ||
      !UsableForBox(estimate, region.x0, region.y0, region.x1 - 1, region.y1 - 1)) {
    av_log(nullptr, AV_LOG_INFO,
           "zk_track_perspective: the result folds the region or maps it to infinity\n");
    NoteAttempt("the result folds the region or maps it to infinity");
    return PerspectiveResult::kNotConverged;
  }
  *motion = estimate;
  return PerspectiveResult::kConverged;
}

}  // namespace zk::tracking
