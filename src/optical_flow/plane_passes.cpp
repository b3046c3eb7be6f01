/*
 * Carries out the row-wise image and flow passes that the optical flow is built from: grey
 * conversion and resizing, halving, softening, derivatives, warping, checkerboard splitting and
 * adding, and doubling and reordering of flow fields. A public function either cuts its plane into
 * row chunks with ForPlaneRows or handles a single row, and passes a small struct of pointers to
 * RunLanes, which picks the vector type V for its Run. Run walks the rows and usually gives a
 * per-row functor to EachLane, while scalar code finishes border columns with clamped indices.
 * Where a second stage reads neighbouring rows of the first stage's result, the stages are
 * separate ForPlaneRows calls, so the first must be complete before the second starts.
 */
#include "optical_flow/plane_passes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "frame/worker_pool.h"
#include "optical_flow/float_lanes.h"
#include "optical_flow/flow_filters.h"

namespace zk::optical_flow {

namespace {

// The derivative taps in single precision.
const float kTap1 = static_cast<float>(kDerivativeTaps[3]);  // 8 / 12 at +1, - at -1
const float kTap2 = static_cast<float>(kDerivativeTaps[4]);  // -1 / 12 at +2, - at -2

// Repeats the edge pixel for indices off either end: with extent 5, -2 gives 0 and 7 gives 4. The
// extent must be at least 1, since no valid index exists otherwise.
int32_t Clamp(int32_t i, int32_t extent) { return i < 0 ? 0 : (i >= extent ? extent - 1 : i); }

}  // namespace

// Takes a plain function pointer and a context, so the chunking is compiled once here and not for
// every body. The body may run on several workers at once and must write only what belongs to its
// own rows.
void ForPlaneRows(int32_t height, int32_t width, void (*body)(void *, int32_t, int32_t),
                  void *context) {
  // Rows are grouped until a chunk holds about kPassPixels pixels. The inner max avoids dividing
  // by a zero width, and the outer one keeps at least one row per chunk when a row alone exceeds
  // kPassPixels.
  const int64_t grain = std::max<int64_t>(1, kPassPixels / std::max(1, width));
  zk::ParallelFor(height, grain, [&](int64_t begin, int64_t end) {
    body(context, static_cast<int32_t>(begin), static_cast<int32_t>(end));
  });
}

// ---- grey pictures ----

namespace {

// Grey is the plain mean of the three bytes, kept in the 0 to 255 range: (30, 60, 90) sums to 180
// and gives 60. The bytes are added as integers, so the sum cannot wrap.
struct GreyRows {
  const uint8_t *rgb;
  int32_t width;
  const Plane *out;
  int32_t first, end;

  template <typename V>
  ZK_LANES_INLINE void Run() const {
    const float third = 1.0f / 3.0f;
    for (int32_t y = first; y < end; ++y) {
      // Source rows are packed with no padding, 3 * width bytes each; the 64-bit product keeps the
      // offset from overflowing on large pictures.
      const uint8_t *in = rgb + static_cast<int64_t>(y) * width * 3;
      float *row = out->Row(y);
      // Written for the compiler's vectoriser, which knows the unit.
      for (int32_t x = 0; x < width; ++x)
        row[x] = static_cast<float>(in[3 * x] + in[3 * x + 1] + in[3 * x + 2]) * third;
    }
  }
};

// The tent filter's taps for each output index: source indices (clamped) and
// weights summing to 1.
struct Taps {
  std::vector<int32_t> start;   // first tap of output i, start[i + 1] the end
  std::vector<int32_t> source;  // clamped source index
  std::vector<float> weight;
};

// Builds the taps of one axis. Shrinking widens the tent by the reduction factor so that skipped
// pixels still contribute; enlarging keeps a reach of 1, which is linear interpolation. For 8 to
// 4, the reach is 2 and output 0 has its centre at 1, with raw weights 0.5, 1, 0.5 on sources 0 to
// 2, normalised to 0.25, 0.5, 0.25.
Taps MakeTaps(int32_t source_extent, int32_t out_extent) {
  Taps taps;
  const double ratio = static_cast<double>(out_extent) / source_extent;
  const double reach = std::max(1.0, 1.0 / ratio);
  taps.start.push_back(0);
  for (int32_t j = 0; j < out_extent; ++j) {
    // This mapping lines up the far ends: the last output has its centre on the last source pixel,
    // while output 0 lies at 1 / ratio - 1, which is 1 when halving and -0.5 when doubling.
    const double centre = (j + 1) / ratio - 1;
    // The tent is zero at centre - reach and centre + reach, so lo and hi are the first and last
    // integers strictly between them.
    const int32_t lo = static_cast<int32_t>(std::floor(centre - reach)) + 1;
    const int32_t hi = static_cast<int32_t>(std::ceil(centre + reach)) - 1;
    double sum = 0;
    const size_t begin = taps.source.size();
    for (int32_t i = lo; i <= hi; ++i) {
      const double w = 1 - std::fabs(i - centre) / reach;
      if (w <= 0) continue;
      // The weight comes from the unclamped distance and only the index is clamped. An edge pixel
      // can therefore appear in several taps: in the 8 to 4 case output 3 has its centre at 7, and
      // source 7 collects 0.5 + 0.25 of the weight.
      taps.source.push_back(Clamp(i, source_extent));
      taps.weight.push_back(static_cast<float>(w));
      sum += w;
    }
    // Guarantees at least one tap per output. The column pass of GreyPictures depends on it, as it
    // reads the first tap without checking that there is one.
    if (taps.source.size() == begin) {  // the centre on a source pixel
      taps.source.push_back(Clamp(static_cast<int32_t>(std::lround(centre)), source_extent));
      taps.weight.push_back(1.0f);
      sum = 1;
    }
    // Dividing by the sum keeps a constant picture constant, whatever the centre's position
    // between the source pixels.
    for (size_t t = begin; t < taps.weight.size(); ++t)
      taps.weight[t] = static_cast<float>(taps.weight[t] / sum);
    taps.start.push_back(static_cast<int32_t>(taps.source.size()));
  }
  return taps;
}

}  // namespace

// Both outputs must have the same size, as only out[0] is consulted. When resizing, each scratch
// plane needs room for out's width by src_height rows; at equal size scratch is not touched.
void GreyPictures(const uint8_t *const rgb[2], int32_t src_width, int32_t src_height,
                  const Plane out[2], const Plane scratch[2]) {
  if (src_width == out[0].width && src_height == out[0].height) {
    ForPlaneRows(src_height, src_width, [&](int32_t first, int32_t end) {
      for (int i = 0; i < 2; ++i) RunLanes(GreyRows{rgb[i], src_width, &out[i], first, end});
    });
    return;
  }
  // Rows first (each source row into out's width, grey on the way), then
  // columns.
  const int32_t width = out[0].width, height = out[0].height;
  // The taps depend only on the sizes, so they are computed once and then shared, read-only, by
  // the workers and both pictures.
  const Taps across = MakeTaps(src_width, width), down = MakeTaps(src_height, height);
  const float third = 1.0f / 3.0f;
  ForPlaneRows(src_height, src_width, [&](int32_t first, int32_t end) {
    for (int i = 0; i < 2; ++i)
      for (int32_t y = first; y < end; ++y) {
        const uint8_t *in = rgb[i] + static_cast<int64_t>(y) * src_width * 3;
        float *row = scratch[i].Row(y);
        for (int32_t j = 0; j < width; ++j) {
          float sum = 0;
          for (int32_t t = across.start[j]; t < across.start[j + 1]; ++t) {
            const uint8_t *pixel = in + 3 * static_cast<int64_t>(across.source[t]);
            sum += across.weight[t] * static_cast<float>(pixel[0] + pixel[1] + pixel[2]);
          }
          row[j] = sum * third;
        }
      }
  });
  // An output row gathers scratch rows that other chunks may have written, so this cannot be
  // merged into the loop above.
  ForPlaneRows(height, width, [&](int32_t first, int32_t end) {
    for (int i = 0; i < 2; ++i)
      for (int32_t r = first; r < end; ++r) {
        float *row = out[i].Row(r);
        const int32_t t0 = down.start[r], t1 = down.start[r + 1];
        const float *from = scratch[i].Row(down.source[t0]);
        const float w0 = down.weight[t0];
        // The first tap assigns and the later ones add, so the output row needs no clearing
        // beforehand. Going tap by tap reads whole rows in memory order instead of jumping between
        // rows for every pixel.
        for (int32_t x = 0; x < width; ++x) row[x] = w0 * from[x];
        for (int32_t t = t0 + 1; t < t1; ++t) {
          from = scratch[i].Row(down.source[t]);
          const float w = down.weight[t];
          for (int32_t x = 0; x < width; ++x) row[x] += w * from[x];
        }
      }
  });
}

// ---- the halving pyramid ----

namespace {

// (1, 3, 3, 1) / 8 down the columns: row y of `out` from rows 2y - 1 to
// 2y + 2 of `in` (clamped).
struct HalveDown {
  const float *r0, *r1, *r2, *r3;
  float *out;
  template <typename V>
  ZK_LANES_INLINE void At(int32_t x) const {
    // The filter is symmetric, so rows with equal weight are added first and two multiplications
    // suffice.
    const V outer = V::Load(r0 + x) + V::Load(r3 + x), inner = V::Load(r1 + x) + V::Load(r2 + x);
    MulAdd(V::Set(0.125f), outer, V::Set(0.375f) * inner).Store(out + x);
  }
};

// The same along a row: out[x] from in[2x - 1] to in[2x + 2], for x from 1
// while in[2x + 3] exists.
struct HalveAcross {
  const float *in;
  float *out;
  template <typename V>
  ZK_LANES_INLINE void At(int32_t j) const {
    // Column 0 would need in[-1], so lane work starts at x = 1 and j counts from there.
    const int32_t x = j + 1;
    V before, e, o, after, unused;
    // LoadPairs separates even and odd positions. Loading from 2x - 2 leaves in[2x - 1], in[2x +
    // 1] and so on in `before`; the load from 2x + 2 gives `after` from its even half. This is why
    // in[2x + 3] must exist although it has no weight.
    V::LoadPairs(in + 2 * x - 2, &unused, &before);
    V::LoadPairs(in + 2 * x, &e, &o);
    V::LoadPairs(in + 2 * x + 2, &after, &unused);
    MulAdd(V::Set(0.125f), before + after, V::Set(0.375f) * (e + o)).Store(out + x);
  }
};

// Scalar form of the same filter for columns whose taps leave the row. At x = 0 the missing in[-1]
// becomes in[0], so the weights are 0.5, 0.375 and 0.125 on in[0], in[1] and in[2].
float HalveAt(const float *in, int32_t width, int32_t x) {
  const float outer = in[Clamp(2 * x - 1, width)] + in[Clamp(2 * x + 2, width)];
  const float inner = in[Clamp(2 * x, width)] + in[Clamp(2 * x + 1, width)];
  return 0.125f * outer + 0.375f * inner;
}

// Each output row is filtered down into its own scratch row at full input width, then across into
// `out`. The second step needs no other scratch row, so both fit in one pass.
struct HalveRows {
  const Plane *in, *scratch, *out;
  int32_t first, end;
  template <typename V>
  ZK_LANES_INLINE void Run() const {
    const int32_t h = in->height, w = in->width;
    for (int32_t y = first; y < end; ++y) {
      float *row = scratch->Row(y);
      EachLane<V>(HalveDown{in->Row(Clamp(2 * y - 1, h)), in->Row(Clamp(2 * y, h)),
                            in->Row(Clamp(2 * y + 1, h)), in->Row(Clamp(2 * y + 2, h)), row},
                  w);
      float *o = out->Row(y);
      // Interior columns read 2x - 2 to 2x + 3 inside the row.
      const int32_t interior = std::max(0, std::min(out->width - 1, (w - 4) / 2));
      // With 16 input and 8 output columns, interior is 6: lanes make columns 1 to 6, the last one
      // reading in[10] to in[15], and HalveAt makes 0 and 7. For inputs under 6 wide interior is 0
      // and HalveAt does the whole row.
      EachLane<V>(HalveAcross{row, o}, interior);
      o[0] = HalveAt(row, w, 0);
      for (int32_t x = interior + 1; x < out->width; ++x) o[x] = HalveAt(row, w, x);
    }
  }
};

}  // namespace

// One scratch plane serves both pictures because a chunk finishes the first before starting the
// second and touches only scratch rows with its own output row numbers. Scratch must be as wide as
// the input and as high as the output.
void HalvePlanes(const Plane in[2], const Plane out[2], const Plane &scratch) {
  ForPlaneRows(out[0].height, in[0].width, [&](int32_t first, int32_t end) {
    for (int i = 0; i < 2; ++i) RunLanes(HalveRows{&in[i], &scratch, &out[i], first, end});
  });
}

namespace {

struct SoftenDown {
  const float *above, *row, *below;
  float *out;
  template <typename V>
  ZK_LANES_INLINE void At(int32_t x) const {
    MulAdd(V::Set(0.25f), V::Load(above + x) + V::Load(below + x), V::Set(0.5f) * V::Load(row + x))
        .Store(out + x);
  }
};

struct SoftenAcross {
  const float *row;
  float *out;
  template <typename V>
  ZK_LANES_INLINE void At(int32_t j) const {
    const int32_t x = j + 1;
    MulAdd(V::Set(0.25f), V::Load(row + x - 1) + V::Load(row + x + 1),
           V::Set(0.5f) * V::Load(row + x))
        .Store(out + x);
  }
};

// One struct serves both sweeps of the (1, 2, 1) / 4 filter: with `across` false it filters `in`
// down the columns into scratch, with `across` true it filters scratch along the rows into `out`.
struct SoftenRows {
  const Plane *in, *scratch, *out;
  bool across;
  int32_t first, end;
  template <typename V>
  ZK_LANES_INLINE void Run() const {
    const int32_t w = in->width, h = in->height;
    for (int32_t y = first; y < end; ++y) {
      if (!across) {
        EachLane<V>(SoftenDown{in->Row(Clamp(y - 1, h)), in->Row(y), in->Row(Clamp(y + 1, h)),
                               scratch->Row(y)},
                    w);
        continue;
      }
      const float *row = scratch->Row(y);
      float *o = out->Row(y);
      if (w > 2) EachLane<V>(SoftenAcross{row, o}, w - 2);
      // The end columns use their own value for the missing neighbour. At w = 1 both entries are
      // column 0 and the pixel comes out unchanged.
      for (int32_t x : {0, w - 1})
        o[x] = 0.25f * (row[Clamp(x - 1, w)] + row[Clamp(x + 1, w)]) + 0.5f * row[x];
    }
  }
};

}  // namespace

// The down sweep ends before the first write to `out`, and the across sweep takes no pixels from
// `in`. A merged loop would lose this: written in place, row y would be overwritten while row y +
// 1 still needed it.
void SoftenPlanes(const Plane in[2], const Plane out[2], const Plane scratch[2]) {
  for (bool across : {false, true})
    ForPlaneRows(in[0].height, in[0].width, [&](int32_t first, int32_t end) {
      for (int i = 0; i < 2; ++i)
        RunLanes(SoftenRows{&in[i], &scratch[i], &out[i], across, first, end});
    });
}

// ---- derivatives ----

namespace {

// One row of the horizontal derivative: interior in lanes, the two columns
// at each end with clamping.
struct DerivativeX {
  const float *in;
  float *out;
  template <typename V>
  ZK_LANES_INLINE void At(int32_t j) const {
    // Output column j + 2 reads in[j] to in[j + 4], so a count of width - 4 stays inside the row.
    const float *p = in + j + 2;
    const V d1 = V::Load(p + 1) - V::Load(p - 1), d2 = V::Load(p + 2) - V::Load(p - 2);
    MulAdd(V::Set(kTap2), d2, V::Set(kTap1) * d1).Store(out + j + 2);
  }
};

struct DerivativeY {
  const float *m2, *m1, *p1, *p2;
  float *out;
  template <typename V>
  ZK_LANES_INLINE void At(int32_t x) const {
    const V d1 = V::Load(p1 + x) - V::Load(m1 + x), d2 = V::Load(p2 + x) - V::Load(m2 + x);
    MulAdd(V::Set(kTap2), d2, V::Set(kTap1) * d1).Store(out + x);
  }
};

template <typename V>
ZK_LANES_INLINE void RowDerivativeX(const float *in, float *out, int32_t width) {
  if (width > 4) EachLane<V>(DerivativeX{in, out}, width - 4);
  // Visits just the columns the lanes left out by jumping from 1 to width - 2. At width 10 the
  // lanes fill 2 to 7 and this loop does 0, 1, 8 and 9; at width 4 or less it steps through the
  // whole row.
  for (int32_t x = 0; x < width; x = (x == 1 && width > 4) ? width - 2 : x + 1) {
    const float d1 = in[Clamp(x + 1, width)] - in[Clamp(x - 1, width)];
    const float d2 = in[Clamp(x + 2, width)] - in[Clamp(x - 2, width)];
    out[x] = kTap2 * d2 + kTap1 * d1;
  }
}

template <typename V>
ZK_LANES_INLINE void RowDerivativeY(const Plane &in, int32_t y, float *out) {
  const int32_t h = in.height;
  EachLane<V>(DerivativeY{in.Row(Clamp(y - 2, h)), in.Row(Clamp(y - 1, h)), in.Row(Clamp(y + 1, h)),
                          in.Row(Clamp(y + 2, h)), out},
              in.width);
}

// A plane with null data marks a derivative that is not wanted, so callers pay only for those they
// supply.
struct FirstDerivatives {
  const Plane *in;
  const Derivatives *out;
  int32_t first, end;
  template <typename V>
  ZK_LANES_INLINE void Run() const {
    for (int32_t y = first; y < end; ++y) {
      if (out->dx.data != nullptr) RowDerivativeX<V>(in->Row(y), out->dx.Row(y), in->width);
      if (out->dy.data != nullptr) RowDerivativeY<V>(*in, y, out->dy.Row(y));
    }
  }
};

// dxx and dxy are derived from dx, and dyy from dy, so a requested second derivative needs its
// first-derivative plane present and already filled.
struct SecondDerivatives {
  const Derivatives *d;
  int32_t first, end;
  template <typename V>
  ZK_LANES_INLINE void Run() const {
    for (int32_t y = first; y < end; ++y) {
      if (d->dxx.data != nullptr) RowDerivativeX<V>(d->dx.Row(y), d->dxx.Row(y), d->dx.width);
      if (d->dxy.data != nullptr) RowDerivativeY<V>(d->dx, y, d->dxy.Row(y));
      if (d->dyy.data != nullptr) RowDerivativeY<V>(d->dy, y, d->dyy.Row(y));
    }
  }
};

struct FirstDerivativeRow {
  const Plane *in;
  const Derivatives *out;
  int32_t y;
  template <typename V>
  ZK_LANES_INLINE void Run() const {
    if (out->dx.data != nullptr) RowDerivativeX<V>(in->Row(y), out->dx.Row(y), in->width);
    if (out->dy.data != nullptr) RowDerivativeY<V>(*in, y, out->dy.Row(y));
  }
};

struct SecondDerivativeRow {
  const Derivatives *d;
  int32_t y;
  template <typename V>
  ZK_LANES_INLINE void Run() const {
    if (d->dxx.data != nullptr) RowDerivativeX<V>(d->dx.Row(y), d->dxx.Row(y), d->dx.width);
    if (d->dxy.data != nullptr) RowDerivativeY<V>(d->dx, y, d->dxy.Row(y));
    if (d->dyy.data != nullptr) RowDerivativeY<V>(d->dy, y, d->dyy.Row(y));
  }
};

}  // namespace

// Reads rows y - 2 to y + 2 of `in`, clamped to the plane, when dy is wanted; dx needs row y
// alone.
void DifferentiateRow(const Plane &in, const Derivatives &out, int32_t y) {
  RunLanes(FirstDerivativeRow{&in, &out, y});
}

// The vertical derivatives read rows y - 2 to y + 2 of dx and dy, clamped, so DifferentiateRow
// must have done those rows first. A caller interleaving the two has to keep this one at least two
// rows behind, until the last row is in.
void DifferentiateAgainRow(const Derivatives &d, int32_t y) {
  RunLanes(SecondDerivativeRow{&d, y});
}

void Differentiate(const Plane &in, const Derivatives &out) {
  ForPlaneRows(in.height, in.width, [&](int32_t first, int32_t end) {
    RunLanes(FirstDerivatives{&in, &out, first, end});
  });
  if (out.dxx.data == nullptr && out.dxy.data == nullptr && out.dyy.data == nullptr) return;
  // A separate pass, because dxy and dyy at a chunk's edge read first derivatives up to two rows
  // inside the neighbouring chunk.
  ForPlaneRows(in.height, in.width, [&](int32_t first, int32_t end) {
    RunLanes(SecondDerivatives{&out, first, end});
  });
}

// ---- the warp ----

namespace {

// Bilinear samples of `plane` at (x, y) clamped to it; `inside` says where
// (x, y) was in it before clamping.
// (Vectors pass by reference and come back through a pointer: a function
// compiled for any unit must not take or return them by value.)
template <typename V>
ZK_LANES_INLINE void SampleClamped(const Plane &plane, const V &x, const V &y,
                                   typename V::Mask *inside, V *out) {
  const V zero = V::Zero(), last_x = V::Set(static_cast<float>(plane.width - 1)),
          last_y = V::Set(static_cast<float>(plane.height - 1));
  const V cx = Min(Max(x, zero), last_x), cy = Min(Max(y, zero), last_y);
  if (inside != nullptr) {
    // Equal to its clamped self exactly when inside (false for NaN).
    *inside = Abs(cx - x) + Abs(cy - y) < V::Set(1e-30f);
  }
  const V x0 = Floor(cx), y0 = Floor(cy);
  const V fx = cx - x0, fy = cy - y0;
  const V one = V::Set(1.0f);
  // On the last column or row the second sample would lie outside the plane. Clamping makes both
  // samples the same pixel, and the fraction there is 0 anyway.
  const V x1 = Min(x0 + one, last_x), y1 = Min(y0 + one, last_y);
  const V a = V::Gather(plane.data, plane.stride, x0, y0);
  const V b = V::Gather(plane.data, plane.stride, x1, y0);
  const V c = V::Gather(plane.data, plane.stride, x0, y1);
  const V d = V::Gather(plane.data, plane.stride, x1, y1);
  const V top = MulAdd(fx, b - a, a), bottom = MulAdd(fx, d - c, c);
  *out = MulAdd(fy, bottom - top, top);
}

// Backward warp: output pixel x fetches `moving` at (x + u, y + v). Where that falls outside, the
// reference pixel is taken, so a later difference between the warped and reference images is zero
// there.
struct WarpRow {
  const Plane *moving;
  const float *reference, *u, *v;
  float *out;
  float y;
  template <typename V>
  ZK_LANES_INLINE void At(int32_t x) const {
    // Iota adds the lane number, giving each lane its own column: with x = 8 and u = 1.5 in lane
    // 0, that lane samples column 9.5.
    const V px = V::Set(static_cast<float>(x)) + V::Iota() + V::Load(u + x);
    const V py = V::Set(y) + V::Load(v + x);
    typename V::Mask inside;
    V sample;
    SampleClamped(*moving, px, py, &inside, &sample);
    Select(inside, sample, V::Load(reference + x)).Store(out + x);
  }
};

struct WarpRows {
  const Plane *moving, *reference, *u, *v, *out;
  int32_t first, end;
  template <typename V>
  ZK_LANES_INLINE void Run() const {
    for (int32_t y = first; y < end; ++y)
      EachLane<V>(WarpRow{moving, reference->Row(y), u->Row(y), v->Row(y), out->Row(y),
                          static_cast<float>(y)},
                  out->width);
  }
};

}  // namespace

// The motion may point at any row of `moving`, so the whole of that plane must be ready even for
// one output row, and `out` must not share its memory.
void WarpRow(const Plane &moving, const Plane &reference, const Plane &u, const Plane &v,
             const Plane &out, int32_t y) {
  RunLanes(WarpRows{&moving, &reference, &u, &v, &out, y, y + 1});
}

void WarpPlane(const Plane &moving, const Plane &reference, const Plane &u, const Plane &v,
               const Plane &out) {
  ForPlaneRows(out.height, out.width, [&](int32_t first, int32_t end) {
    RunLanes(WarpRows{&moving, &reference, &u, &v, &out, first, end});
  });
}

// ---- the checkerboard ----

namespace {

// Row y of the checkerboard plane as the colour rows of its even and its
// odd pixels.
struct ColourRows {
  // The colour of a pixel is (x + y) & 1, so even columns have colour 0 on even rows and colour 1
  // on odd rows. Within its colour row, pixel x is stored at index x / 2.
  float *even, *odd;
  ColourRows(const CheckerPlane &plane, int32_t y)
      : even(plane.Row(y & 1, y)), odd(plane.Row(1 - (y & 1), y)) {}
};

struct SplitRow {
  const float *in;
  float *even, *odd;
  template <typename V>
  ZK_LANES_INLINE void At(int32_t k) const {
    V e, o;
    V::LoadPairs(in + 2 * k, &e, &o);
    e.Store(even + k);
    o.Store(odd + k);
  }
};

struct SplitRows {
  const Plane *in;
  const CheckerPlane *out;
  int32_t first, end;
  template <typename V>
  ZK_LANES_INLINE void Run() const {
    const int32_t w = in->width;
    for (int32_t y = first; y < end; ++y) {
      const ColourRows rows(*out, y);
      EachLane<V>(SplitRow{in->Row(y), rows.even, rows.odd}, w / 2);
      // An odd width leaves one unpaired pixel, which has an even column: at w = 5 the pairs fill
      // indices 0 and 1, and column 4 goes to even[2].
      if (w & 1) rows.even[w / 2] = in->Row(y)[w - 1];
    }
  }
};

// Interleaves an increment back into the full plane and, if asked, adds it to a second
// checkerboard as well. The sums are updated in place, so each k must be handled exactly once.
struct AddRow {
  const float *even, *odd;
  float *plane, *copy_even, *copy_odd;
  template <typename V>
  ZK_LANES_INLINE void At(int32_t k) const {
    V p, q;
    V::LoadPairs(plane + 2 * k, &p, &q);
    const V e = V::Load(even + k), o = V::Load(odd + k);
    V::StorePairs(plane + 2 * k, p + e, q + o);
    if (copy_even != nullptr) {
      (V::Load(copy_even + k) + e).Store(copy_even + k);
      (V::Load(copy_odd + k) + o).Store(copy_odd + k);
    }
  }
};

struct AddRows {
  const CheckerPlane *increment;
  const Plane *plane;
  const CheckerPlane *copy;
  int32_t first, end;
  template <typename V>
  ZK_LANES_INLINE void Run() const {
    const int32_t w = plane->width;
    for (int32_t y = first; y < end; ++y) {
      const ColourRows in(*increment, y);
      float *copy_even = nullptr, *copy_odd = nullptr;
      // Null pointers tell AddRow that no copy is kept; copy_even and copy_odd are set together,
      // so testing one is enough.
      if (copy != nullptr) {
        const ColourRows rows(*copy, y);
        copy_even = rows.even;
        copy_odd = rows.odd;
      }
      float *row = plane->Row(y);
      EachLane<V>(AddRow{in.even, in.odd, row, copy_even, copy_odd}, w / 2);
      if (w & 1) {
        row[w - 1] += in.even[w / 2];
        if (copy_even != nullptr) copy_even[w / 2] += in.even[w / 2];
      }
    }
  }
};

}  // namespace

void SplitRow(const Plane &in, const CheckerPlane &out, int32_t y) {
  RunLanes(SplitRows{&in, &out, y, y + 1});
}

void AddCheckerRow(const CheckerPlane &increment, const Plane &plane, const CheckerPlane *copy,
                   int32_t y) {
  RunLanes(AddRows{&increment, &plane, copy, y, y + 1});
}

void SplitPlane(const Plane &in, const CheckerPlane &out) {
  ForPlaneRows(in.height, in.width, [&](int32_t first, int32_t end) {
    RunLanes(SplitRows{&in, &out, first, end});
  });
}

void AddChecker(const CheckerPlane &increment, const Plane &plane, const CheckerPlane *copy) {
  ForPlaneRows(plane.height, plane.width, [&](int32_t first, int32_t end) {
    RunLanes(AddRows{&increment, &plane, copy, first, end});
  });
}

void FillChecker(const CheckerPlane &plane, float value) {
  ForPlaneRows(plane.height, plane.width, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y)
      for (int32_t c = 0; c < 2; ++c) std::fill_n(plane.Row(c, y), plane.Count(c, y), value);
  });
}

// ---- the flow between levels and out ----

namespace {

// Row y of a field doubled: the coarse rows blended at y's place, then each
// coarse pixel X giving the fine pixels 2X (0.25 of X - 1, 0.75 of X) and
// 2X + 1 (0.75 of X, 0.25 of X + 1), the values doubled; positions off the
// coarse field take its edge.
struct DoubleAcross {
  const float *a, *b;  // the coarse rows, b weighing t
  float t;
  float *out;  // fine pixel x at out[x - offset]
  int32_t first, offset;
  template <typename V>
  ZK_LANES_INLINE void At(int32_t j) const {
    const int32_t x = first + j;
    const V tv = V::Set(t);
    const V left = MulAdd(tv, V::Load(b + x - 1) - V::Load(a + x - 1), V::Load(a + x - 1));
    const V centre = MulAdd(tv, V::Load(b + x) - V::Load(a + x), V::Load(a + x));
    const V right = MulAdd(tv, V::Load(b + x + 1) - V::Load(a + x + 1), V::Load(a + x + 1));
    // The usual 0.75 and 0.25 are multiplied by 2 here, since a motion spans twice as many pixels
    // at the finer size. With left 4 and centre 8, the result is 0.5 * 4 + 1.5 * 8 = 14, twice the
    // interpolated 7.
    const V near = V::Set(1.5f) * centre, far = V::Set(0.5f);
    V::StorePairs(out + 2 * x - offset, MulAdd(far, left, near), MulAdd(far, right, near));
  }
};

// Fine pixels [x0, x1) of a doubled row (x0 even) into out[0, x1 - x0), from
// coarse rows a and b (b weighing t) of wc pixels; the fine row has wf.
template <typename V>
ZK_LANES_INLINE void DoubleSegment(const float *a, const float *b, float t, int32_t wc, int32_t wf,
                                   int32_t x0, int32_t x1, float *out) {
  // Coarse pixels 1 to wc - 2 (fine 2 to 2wc - 3) in lanes, where they fall
  // in the segment.
  const int32_t interior = std::max(0, std::min(wc - 2, (wf - 2) / 2));
  // Limits the lane range to coarse pixels whose two fine pixels both lie in the segment. For wc =
  // 8, wf = 16 and the whole row, lo is 1 and hi is 6, covering fine pixels 2 to 13 and leaving 0,
  // 1, 14 and 15 to `at`.
  const int32_t lo = std::max(1, x0 / 2), hi = std::min(interior, x1 / 2 - 1);
  if (hi >= lo) EachLane<V>(DoubleAcross{a, b, t, out, lo, x0}, hi - lo + 1);
  auto at = [&](int32_t x) {
    // Pixel centres are aligned, which gives the same weights as the lanes: x = 2 maps to 0.75,
    // and x = 3 to 1.25. Clamping the position yields the edge value at both ends.
    float pos = (x + 0.5f) * 0.5f - 0.5f;
    pos = std::min(std::max(pos, 0.0f), static_cast<float>(wc - 1));
    const int32_t i0 = static_cast<int32_t>(pos), i1 = std::min(i0 + 1, wc - 1);
    const float s = pos - static_cast<float>(i0);
    const float r0 = a[i0] + t * (b[i0] - a[i0]), r1 = a[i1] + t * (b[i1] - a[i1]);
    out[x - x0] = 2.0f * (r0 + s * (r1 - r0));
  };
  // When no lanes ran, both bounds are x1, so the first loop does the whole segment and the second
  // does nothing.
  const int32_t covered_from = hi >= lo ? 2 * lo : x1, covered_to = hi >= lo ? 2 * hi + 2 : x1;
  for (int32_t x = x0; x < std::min(covered_from, x1); ++x) at(x);
  for (int32_t x = std::max(covered_to, x0); x < x1; ++x) at(x);
}

// The coarse rows and weight of fine row y.
struct DoubleRowsAt {
  // The vertical counterpart of the same placement: y = 4 lies at 1.75, so rows 1 and 2 with t =
  // 0.75; y = 5 lies at 2.25, so rows 2 and 3 with t = 0.25. At the top and bottom both indices
  // clamp to the same row.
  int32_t m0, m1;
  float t;
  DoubleRowsAt(int32_t y, int32_t hc)
      : m0(Clamp(y & 1 ? y / 2 : y / 2 - 1, hc)),
        m1(Clamp(y & 1 ? y / 2 + 1 : y / 2, hc)),
        t(y & 1 ? 0.25f : 0.75f) {}
};

struct DoubleRows {
  const Plane *coarse, *fine;
  int32_t first, end;
  template <typename V>
  ZK_LANES_INLINE void Run() const {
    for (int32_t y = first; y < end; ++y) {
      const DoubleRowsAt rows(y, coarse->height);
      DoubleSegment<V>(coarse->Row(rows.m0), coarse->Row(rows.m1), rows.t, coarse->width,
                       fine->width, 0, fine->width, fine->Row(y));
    }
  }
};

// Columns [first, end) of the column-major buffer of u, v (of width x
// height), or of u, v doubled to that size: blocks of kLanes columns by
// kLanes rows turned round in the vector unit.
constexpr int32_t kColumnChunk = 64;

struct TransposeColumns {
  const Plane *u, *v;
  bool doubled;
  int32_t width, height;
  float *out;
  int32_t first, end;  // at most kColumnChunk columns, first a multiple of 8

  template <typename V>
  ZK_LANES_INLINE void Run() const {
    constexpr int32_t n = V::kLanes;
    // A column holds height (u, v) pairs one after another. With height 10, pixel (3, 4) has u at
    // 3 * 20 + 2 * 4 = 68 and v at 69.
    const int64_t column = 2 * static_cast<int64_t>(height);
    const int32_t columns = end - first;
    // Holds n image rows of this chunk only, which is why a chunk may not exceed kColumnChunk
    // columns. The doubled rows are also made here, so no full-size doubled plane is needed.
    alignas(64) float bu[n][kColumnChunk], bv[n][kColumnChunk];
    for (int32_t y = 0; y < height; y += n) {
      const int32_t rows = std::min(n, height - y);
      for (int32_t r = 0; r < rows; ++r) {
        if (doubled) {
          const DoubleRowsAt at(y + r, u->height);
          DoubleSegment<V>(u->Row(at.m0), u->Row(at.m1), at.t, u->width, width, first, end, bu[r]);
          DoubleSegment<V>(v->Row(at.m0), v->Row(at.m1), at.t, v->width, width, first, end, bv[r]);
        } else {
          std::copy_n(u->Row(y + r) + first, columns, bu[r]);
          std::copy_n(v->Row(y + r) + first, columns, bv[r]);
        }
      }
      int32_t c = 0;
      if (rows == n) {
        for (; c + n <= columns; c += n) {
          V tu[n], tv[n];
          for (int32_t r = 0; r < n; ++r) {
            tu[r] = V::Load(bu[r] + c);
            tv[r] = V::Load(bv[r] + c);
          }
          // Afterwards tu[k] holds column c + k over rows y to y + n - 1, which is a contiguous
          // run in the output once interleaved with tv[k].
          V::Transpose(tu);
          V::Transpose(tv);
          for (int32_t k = 0; k < n; ++k)
            V::StorePairs(out + (first + c + k) * column + 2 * y, tu[k], tv[k]);
        }
      }
      // Takes the columns left after the last full block. When fewer than n rows remain, c is
      // still 0 and the whole strip goes through here.
      for (; c < columns; ++c)
        for (int32_t r = 0; r < rows; ++r) {
          out[(first + c) * column + 2 * (y + r)] = bu[r][c];
          out[(first + c) * column + 2 * (y + r) + 1] = bv[r][c];
        }
    }
  }
};

}  // namespace

void DoubleFlow(const Plane &u, const Plane &v, const Plane &fine_u, const Plane &fine_v) {
  ForPlaneRows(fine_u.height, fine_u.width, [&](int32_t first, int32_t end) {
    RunLanes(DoubleRows{&u, &fine_u, first, end});
    RunLanes(DoubleRows{&v, &fine_v, first, end});
  });
}

namespace {

template <typename Kernel>
void WriteColumns(int32_t width, const Kernel &kernel) {
  // Chunks of whole blocks; each writes its own columns of the buffer.
  zk::ParallelFor(width, kColumnChunk, [&](int64_t begin, int64_t end) {
    // Each chunk works on its own copy, so workers do not share first and end; the zeros given by
    // the callers are replaced here.
    Kernel chunk = kernel;
    chunk.first = static_cast<int32_t>(begin);
    chunk.end = static_cast<int32_t>(end);
    RunLanes(chunk);
  });
}

}  // namespace

void WriteColumnMajor(const Plane &u, const Plane &v, float *out) {
  WriteColumns(u.width, TransposeColumns{&u, &v, false, u.width, u.height, out, 0, 0});
}

// width and height are the size written, and u and v the coarse field. The size may be odd, as
// coarse indices are clamped at the far edges.
void WriteDoubledColumnMajor(const Plane &u, const Plane &v, int32_t width, int32_t height,
                             float *out) {
  WriteColumns(width, TransposeColumns{&u, &v, true, width, height, out, 0, 0});
}

// Shrinks a column-major field by averaging factor x factor blocks, then divides by factor to
// express the motion in the smaller plane's pixels. With factor 2 and u values 4, 6, 8 and NaN,
// the mean is 18 / 4 = 4.5 and the result 2.25. factor must be at least 1.
void ReadColumnMajor(const float *buffer, int32_t width, int32_t height, int32_t factor,
                     const Plane &u, const Plane &v) {
  const float inverse = 1.0f / static_cast<float>(factor);
  ForPlaneRows(u.height, u.width, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y)
      for (int32_t x = 0; x < u.width; ++x) {
        float su = 0, sv = 0;
        int32_t count = 0;
        for (int32_t bx = x * factor; bx < std::min(width, (x + 1) * factor); ++bx)
          for (int32_t by = y * factor; by < std::min(height, (y + 1) * factor); ++by) {
            const float *pair = buffer + 2 * (static_cast<int64_t>(bx) * height + by);
            // A non-finite component counts as zero motion but stays in the count, so it pulls the
            // mean towards zero instead of spoiling it. u and v are tested separately.
            su += std::isfinite(pair[0]) ? pair[0] : 0.0f;
            sv += std::isfinite(pair[1]) ? pair[1] : 0.0f;
            ++count;
          }
        // Blocks cut by the buffer's edge average only the pixels they have, and a block entirely
        // outside gives zero.
        u.Row(y)[x] = count > 0 ? su / static_cast<float>(count) * inverse : 0.0f;
        v.Row(y)[x] = count > 0 ? sv / static_cast<float>(count) * inverse : 0.0f;
      }
  });
}

bool HasEightLanes() {
#if defined(ZK_FLOW_X86)
  // Both features are required, and the answer is worked out once, on the first call; the language
  // makes that initialisation safe across threads.
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return available;
#else
  return false;
#endif
}

}  // namespace zk::optical_flow
