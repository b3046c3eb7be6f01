#include "tracking/esm_region_tracker.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/log.h>
}

#include "frame/failure.h"
#include "frame/log_route.h"
#include "tracking/damping.h"
#include "tracking/region_blur.h"
#include "tracking/track_sampling.h"

namespace zk::tracking {

namespace {

// Pixels blurred beyond what a sampling of the current frame reads, so that
// the next steps of a minimisation usually find them ready.
constexpr int32_t kBlurMargin = 16;

enum class Motion { kTranslation, kRigid, kSimilarity };

template <Motion M>
constexpr int ParamCount() {
  return M == Motion::kTranslation ? 2 : (M == Motion::kRigid ? 3 : 4);
}

template <Motion M>
using Params = Eigen::Matrix<double, ParamCount<M>(), 1>;

// Derivative of the moved position (X, Y) with respect to the parameters at
// zero motion, for template coordinates (u, v).
template <Motion M>
Eigen::Matrix<double, 2, ParamCount<M>()> Jacobian(double u, double v) {
  Eigen::Matrix<double, 2, ParamCount<M>()> j;
  if constexpr (M == Motion::kTranslation) {
    j << 1, 0, 0, 1;
  } else if constexpr (M == Motion::kRigid) {
    j << 1, 0, -v, 0, 1, u;
  } else {
    j << 1, 0, u, -v, 0, 1, v, u;
  }
  return j;
}

// Homogeneous matrix of rigid parameters (tx, ty, theta).
Eigen::Matrix3d RigidMatrix(const Params<Motion::kRigid> &p) {
  Eigen::Matrix3d t;
  const double c = std::cos(p(2)), s = std::sin(p(2));
  t << c, -s, p(0), s, c, p(1), 0, 0, 1;
  return t;
}

// Homogeneous matrix of similarity parameters (tx, ty, a, b); the linear part
// is formed in single precision, as the sampler uses it.
Eigen::Matrix3d SimilarityMatrix(const Params<Motion::kSimilarity> &p) {
  const double a = static_cast<float>(p(2)) + 1.0f;
  const double b = static_cast<float>(p(3));
  Eigen::Matrix3d t;
  t << a, -b, p(0), b, a, p(1), 0, 0, 1;
  return t;
}

double SquaredError(const PatternSamples &samples, const PatternSamples &templ) {
  double err = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double e = samples[i].value - templ[i].value;
    err += e * e;
  }
  return err;
}

// One damped ESM minimisation. For translation the parameters live in *x, *y
// (written at every accepted step); for the other models in *p, which on
// success receives the parameters of the converged step.
template <Motion M>
bool Minimise(const EsmRegionTracker &tracker, const TrackImage &reference,
              const TrackImage &current, const TrackImage &mask, bool no_rotation, float *x,
              float *y, Params<M> *p) {
  constexpr int kP = ParamCount<M>();
  using Vec = Eigen::Matrix<double, kP, 1>;
  using Mat = Eigen::Matrix<double, kP, kP>;
  using Row = Eigen::Matrix<double, 1, kP>;

  const uint32_t limit = static_cast<uint32_t>(tracker.iteration_limit);
  if (tracker.iteration_limit < 1) {
    zk::LogWhole(AV_LOG_INFO, "Too many iterations; max is set to %llu",
                 static_cast<unsigned long long>(limit));
    zk::NoteAttempt("the iteration limit %d allows no iteration", tracker.iteration_limit);
    return false;
  }

  // Both frames are blurred only where the samplers read them: the
  // reference under the mask, the current frame around the moved mask,
  // growing as the estimate moves.
  RegionBlur blurred_ref(reference, tracker.blur_sigma), blurred_cur(current, tracker.blur_sigma);
  PatternPoints points;
  CollectMaskPoints(mask, &points);
  PatternSamples templ;
  SamplePatternShifted(&blurred_ref, points, 0, 0, &templ, 0);

  const float cx = static_cast<float>(mask.cols / 2);
  const float cy = static_cast<float>(mask.rows / 2);
  PatternSamples buffer_a, buffer_b;
  PatternSamples *samples = &buffer_a, *spare = &buffer_b;
  if constexpr (M == Motion::kTranslation) {
    SamplePatternShifted(&blurred_cur, points, *x, *y, samples, kBlurMargin);
  } else {
    p->setZero();
    SamplePatternShifted(&blurred_cur, points, 0, 0, samples, kBlurMargin);
  }
  double err = SquaredError(*samples, templ);

  const size_t n = points.size();
  auto jacobian_of = [&](size_t i) {
    const double u = std::trunc(static_cast<float>(points[i].col) - cx);
    const double v = std::trunc(static_cast<float>(points[i].row) - cy);
    return Jacobian<M>(u, v);
  };

  Mat h0 = Mat::Zero();
  for (size_t i = 0; i < n; ++i) {
    const Row gj = Eigen::RowVector2d(templ[i].dx, templ[i].dy) * jacobian_of(i);
    h0 += gj.transpose() * gj;
  }
  double mu = 1e-4 * h0.diagonal().maxCoeff();
  double nu = kDampingGrowth;

  for (uint32_t k = 0; k < limit; ++k) {
    Mat h = Mat::Zero();
    Vec b = Vec::Zero();
    for (size_t i = 0; i < n; ++i) {
      const auto j = jacobian_of(i);
      const Eigen::RowVector2d gt(templ[i].dx, templ[i].dy);
      const Eigen::RowVector2d gs((*samples)[i].dx, (*samples)[i].dy);
      const Row sum_j = (gt + gs) * j;
      h += sum_j.transpose() * sum_j;
      const double e = (*samples)[i].value - templ[i].value;
      const Row gtj = gt * j, gsj = gs * j;
      b += e * (gtj + gsj).transpose();
    }
    h /= 4;
    b /= 2;
    Mat damped = h;
    damped.diagonal() += mu * h.diagonal();
    const Vec delta = damped.partialPivLu().solve(b);

    Vec candidate;
    if constexpr (M == Motion::kTranslation) {
      candidate << *x - delta(0), *y - delta(1);
      SamplePatternShifted(&blurred_cur, points, candidate(0), candidate(1), spare, kBlurMargin);
    } else if constexpr (M == Motion::kRigid) {
      const Eigen::Matrix3d moved = RigidMatrix(*p) * RigidMatrix(delta).inverse();
      candidate << moved(0, 2), moved(1, 2), std::asin(moved(1, 0));
      SamplePatternRigid(&blurred_cur, points, cx, cy, candidate.data(), spare, kBlurMargin);
    } else {
      Eigen::Matrix3d step = SimilarityMatrix(delta);
      if (no_rotation) {
        const double s =
            static_cast<float>(std::sqrt(step(0, 0) * step(0, 0) + step(0, 1) * step(0, 1)));
        step.topLeftCorner<2, 2>() = s * Eigen::Matrix2d::Identity();
      }
      const Eigen::Matrix3d moved = SimilarityMatrix(*p) * step.inverse();
      candidate << moved(0, 2), moved(1, 2), moved(0, 0) - 1, moved(1, 0);
      SamplePatternSimilarity(&blurred_cur, points, cx, cy, candidate.data(), spare, kBlurMargin);
    }
    const double err_candidate = SquaredError(*spare, templ);
    const double rho = (err - err_candidate) / delta.dot(mu * delta + b);

    if (rho > 0) {
      if constexpr (M == Motion::kTranslation) {
        *x = static_cast<float>(*x - delta(0));
        *y = static_cast<float>(*y - delta(1));
      } else {
        *p = candidate;
      }
      std::swap(samples, spare);
      err = err_candidate;
    }
    UpdateDamping(rho, &mu, &nu);

    if (delta.squaredNorm() < tracker.step_tolerance_sq) {
      const double correlation = PatternCorrelation(templ, *spare);
      if (correlation > tracker.min_correlation) {
        if constexpr (M != Motion::kTranslation) {
          *p = candidate;
          av_log(nullptr, AV_LOG_INFO, "Correlation: %lf :%lf \n", correlation,
                 tracker.min_correlation);
        }
        return true;
      }
      av_log(nullptr, AV_LOG_INFO, "Correlation %lf greater than %lf or is nan; bailing\n",
             correlation, tracker.min_correlation);
      zk::NoteAttempt("the minimisation's match scored %.2f, not above the %.2f it requires",
                      correlation, tracker.min_correlation);
      return false;
    }
  }
  zk::LogWhole(AV_LOG_INFO, "Too many iterations; max is set to %llu",
               static_cast<unsigned long long>(limit));
  zk::NoteAttempt("the minimisation did not settle within %u iterations", limit);
  return false;
}

}  // namespace

bool EsmRegionTracker::TrackTranslation(const TrackImage &reference, const TrackImage &current,
                                        const TrackImage &mask, float *x, float *y) const {
  return Minimise<Motion::kTranslation>(*this, reference, current, mask, false, x, y, nullptr);
}

bool EsmRegionTracker::TrackRigid(const TrackImage &reference, const TrackImage &current,
                                  const TrackImage &mask, float *x, float *y, float *angle,
                                  float * /*extra*/) const {
  Params<Motion::kRigid> p;
  if (!Minimise<Motion::kRigid>(*this, reference, current, mask, false, nullptr, nullptr, &p))
    return false;
  *x = static_cast<float>(p(0));
  *y = static_cast<float>(p(1));
  *angle = static_cast<float>(p(2));
  return true;
}

bool EsmRegionTracker::TrackSimilarity(const TrackImage &reference, const TrackImage &current,
                                       const TrackImage &mask, uint8_t no_rotation, float *x,
                                       float *y, float *a, float *b) const {
  Params<Motion::kSimilarity> p;
  if (!Minimise<Motion::kSimilarity>(*this, reference, current, mask, no_rotation != 0, nullptr,
                                     nullptr, &p))
    return false;
  *x = static_cast<float>(p(0));
  *y = static_cast<float>(p(1));
  *a = static_cast<float>(p(2));
  *b = static_cast<float>(p(3));
  return true;
}

// The compared window is the mask's bounding box: centred on the box's middle
// pixel (rounded towards the first row and column) with half extents that
// reach its last row and column, so it covers the whole box (and at most one
// extra row and column before it when the box has an even extent). The same
// window moved by (dx, dy) is read from the current image.
bool EsmRegionTracker::SearchTranslation(const TrackImage &reference, const TrackImage &current,
                                         const TrackImage &mask, float *x, float *y) const {
  const TrackRect box = MaskBounds(mask);
  if (box.Empty()) return false;
  const int32_t r0 = box.r0, c0 = box.c0;
  const int32_t height = box.r1 - 1 - r0, width = box.c1 - 1 - c0;
  const int32_t range_y = static_cast<int32_t>(0.2 * height);
  const int32_t range_x = static_cast<int32_t>(0.2 * width);
  const int32_t centre_y = r0 + height / 2, centre_x = c0 + width / 2;
  const int32_t half_rows = height - height / 2, half_cols = width - width / 2;

  float best = -9999999.0f;
  for (int32_t dy = -range_y; dy <= range_y; ++dy)
    for (int32_t dx = -range_x; dx <= range_x; ++dx) {
      const float score =
          static_cast<float>(WindowCorrelation(reference, current, centre_x, centre_y,
                                               centre_x + dx, centre_y + dy, half_rows, half_cols));
      if (score > best) {
        best = score;
        *x = static_cast<float>(dx);
        *y = static_cast<float>(dy);
      }
    }
  return best > 0.6f;
}

}  // namespace zk::tracking
