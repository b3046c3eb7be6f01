#include "tracking/track_confidence.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "frame/worker_pool.h"

namespace zk::tracking {

namespace {

// Mask values are never negative, and for such floats "above 0.5" is "bit
// pattern above 0.5's", a comparison of integers that vectorises.
constexpr uint32_t kHalfBits = 0x3f000000u;

inline uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

void MaskBox::AddRow(int32_t r, int32_t first, int32_t last) {
  if (first >= last) return;
  if (x1 <= x0) {
    *this = {first, r, last, r + 1};
    return;
  }
  x0 = first < x0 ? first : x0;
  x1 = last > x1 ? last : x1;
  y0 = r < y0 ? r : y0;
  y1 = r + 1 > y1 ? r + 1 : y1;
}

void MaskRowExtent(const float *row, int32_t cols, int32_t *first, int32_t *last) {
  uint32_t any = 0;
  for (int32_t c = 0; c < cols; ++c) any |= Bits(row[c]) > kHalfBits;
  if (!any) {
    *first = *last = 0;
    return;
  }
  int32_t a = 0, b = cols;
  while (!(Bits(row[a]) > kHalfBits)) ++a;
  while (!(Bits(row[b - 1]) > kHalfBits)) --b;
  *first = a;
  *last = b;
}

namespace {

// The bilinear value of channel 0 at (x, y), 0 <= x < cols and 0 <= y <
// rows, the last row and column taken with full weight beyond their centres
// (InterpolateBilinear's rule there), inlined for the per-pixel loop.
inline float Bilinear(const TrackImage &image, double x, double y) {
  const int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
  const int32_t jx = ix + 1 < image.cols ? ix + 1 : ix, jy = iy + 1 < image.rows ? iy + 1 : iy;
  // Single precision from here: plenty for a correlation, and quicker.
  const float fx = static_cast<float>(x - ix), fy = static_cast<float>(y - iy);
  const float *top = image.data + static_cast<int64_t>(iy) * image.row_stride;
  const float *bottom = image.data + static_cast<int64_t>(jy) * image.row_stride;
  const int64_t a = static_cast<int64_t>(ix) * image.col_stride;
  const int64_t b = static_cast<int64_t>(jx) * image.col_stride;
  const float upper = top[a] + fx * (top[b] - top[a]);
  const float lower = bottom[a] + fx * (bottom[b] - bottom[a]);
  return upper + fy * (lower - upper);
}

// Rows [r0, r1) of the region into *s. The sums stay in locals during the
// loop (stores into *s could alias the images' floats and would be redone at
// every pixel).
void SumRows(const TrackImage &reference, const TrackImage &current, const TrackImage &mask,
             const Homography &motion, const MaskBox *box, int32_t r0, int32_t r1, PairSums *s) {
  int64_t n = 0;
  double shift_a = 0, shift_b = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  float a_min = 0, a_max = 0, b_min = 0, b_max = 0;
  const double rows = current.rows, cols = current.cols;
  const bool packed = mask.col_stride == 1 && mask.channels == 1;
  const double h0 = motion[0], h3 = motion[3], h6 = motion[6];
  for (int32_t r = r0; r < r1; ++r) {
    const float *m = mask.data + static_cast<int64_t>(r) * mask.row_stride;
    int32_t first = 0, last = mask.cols;
    if (box) {
      first = box->x0;
      last = box->x1;
    } else if (packed) {
      MaskRowExtent(m, mask.cols, &first, &last);
      if (first == last) continue;
    }
    // Along a row the homogeneous position changes linearly with c.
    const double px = motion[1] * r + motion[2], py = motion[4] * r + motion[5];
    const double pw = motion[7] * r + motion[8];
    // Without a perspective part the denominator is the same along the row.
    const bool affine = h6 == 0;
    const double row_inv = 1 / pw;
    const float *ref_row = reference.data + static_cast<int64_t>(r) * reference.row_stride;
    for (int32_t c = first; c < last; ++c) {
      if (!(m[static_cast<int64_t>(c) * mask.col_stride] > 0.5f)) continue;
      const float a = ref_row[static_cast<int64_t>(c) * reference.col_stride];
      float b = 0;
      const double w = affine ? pw : h6 * c + pw;
      if (w > 0) {
        const double inv = affine ? row_inv : 1 / w;
        const double x = (h0 * c + px) * inv, y = (h3 * c + py) * inv;
        if (x >= 0 && y >= 0 && x < cols && y < rows) b = Bilinear(current, x, y);
      }
      if (n == 0) {
        shift_a = a;
        shift_b = b;
        a_min = a_max = a;
        b_min = b_max = b;
      }
      a_min = std::min(a, a_min);
      a_max = std::max(a, a_max);
      b_min = std::min(b, b_min);
      b_max = std::max(b, b_max);
      const double da = a - shift_a, db = b - shift_b;
      sa += da;
      sb += db;
      saa += da * da;
      sbb += db * db;
      sab += da * db;
      ++n;
    }
  }
  *s = {n, shift_a, shift_b, sa, sb, saa, sbb, sab, a_min, a_max, b_min, b_max};
}

}  // namespace

double RegionConfidence(const TrackImage &reference, const TrackImage &current,
                        const TrackImage &mask, const Homography &motion, const MaskBox *box) {
  const int32_t r0 = box ? box->y0 : 0, r1 = box ? std::max(box->y0, box->y1) : mask.rows;
  PairSums s;
  SumRows(reference, current, mask, motion, box, r0, r1, &s);
  if (s.n == 0 || s.a_min == s.a_max) return std::numeric_limits<double>::quiet_NaN();
  if (s.b_min == s.b_max) return 0;
  const double n = static_cast<double>(s.n);
  const double cov = s.sab - s.sa * s.sb / n;
  const double va = s.saa - s.sa * s.sa / n, vb = s.sbb - s.sb * s.sb / n;
  if (!(va > 0)) return std::numeric_limits<double>::quiet_NaN();
  if (!(vb > 0)) return 0;
  const double zncc = cov / std::sqrt(va * vb);
  return zncc > 1 ? 1 : (zncc < -1 ? -1 : zncc);
}

}  // namespace zk::tracking
