#include "optical_flow/variational_refinement.h"

#include <algorithm>

#include "optical_flow/float_lanes.h"

namespace zk::optical_flow {

namespace {

// A small value added to the diagonal so that a pixel with no data and no
// neighbour (a one-pixel level) keeps its increment finite.
constexpr float kDiagonalFloor = 1e-3f;

// The nine data quantities of a pixel: the brightness term (a0, b0, c0) and
// the two gradient terms (ax, bx, cx), (ay, by, cy), each the coefficients of
// du, dv and the constant of a residual divided by the norm of its gradient.
enum Quantity { kA0, kB0, kC0, kAx, kBx, kCx, kAy, kBy, kCy, kQuantities };

// The natural planes a linearisation reads.
enum Input {
  kI0,
  kWarped,
  kD0x,
  kD0y,
  kD0xx,
  kD0xy,
  kD0yy,
  kD1x,
  kD1y,
  kD1xx,
  kD1xy,
  kD1yy,
  kU,
  kV,
  kInputs
};

// The linear system of the increment, and the increment.
struct System {
  CheckerPlane du, dv;
  CheckerPlane wr, wd;  // smoothness weight of the link to the right and lower neighbour
  CheckerPlane a12, ia11, ia22, b1, b2;
};

// ---- the data quantities ----

// The inputs a linearisation reads: all of them with the gradient term,
// those up to kD1y and u, v without it.
inline bool Used(int input, bool gradient) {
  return gradient || (input != kD0xx && input != kD0xy && input != kD0yy && input != kD1xx &&
                      input != kD1xy && input != kD1yy);
}

template <typename V>
ZK_LANES_INLINE void StoreQuantities(const V *in, const V &x, float y, const Plane &shape,
                                     float zeta2, bool gradient, float *const *rows, int32_t j) {
  const V half = V::Set(0.5f), z = V::Set(zeta2);
  const V ix = half * (in[kD0x] + in[kD1x]), iy = half * (in[kD0y] + in[kD1y]);
  const V iz = in[kWarped] - in[kI0];
  // No data where the warp leaves the picture.
  const V px = x + in[kU], py = V::Set(y) + in[kV];
  const V zero = V::Zero();
  const V cx = Min(Max(px, zero), V::Set(static_cast<float>(shape.width - 1)));
  const V cy = Min(Max(py, zero), V::Set(static_cast<float>(shape.height - 1)));
  const V one = V::Set(1.0f);
  const V inside = Select(Abs(cx - px) + Abs(cy - py) < V::Set(1e-30f), one, zero);
  const V nb = inside * ReciprocalSqrt(MulAdd(ix, ix, MulAdd(iy, iy, z)));
  (ix * nb).Store(rows[kA0] + j);
  (iy * nb).Store(rows[kB0] + j);
  (iz * nb).Store(rows[kC0] + j);
  if (!gradient) return;
  const V ixx = half * (in[kD0xx] + in[kD1xx]), ixy = half * (in[kD0xy] + in[kD1xy]);
  const V iyy = half * (in[kD0yy] + in[kD1yy]);
  const V ixz = in[kD1x] - in[kD0x], iyz = in[kD1y] - in[kD0y];
  const V nx = inside * ReciprocalSqrt(MulAdd(ixx, ixx, MulAdd(ixy, ixy, z)));
  const V ny = inside * ReciprocalSqrt(MulAdd(ixy, ixy, MulAdd(iyy, iyy, z)));
  (ixx * nx).Store(rows[kAx] + j);
  (ixy * nx).Store(rows[kBx] + j);
  (ixz * nx).Store(rows[kCx] + j);
  (ixy * ny).Store(rows[kAy] + j);
  (iyy * ny).Store(rows[kBy] + j);
  (iyz * ny).Store(rows[kCy] + j);
}

struct QuantityRow {
  const float *const *in;  // kInputs natural rows
  float *const *even;      // kQuantities colour rows of the even pixels
  float *const *odd;
  const Plane *shape;
  float y, zeta2;
  bool gradient;
  template <typename V>
  ZK_LANES_INLINE void At(int32_t k) const {
    V e[kInputs], o[kInputs];
    for (int i = 0; i < kInputs; ++i)
      if (Used(i, gradient)) V::LoadPairs(in[i] + 2 * k, &e[i], &o[i]);
    const V x = V::Set(static_cast<float>(2 * k)) + V::Set(2.0f) * V::Iota();
    StoreQuantities(e, x, y, *shape, zeta2, gradient, even, k);
    StoreQuantities(o, x + V::Set(1.0f), y, *shape, zeta2, gradient, odd, k);
  }
};

// The data quantities of rows [first, end), with the field split into the
// checkerboard planes `u`, `v` and the increment cleared.
struct QuantityRows {
  const Plane *in;  // kInputs planes
  const CheckerPlane *out;
  const CheckerPlane *u, *v;
  const System *system;
  float zeta2;
  bool gradient;
  int32_t first, end;
  template <typename V>
  ZK_LANES_INLINE void Run() const {
    const Plane &shape = in[0];
    const int32_t w = shape.width;
    for (int32_t y = first; y < end; ++y) {
      const float *rows[kInputs];
      for (int i = 0; i < kInputs; ++i) rows[i] = in[i].Row(y);
      float *even[kQuantities], *odd[kQuantities];
      for (int q = 0; q < kQuantities; ++q) {
        even[q] = out[q].Row(y & 1, y);
        odd[q] = out[q].Row(1 - (y & 1), y);
      }
      EachLane<V>(QuantityRow{rows, even, odd, &shape, static_cast<float>(y), zeta2, gradient},
                  w / 2);
      if (w & 1) {
        Lane1 last[kInputs];
        for (int i = 0; i < kInputs; ++i)
          if (Used(i, gradient)) last[i] = Lane1::Load(rows[i] + w - 1);
        StoreQuantities(last, Lane1::Set(static_cast<float>(w - 1)), static_cast<float>(y), shape,
                        zeta2, gradient, even, w / 2);
      }
      SplitRow(in[kU], *u, y);
      SplitRow(in[kV], *v, y);
      for (int32_t c = 0; c < 2; ++c) {
        std::fill_n(system->du.Row(c, y), system->du.Count(c, y), 0.0f);
        std::fill_n(system->dv.Row(c, y), system->dv.Count(c, y), 0.0f);
      }
    }
  }
};

// Row y of the field plus its increment, in the natural layout.
struct AddRows {
  const CheckerPlane *du, *dv;
  const Plane *u, *v;
  int32_t first, end;
  template <typename V>
  ZK_LANES_INLINE void Run() const {
    for (int32_t y = first; y < end; ++y) {
      AddCheckerRow(*du, *u, nullptr, y);
      AddCheckerRow(*dv, *v, nullptr, y);
    }
  }
};

// ---- the smoothness weights ----

// Colour row y of colour c and what it links to: in the other colour, the
// same row's pixels to the left (index j - 1 + s) and right (j + s) and the
// rows above and below (index j).
struct Links {
  int32_t s;
  Links(int32_t c, int32_t y) : s((y + c) & 1) {}
};

template <bool kDown>
struct SmoothnessRow {
  const float *u, *v, *du, *dv;      // own
  const float *ur, *vr, *dur, *dvr;  // the other colour, same row, shifted to the right neighbour
  const float *ub, *vb, *dub, *dvb;  // the other colour, the row below
  float *wr, *wd;
  float alpha, epsilon2;
  bool right;  // whether the pixels have a right neighbour
  template <typename V>
  ZK_LANES_INLINE void At(int32_t j) const {
    const V fu = V::Load(u + j) + V::Load(du + j), fv = V::Load(v + j) + V::Load(dv + j);
    V sum = V::Set(epsilon2);
    if (right) {
      const V gu = V::Load(ur + j) + V::Load(dur + j) - fu;
      const V gv = V::Load(vr + j) + V::Load(dvr + j) - fv;
      sum = MulAdd(gu, gu, MulAdd(gv, gv, sum));
    }
    if (kDown) {
      const V gu = V::Load(ub + j) + V::Load(dub + j) - fu;
      const V gv = V::Load(vb + j) + V::Load(dvb + j) - fv;
      sum = MulAdd(gu, gu, MulAdd(gv, gv, sum));
    }
    const V weight = V::Set(alpha) * ReciprocalSqrt(sum);
    (right ? weight : V::Zero()).Store(wr + j);
    (kDown ? weight : V::Zero()).Store(wd + j);
  }
};

struct SmoothnessRows {
  const CheckerPlane *u, *v;
  const System *system;
  float alpha, epsilon2;
  int32_t first, end;
  template <typename V>
  ZK_LANES_INLINE void Run() const {
    const int32_t w = u->width, h = u->height;
    for (int32_t y = first; y < end; ++y)
      for (int32_t c = 0; c < 2; ++c) {
        const Links links(c, y);
        const int32_t o = 1 - c, count = u->Count(c, y);
        const int32_t with_right = (w - links.s) / 2;  // pixels x < w - 1
        SmoothnessRow<true> row{
            u->Row(c, y),
            v->Row(c, y),
            system->du.Row(c, y),
            system->dv.Row(c, y),
            u->Row(o, y) + links.s,
            v->Row(o, y) + links.s,
            system->du.Row(o, y) + links.s,
            system->dv.Row(o, y) + links.s,
            u->Row(o, y + 1),
            v->Row(o, y + 1),
            system->du.Row(o, y + 1),
            system->dv.Row(o, y + 1),
            system->wr.Row(c, y),
            system->wd.Row(c, y),
            alpha,
            epsilon2,
            true,
        };
        if (y + 1 < h) {
          EachLane<V>(row, with_right);
          row.right = false;
          for (int32_t j = with_right; j < count; ++j) row.template At<Lane1>(j);
        } else {
          SmoothnessRow<false> last{row.u,   row.v,   row.du, row.dv,   row.ur,  row.vr,
                                    row.dur, row.dvr, row.ub, row.vb,   row.dub, row.dvb,
                                    row.wr,  row.wd,  alpha,  epsilon2, true};
          EachLane<V>(last, with_right);
          last.right = false;
          for (int32_t j = with_right; j < count; ++j) last.template At<Lane1>(j);
        }
      }
  }
};

// ---- the system of a weight update ----

// The four neighbours of colour row (c, y) in a checkerboard plane of the
// other colour, as rows indexed by the pixel's own index j.
struct Neighbours {
  const float *left, *right, *up, *down;
  Neighbours(const CheckerPlane &plane, int32_t c, int32_t y) {
    const Links links(c, y);
    const float *same = plane.Row(1 - c, y);
    left = same + links.s - 1;
    right = same + links.s;
    up = plane.Row(1 - c, y - 1);
    down = plane.Row(1 - c, y + 1);
  }
};

// The links of colour row (c, y) and the terms of its system.
struct RowSystem {
  const float *wl, *wr, *wu, *wd;  // wl, wu: the left and upper neighbours' links
  float *a12, *ia11, *ia22, *b1, *b2;
  RowSystem(const System &s, int32_t c, int32_t y)
      : wl(Neighbours(s.wr, c, y).left),
        wr(s.wr.Row(c, y)),
        wu(Neighbours(s.wd, c, y).up),
        wd(s.wd.Row(c, y)),
        a12(s.a12.Row(c, y)),
        ia11(s.ia11.Row(c, y)),
        ia22(s.ia22.Row(c, y)),
        b1(s.b1.Row(c, y)),
        b2(s.b2.Row(c, y)) {}
};

struct SystemRow : RowSystem {
  const float *q[kQuantities];
  const float *du, *dv, *u, *v;
  Neighbours nu, nv;
  float gamma, delta, epsilon2;
  bool gradient;
  template <typename V>
  ZK_LANES_INLINE void At(int32_t j) const {
    const V du0 = V::Load(du + j), dv0 = V::Load(dv + j);
    const V e2 = V::Set(epsilon2);
    const V a0 = V::Load(q[kA0] + j), b0 = V::Load(q[kB0] + j), c0 = V::Load(q[kC0] + j);
    const V r = MulAdd(a0, du0, MulAdd(b0, dv0, c0));
    const V wb = V::Set(delta) * ReciprocalSqrt(MulAdd(r, r, e2));
    V a11 = wb * (a0 * a0), m12 = wb * (a0 * b0), a22 = wb * (b0 * b0);
    V d1 = wb * (a0 * c0), d2 = wb * (b0 * c0);
    if (gradient) {
      const V ax = V::Load(q[kAx] + j), bx = V::Load(q[kBx] + j), cx = V::Load(q[kCx] + j);
      const V ay = V::Load(q[kAy] + j), by = V::Load(q[kBy] + j), cy = V::Load(q[kCy] + j);
      const V rx = MulAdd(ax, du0, MulAdd(bx, dv0, cx));
      const V ry = MulAdd(ay, du0, MulAdd(by, dv0, cy));
      const V wg = V::Set(gamma) * ReciprocalSqrt(MulAdd(rx, rx, MulAdd(ry, ry, e2)));
      a11 = MulAdd(wg, MulAdd(ax, ax, ay * ay), a11);
      m12 = MulAdd(wg, MulAdd(ax, bx, ay * by), m12);
      a22 = MulAdd(wg, MulAdd(bx, bx, by * by), a22);
      d1 = MulAdd(wg, MulAdd(ax, cx, ay * cy), d1);
      d2 = MulAdd(wg, MulAdd(bx, cx, by * cy), d2);
    }
    const V l = V::Load(wl + j), rt = V::Load(wr + j), up = V::Load(wu + j), dn = V::Load(wd + j);
    const V diagonal = (l + rt) + (up + dn) + V::Set(kDiagonalFloor);
    const V u0 = V::Load(u + j), v0 = V::Load(v + j);
    const V lu =
        MulAdd(l, V::Load(nu.left + j) - u0,
               MulAdd(rt, V::Load(nu.right + j) - u0,
                      MulAdd(up, V::Load(nu.up + j) - u0, dn * (V::Load(nu.down + j) - u0))));
    const V lv =
        MulAdd(l, V::Load(nv.left + j) - v0,
               MulAdd(rt, V::Load(nv.right + j) - v0,
                      MulAdd(up, V::Load(nv.up + j) - v0, dn * (V::Load(nv.down + j) - v0))));
    m12.Store(a12 + j);
    Reciprocal(a11 + diagonal).Store(ia11 + j);
    Reciprocal(a22 + diagonal).Store(ia22 + j);
    (lu - d1).Store(b1 + j);
    (lv - d2).Store(b2 + j);
  }
};

struct SystemRows {
  const CheckerPlane *q;  // kQuantities
  const CheckerPlane *u, *v;
  const System *system;
  float gamma, delta, epsilon2;
  bool gradient;
  int32_t first, end;
  template <typename V>
  ZK_LANES_INLINE void Run() const {
    const System &s = *system;
    for (int32_t y = first; y < end; ++y)
      for (int32_t c = 0; c < 2; ++c) {
        SystemRow row{RowSystem(s, c, y),
                      {},
                      s.du.Row(c, y),
                      s.dv.Row(c, y),
                      u->Row(c, y),
                      v->Row(c, y),
                      Neighbours(*u, c, y),
                      Neighbours(*v, c, y),
                      gamma,
                      delta,
                      epsilon2,
                      gradient};
        for (int i = 0; i < (gradient ? kQuantities : kAx); ++i) row.q[i] = q[i].Row(c, y);
        EachLane<V>(row, u->Count(c, y));
      }
  }
};

// ---- the relaxation ----

struct SorRow : RowSystem {
  float *du, *dv;
  Neighbours ndu, ndv;
  float omega;
  template <typename V>
  ZK_LANES_INLINE void At(int32_t j) const {
    const V l = V::Load(wl + j), rt = V::Load(wr + j), up = V::Load(wu + j), dn = V::Load(wd + j);
    const V su = MulAdd(l, V::Load(ndu.left + j),
                        MulAdd(rt, V::Load(ndu.right + j),
                               MulAdd(up, V::Load(ndu.up + j), dn * V::Load(ndu.down + j))));
    const V sv = MulAdd(l, V::Load(ndv.left + j),
                        MulAdd(rt, V::Load(ndv.right + j),
                               MulAdd(up, V::Load(ndv.up + j), dn * V::Load(ndv.down + j))));
    const V w = V::Set(omega), m = V::Load(a12 + j);
    const V u0 = V::Load(du + j), v0 = V::Load(dv + j);
    const V u1 = MulAdd(w, NegMulAdd(m, v0, V::Load(b1 + j) + su) * V::Load(ia11 + j) - u0, u0);
    u1.Store(du + j);
    const V v1 = MulAdd(w, NegMulAdd(m, u1, V::Load(b2 + j) + sv) * V::Load(ia22 + j) - v0, v0);
    v1.Store(dv + j);
  }
};

struct SorRows {
  const System *system;
  int32_t colour;
  float omega;
  int32_t first, end;
  template <typename V>
  ZK_LANES_INLINE void Run() const {
    const System &s = *system;
    const int32_t c = colour;
    for (int32_t y = first; y < end; ++y) {
      const SorRow row{RowSystem(s, c, y),     s.du.Row(c, y),         s.dv.Row(c, y),
                       Neighbours(s.du, c, y), Neighbours(s.dv, c, y), omega};
      EachLane<V>(row, s.du.Count(c, y));
    }
  }
};

}  // namespace

RefinementWork::RefinementWork(FlowArena &arena, int32_t width, int32_t height)
    : width_(width), height_(height) {
  for (float *&plane : natural_) plane = arena.Take(PlaneFloats(width, height));
  for (float *&plane : checker_) plane = arena.Take(CheckerFloats(width, height));
}

void RefinementWork::Refine(const Plane &i0, const Plane &i1, const Plane &u, const Plane &v,
                            const RefinementSettings &settings) {
  const int32_t w = i0.width, h = i0.height;
  if (w > width_ || h > height_ || settings.warps < 1 || settings.fixed_points < 1) return;
  int n = 0;
  auto natural = [&] { return ViewPlane(natural_[n++], w, h); };
  const Derivatives d0{natural(), natural(), natural(), natural(), natural()};
  const Derivatives d1{natural(), natural(), natural(), natural(), natural()};
  const Plane warped = natural();
  // Only the planes read at the neighbours' places need their spares set.
  int k = 0;
  auto linked = [&] { return ViewChecker(checker_[k++], w, h); };
  auto own = [&] { return ViewChecker(checker_[k++], w, h, false); };
  CheckerPlane quantities[kQuantities];
  for (CheckerPlane &q : quantities) q = own();
  const CheckerPlane us = linked(), vs = linked();
  System system;
  for (CheckerPlane *plane : {&system.du, &system.dv, &system.wr, &system.wd}) *plane = linked();
  for (CheckerPlane *plane : {&system.a12, &system.ia11, &system.ia22, &system.b1, &system.b2})
    *plane = own();

  const float epsilon2 = settings.epsilon * settings.epsilon;
  const float smooth2 = settings.smooth_epsilon * settings.smooth_epsilon;
  const float zeta2 = settings.zeta * settings.zeta;
  // Without the gradient term neither image's second derivatives are needed.
  const bool gradient = settings.gamma > 0;
  const Plane inputs[kInputs] = {i0,    warped, d0.dx,  d0.dy,  d0.dxx, d0.dxy, d0.dyy,
                                 d1.dx, d1.dy,  d1.dxx, d1.dxy, d1.dyy, u,      v};
  // Per linearisation: the warp, both images' derivatives, the data
  // quantities (the field split and the increment cleared on the way), then
  // per weight update the smoothness weights, the system and the half
  // sweeps, and last the increment added to the field; each a pass over the
  // rows.
  auto pass = [&](auto &&row) {
    ForPlaneRows(h, w, [&](int32_t first, int32_t end) {
      for (int32_t y = first; y < end; ++y) row(y);
    });
  };
  for (int32_t warp = 0; warp < settings.warps; ++warp) {
    pass([&](int32_t y) { WarpRow(i1, i0, u, v, warped, y); });
    pass([&](int32_t y) {
      DifferentiateRow(i0, d0, y);
      DifferentiateRow(warped, d1, y);
    });
    if (gradient)
      pass([&](int32_t y) {
        DifferentiateAgainRow(d0, y);
        DifferentiateAgainRow(d1, y);
      });
    pass([&](int32_t y) {
      RunLanes(QuantityRows{inputs, quantities, &us, &vs, &system, zeta2, gradient, y, y + 1});
    });
    for (int32_t fixed = 0; fixed < settings.fixed_points; ++fixed) {
      pass([&](int32_t y) {
        RunLanes(SmoothnessRows{&us, &vs, &system, settings.alpha, smooth2, y, y + 1});
      });
      pass([&](int32_t y) {
        RunLanes(SystemRows{quantities, &us, &vs, &system, settings.gamma, settings.delta, epsilon2,
                            gradient, y, y + 1});
      });
      for (int32_t sweep = 0; sweep < settings.sweeps; ++sweep)
        for (int32_t colour = 0; colour < 2; ++colour)
          pass([&](int32_t y) { RunLanes(SorRows{&system, colour, settings.omega, y, y + 1}); });
    }
    pass([&](int32_t y) { RunLanes(AddRows{&system.du, &system.dv, &u, &v, y, y + 1}); });
  }
}

}  // namespace zk::optical_flow
