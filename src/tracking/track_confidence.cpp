#include "tracking/track_confidence.h"

#include <cmath>
#include <limits>

#include "tracking/track_sampling.h"

namespace libmv {

double RegionConfidence(const TrackImage &reference, const TrackImage &current,
                        const TrackImage &mask, const Homography &motion) {
  // Sums shifted by the first pair, which keeps the variances exact enough
  // in double precision for any region a frame can hold.
  double shift_a = 0, shift_b = 0;
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  float a_min = 0, a_max = 0, b_min = 0, b_max = 0;
  int64_t n = 0;
  const double rows = current.rows, cols = current.cols;
  for (int32_t r = 0; r < mask.rows; ++r) {
    const float *m = mask.data + static_cast<int64_t>(r) * mask.row_stride;
    for (int32_t c = 0; c < mask.cols; ++c) {
      if (!(m[static_cast<int64_t>(c) * mask.col_stride] > 0.5f)) continue;
      const float a = reference(r, c);
      float b = 0;
      double x, y;
      if (MapPoint(motion, c, r, &x, &y) && x >= 0 && y >= 0 && x < cols && y < rows)
        b = InterpolateBilinear(current, static_cast<float>(y), static_cast<float>(x), 0);
      if (n == 0) {
        shift_a = a;
        shift_b = b;
        a_min = a_max = a;
        b_min = b_max = b;
      }
      a_min = a < a_min ? a : a_min;
      a_max = a > a_max ? a : a_max;
      b_min = b < b_min ? b : b_min;
      b_max = b > b_max ? b : b_max;
      const double da = a - shift_a, db = b - shift_b;
      sa += da;
      sb += db;
      saa += da * da;
      sbb += db * db;
      sab += da * db;
      ++n;
    }
  }
  if (n == 0 || a_min == a_max) return std::numeric_limits<double>::quiet_NaN();
  if (b_min == b_max) return 0;
  const double count = static_cast<double>(n);
  const double cov = sab - sa * sb / count;
  const double va = saa - sa * sa / count, vb = sbb - sb * sb / count;
  if (!(va > 0) || !(vb > 0)) return va > 0 ? 0 : std::numeric_limits<double>::quiet_NaN();
  const double zncc = cov / std::sqrt(va * vb);
  return zncc > 1 ? 1 : (zncc < -1 ? -1 : zncc);
}

}  // namespace libmv
