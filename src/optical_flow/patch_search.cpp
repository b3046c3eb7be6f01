#include "optical_flow/patch_search.h"

#include <algorithm>
#include <cmath>

#include "frame/worker_pool.h"
#include "optical_flow/float_lanes.h"
#include "optical_flow/plane_passes.h"

namespace zk::optical_flow {

namespace {

constexpr int32_t kP = kPatchSize;
constexpr int32_t kPixels = kP * kP;
// Floats a patch keeps: its motion and the weights of its pixels.
constexpr int32_t kPatchFloats = 2 + kPixels;
// The second image's replicated border: a patch may look this far outside.
constexpr int32_t kBorder = 16;
// A patch that moved farther than this from its start is taken back there.
constexpr float kFarthest = static_cast<float>(kP);
// Steps below this (squared, in pixels) end the search.
constexpr float kConverged = 1e-6f;
// Pixels explained within one grey level weigh 1, others 1 / their error.
constexpr float kWeightFloor = 1.0f;
// The weight of a patch that was not searched, against those that were.
constexpr float kUnsearchedWeight = 1e-3f;

// The patch grid along one side of `extent` pixels: positions i * stride,
// the last one moved back so that it ends on the last pixel.
struct Grid {
  int32_t count, stride, extent;
  Grid(int32_t extent_, int32_t stride_) : stride(stride_), extent(extent_) {
    count = extent >= kP ? (extent - kP + stride - 1) / stride + 1 : 0;
  }
  int32_t At(int32_t i) const { return std::min(i * stride, extent - kP); }
};

// The second image with a border of kBorder replicated pixels.
void PadPlane(const Plane &in, const Plane &out) {
  ForPlaneRows(out.height, out.width, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      const float *from = in.Row(std::min(std::max(y - kBorder, 0), in.height - 1));
      float *row = out.Row(y);
      std::fill_n(row, kBorder, from[0]);
      std::copy(from, from + in.width, row + kBorder);
      std::fill_n(row + kBorder + in.width, kBorder, from[in.width - 1]);
    }
  });
}

// The mean of eight rows of a patch's values, in a fixed order.
template <typename V>
ZK_LANES_INLINE float PatchMean(const float *values) {
  V sum = V::Load(values);
  for (int32_t i = V::kLanes; i < kPixels; i += V::kLanes) sum = sum + V::Load(values + i);
  return sum.Sum() * (1.0f / kPixels);
}

// The patch of the padded second image at (x, y) of the unpadded image,
// bilinearly; the position is kept where the whole patch lies in the padded
// image.
template <typename V>
ZK_LANES_INLINE void SamplePatch(const Plane &padded, float x, float y, float *out) {
  const float lo = -static_cast<float>(kBorder);
  x = std::min(std::max(x, lo), static_cast<float>(padded.width - kBorder - kP - 1));
  y = std::min(std::max(y, lo), static_cast<float>(padded.height - kBorder - kP - 1));
  const float fx0 = std::floor(x), fy0 = std::floor(y);
  const int32_t ix = static_cast<int32_t>(fx0) + kBorder, iy = static_cast<int32_t>(fy0) + kBorder;
  const V tx = V::Set(x - fx0), ty = V::Set(y - fy0);
  for (int32_t c = 0; c < kP; c += V::kLanes) {
    const float *row = padded.Row(iy) + ix + c;
    V above = MulAdd(tx, V::Load(row + 1) - V::Load(row), V::Load(row));
    for (int32_t r = 0; r < kP; ++r) {
      row += padded.stride;
      const V below = MulAdd(tx, V::Load(row + 1) - V::Load(row), V::Load(row));
      MulAdd(ty, below - above, above).Store(out + r * kP + c);
      above = below;
    }
  }
}

// The mean-normalised difference of the sampled patch and the template and
// its sum of squares.
template <typename V>
ZK_LANES_INLINE float Difference(const float *sample, const float *templ, float *d) {
  for (int32_t i = 0; i < kPixels; i += V::kLanes)
    (V::Load(sample + i) - V::Load(templ + i)).Store(d + i);
  const V mean = V::Set(PatchMean<V>(d));
  V squares = V::Zero();
  for (int32_t i = 0; i < kPixels; i += V::kLanes) {
    const V e = V::Load(d + i) - mean;
    e.Store(d + i);
    squares = MulAdd(e, e, squares);
  }
  return squares.Sum();
}

// Where a patch at a position sees the second image: the columns and rows
// of the patch whose pixels land on it (a rectangle, the motion being the
// same for all).
struct Seen {
  int32_t c0, c1, r0, r1;  // [c0, c1) x [r0, r1)
  bool all() const { return c0 == 0 && c1 == kP && r0 == 0 && r1 == kP; }
  int32_t count() const { return std::max(0, c1 - c0) * std::max(0, r1 - r0); }
};

Seen SeenPart(int32_t x0, int32_t y0, float pu, float pv, int32_t width, int32_t height) {
  auto range = [](float start, int32_t extent, int32_t *lo, int32_t *hi) {
    // Patch index k lands at start + k, inside when in [0, extent - 1].
    const float first = std::ceil(-start),
                last = std::floor(static_cast<float>(extent - 1) - start);
    *lo = static_cast<int32_t>(std::min(std::max(first, 0.0f), static_cast<float>(kP)));
    *hi = static_cast<int32_t>(std::min(std::max(last + 1.0f, 0.0f), static_cast<float>(kP)));
  };
  Seen seen;
  range(static_cast<float>(x0) + pu, width, &seen.c0, &seen.c1);
  range(static_cast<float>(y0) + pv, height, &seen.r0, &seen.r1);
  if (!(seen.c0 < seen.c1)) seen.c0 = seen.c1 = 0;
  if (!(seen.r0 < seen.r1)) seen.r0 = seen.r1 = 0;
  return seen;
}

// One Gauss-Newton step on the pixels a patch sees of the second image when
// some land outside it: gradients and differences normalised by their means
// over those pixels. Returns false when too few pixels are seen or they have
// no gradient to follow; else the step and the mean squared difference.
template <typename V>
ZK_LANES_INLINE bool PartialStep(const float *templ, const float *gx, const float *gy,
                                 const float *sample, const Seen &seen, float *du, float *dv,
                                 float *mse) {
  const int32_t n = seen.count();
  if (n < kPixels / 4) return false;
  // The seen columns of each group of lanes, as 1 and 0.
  V mask[kP / V::kLanes];
  for (int32_t c = 0; c < kP; c += V::kLanes) {
    const V column = V::Set(static_cast<float>(c)) + V::Iota();
    mask[c / V::kLanes] =
        Select(column < V::Set(static_cast<float>(seen.c0)), V::Zero(),
               Select(column < V::Set(static_cast<float>(seen.c1)), V::Set(1.0f), V::Zero()));
  }
  V sgx = V::Zero(), sgy = V::Zero(), sd = V::Zero();
  for (int32_t r = seen.r0; r < seen.r1; ++r)
    for (int32_t c = 0; c < kP; c += V::kLanes) {
      const int32_t k = r * kP + c;
      const V m = mask[c / V::kLanes];
      sgx = MulAdd(m, V::Load(gx + k), sgx);
      sgy = MulAdd(m, V::Load(gy + k), sgy);
      sd = MulAdd(m, V::Load(sample + k) - V::Load(templ + k), sd);
    }
  const float inverse = 1.0f / static_cast<float>(n);
  const V mgx = V::Set(sgx.Sum() * inverse), mgy = V::Set(sgy.Sum() * inverse);
  const V md = V::Set(sd.Sum() * inverse);
  V hxx = V::Zero(), hxy = V::Zero(), hyy = V::Zero(), bx = V::Zero(), by = V::Zero();
  V squares = V::Zero();
  for (int32_t r = seen.r0; r < seen.r1; ++r)
    for (int32_t c = 0; c < kP; c += V::kLanes) {
      const int32_t k = r * kP + c;
      const V m = mask[c / V::kLanes];
      const V a = m * (V::Load(gx + k) - mgx), b = m * (V::Load(gy + k) - mgy);
      const V e = m * (V::Load(sample + k) - V::Load(templ + k) - md);
      hxx = MulAdd(a, a, hxx);
      hxy = MulAdd(a, b, hxy);
      hyy = MulAdd(b, b, hyy);
      bx = MulAdd(a, e, bx);
      by = MulAdd(b, e, by);
      squares = MulAdd(e, e, squares);
    }
  const float sxx = hxx.Sum(), sxy = hxy.Sum(), syy = hyy.Sum();
  const float det = sxx * syy - sxy * sxy;
  if (!(det > 1e-6f * (sxx + syy) * (sxx + syy)) || !(sxx + syy > 1e-3f)) return false;
  const float sx = bx.Sum(), sy = by.Sum();
  *du = (syy * sx - sxy * sy) / det;
  *dv = (sxx * sy - sxy * sx) / det;
  *mse = squares.Sum() * inverse;
  return true;
}

struct SearchRows {
  const Plane *i0, *dx, *dy, *u, *v, *padded;
  const Grid *across, *down;
  int32_t iterations;
  float *patches;
  int32_t first, end;  // patch rows

  template <typename V>
  ZK_LANES_INLINE void Run() const {
    alignas(64) float templ[kPixels], rx[kPixels], ry[kPixels], gx[kPixels], gy[kPixels],
        sample[kPixels], d[kPixels];
    const int32_t w = i0->width, h = i0->height;
    for (int32_t j = first; j < end; ++j) {
      const int32_t y0 = down->At(j);
      for (int32_t i = 0; i < across->count; ++i) {
        const int32_t x0 = across->At(i);
        for (int32_t r = 0; r < kP; ++r)
          for (int32_t c = 0; c < kP; c += V::kLanes) {
            V::Load(i0->Row(y0 + r) + x0 + c).Store(templ + r * kP + c);
            V::Load(dx->Row(y0 + r) + x0 + c).Store(rx + r * kP + c);
            V::Load(dy->Row(y0 + r) + x0 + c).Store(ry + r * kP + c);
          }
        // Gradients less their means: the inverse compositional step of
        // the mean-normalised difference.
        const V mx = V::Set(PatchMean<V>(rx)), my = V::Set(PatchMean<V>(ry));
        V hxx = V::Zero(), hxy = V::Zero(), hyy = V::Zero();
        for (int32_t k = 0; k < kPixels; k += V::kLanes) {
          const V a = V::Load(rx + k) - mx, b = V::Load(ry + k) - my;
          a.Store(gx + k);
          b.Store(gy + k);
          hxx = MulAdd(a, a, hxx);
          hxy = MulAdd(a, b, hxy);
          hyy = MulAdd(b, b, hyy);
        }
        const float sxx = hxx.Sum(), sxy = hxy.Sum(), syy = hyy.Sum();
        const float det = sxx * syy - sxy * sxy;
        const int32_t cx = x0 + kP / 2, cy = y0 + kP / 2;
        const float start_u = u->Row(cy)[cx], start_v = v->Row(cy)[cx];
        float pu = start_u, pv = start_v, best_u = pu, best_v = pv;
        float best = HUGE_VALF;
        // A flat patch (no gradient to follow) keeps its start.
        const bool textured = det > 1e-6f * (sxx + syy) * (sxx + syy) && sxx + syy > 1e-3f;
        for (int32_t step = 0; textured && step <= iterations; ++step) {
          if (!(std::isfinite(pu) && std::isfinite(pv))) break;
          SamplePatch<V>(*padded, static_cast<float>(x0) + pu, static_cast<float>(y0) + pv, sample);
          const float px = static_cast<float>(x0) + pu, py = static_cast<float>(y0) + pv;
          const bool inside = px >= 0 && px <= static_cast<float>(w - kP) && py >= 0 &&
                              py <= static_cast<float>(h - kP);
          float du, dv, mse;
          if (inside) {
            mse = Difference<V>(sample, templ, d) * (1.0f / kPixels);
            V bx = V::Zero(), by = V::Zero();
            for (int32_t k = 0; k < kPixels; k += V::kLanes) {
              const V e = V::Load(d + k);
              bx = MulAdd(V::Load(gx + k), e, bx);
              by = MulAdd(V::Load(gy + k), e, by);
            }
            const float sx = bx.Sum(), sy = by.Sum();
            du = (syy * sx - sxy * sy) / det;
            dv = (sxx * sy - sxy * sx) / det;
          } else if (!PartialStep<V>(templ, rx, ry, sample, SeenPart(x0, y0, pu, pv, w, h), &du,
                                     &dv, &mse)) {
            break;  // the patch sees too little of the second image here
          }
          const bool better = mse < best;
          if (better) {
            best = mse;
            best_u = pu;
            best_v = pv;
          }
          if (step == iterations) break;
          pu -= du;
          pv -= dv;
          if (!(du * du + dv * dv >= kConverged)) {
            // Converged: the last, tiny step from the best place is taken as
            // it is.
            if (better && std::isfinite(pu) && std::isfinite(pv)) {
              best_u = pu;
              best_v = pv;
            }
            break;
          }
        }
        if (std::hypot(best_u - start_u, best_v - start_v) > kFarthest) {
          best_u = start_u;
          best_v = start_v;
        }
        // How well the motion explains each pixel of the patch; pixels that
        // land outside the second image take the patch's overall fit.
        float *patch = patches + (static_cast<int64_t>(j) * across->count + i) * kPatchFloats;
        patch[0] = best_u;
        patch[1] = best_v;
        SamplePatch<V>(*padded, static_cast<float>(x0) + best_u, static_cast<float>(y0) + best_v,
                       sample);
        const float overall = Difference<V>(sample, templ, d) * (1.0f / kPixels);
        const V one = V::Set(1.0f), floor = V::Set(kWeightFloor);
        for (int32_t k = 0; k < kPixels; k += V::kLanes)
          (one / Max(Abs(V::Load(d + k)), floor)).Store(patch + 2 + k);
        const Seen seen = SeenPart(x0, y0, best_u, best_v, w, h);
        if (!seen.all()) {
          const float fit =
              1.0f / std::max(std::sqrt(best < HUGE_VALF ? best : overall), kWeightFloor);
          for (int32_t r = 0; r < kP; ++r)
            for (int32_t c = 0; c < kP; ++c)
              if (r < seen.r0 || r >= seen.r1 || c < seen.c0 || c >= seen.c1)
                patch[2 + r * kP + c] = fit;
        }
        // A patch that could not be searched (flat, or seeing too little of
        // the second image) only fills in where no other patch speaks.
        if (!(best < HUGE_VALF)) {
          const V scale = V::Set(kUnsearchedWeight);
          for (int32_t k = 0; k < kPixels; k += V::kLanes)
            (scale * V::Load(patch + 2 + k)).Store(patch + 2 + k);
        }
      }
    }
  }
};

// The blend of the patches over pixel rows [first, end).
struct BlendRows {
  const Grid *across, *down;
  const float *patches;
  const Plane *su, *sv, *sw, *u, *v;
  int32_t first, end;

  template <typename V>
  ZK_LANES_INLINE void Run() const {
    const int32_t w = u->width;
    for (int32_t y = first; y < end; ++y) {
      std::fill_n(su->Row(y), w, 0.0f);
      std::fill_n(sv->Row(y), w, 0.0f);
      std::fill_n(sw->Row(y), w, 0.0f);
    }
    // Patch rows in order, patches in order: each pixel's sums are added in
    // the same order whatever rows this chunk covers.
    for (int32_t j = 0; j < down->count; ++j) {
      const int32_t y0 = down->At(j);
      const int32_t r0 = std::max(first - y0, 0), r1 = std::min(end - y0, kP);
      if (r0 >= r1) continue;
      for (int32_t i = 0; i < across->count; ++i) {
        const int32_t x0 = across->At(i);
        const float *patch = patches + (static_cast<int64_t>(j) * across->count + i) * kPatchFloats;
        const V pu = V::Set(patch[0]), pv = V::Set(patch[1]);
        for (int32_t r = r0; r < r1; ++r) {
          float *ru = su->Row(y0 + r) + x0, *rv = sv->Row(y0 + r) + x0, *rw = sw->Row(y0 + r) + x0;
          for (int32_t c = 0; c < kP; c += V::kLanes) {
            const V wgt = V::Load(patch + 2 + r * kP + c);
            MulAdd(wgt, pu, V::Load(ru + c)).Store(ru + c);
            MulAdd(wgt, pv, V::Load(rv + c)).Store(rv + c);
            (wgt + V::Load(rw + c)).Store(rw + c);
          }
        }
      }
    }
    for (int32_t y = first; y < end; ++y) {
      const float *ru = su->Row(y), *rv = sv->Row(y), *rw = sw->Row(y);
      float *ou = u->Row(y), *ov = v->Row(y);
      for (int32_t x = 0; x < w; ++x) {
        const float inverse = 1.0f / rw[x];
        ou[x] = ru[x] * inverse;
        ov[x] = rv[x] * inverse;
      }
    }
  }
};

}  // namespace

PatchSearchWork::PatchSearchWork(FlowArena &arena, int32_t width, int32_t height,
                                 int32_t least_stride)
    : width_(width), height_(height), least_stride_(std::max(least_stride, 1)) {
  padded_ = arena.Take(PlaneFloats(width + 2 * kBorder, height + 2 * kBorder));
  const int64_t patches =
      static_cast<int64_t>(Grid(width, least_stride_).count) * Grid(height, least_stride_).count;
  patches_ = arena.Take(std::max<int64_t>(patches, 1) * kPatchFloats);
  for (float *&sum : sums_) sum = arena.Take(PlaneFloats(width, height));
}

void PatchSearchWork::Search(const Plane &i0, const Plane &i1, const Plane &dx, const Plane &dy,
                             const Plane &u, const Plane &v, const PatchSettings &settings) {
  const int32_t w = i0.width, h = i0.height;
  const int32_t stride = std::max(settings.stride, least_stride_);
  if (w < kP || h < kP || w > width_ || h > height_) return;
  const Grid across(w, stride), down(h, stride);
  const Plane padded = ViewPlane(padded_, w + 2 * kBorder, h + 2 * kBorder);
  PadPlane(i1, padded);
  // Rows of patches in chunks of about as many pixels as the planes' passes.
  const int64_t grain = std::max<int64_t>(1, kPassPixels / (static_cast<int64_t>(w) * stride));
  zk::ParallelFor(down.count, grain, [&](int64_t begin, int64_t end) {
    RunLanes(SearchRows{&i0, &dx, &dy, &u, &v, &padded, &across, &down, settings.iterations,
                        patches_, static_cast<int32_t>(begin), static_cast<int32_t>(end)});
  });
  const Plane su = ViewPlane(sums_[0], w, h), sv = ViewPlane(sums_[1], w, h),
              sw = ViewPlane(sums_[2], w, h);
  ForPlaneRows(h, w, [&](int32_t first, int32_t end) {
    RunLanes(BlendRows{&across, &down, patches_, &su, &sv, &sw, &u, &v, first, end});
  });
}

}  // namespace zk::optical_flow
