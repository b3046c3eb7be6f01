/*
 * Computes the smoothness part of the level system in two forms that must agree to the last bit.
 * The plain form goes through whole images held in SmoothnessWork, while the fast form works out
 * each pixel from its neighbours in row-parallel loops. In both, the weights come first, and phi
 * then serves as the weight of the Laplacian step, which rewrites the bx and by already filled by
 * the data terms. Floating-point sums depend on order, so reordering terms in one form means
 * reordering them in the other.
 */
#include "optical_flow/flow_smoothness.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "optical_flow/flow_filters.h"
#include "optical_flow/flow_rows.h"
#include "optical_flow/flow_solver.h"

namespace zk::optical_flow {

namespace {
using Image = OFImage<double>;
}  // namespace

void SmoothnessWeightsPlain(const Image &uu, const Image &vv, double epsilonSquared, Image &phi,
                            SmoothnessWork &work) {
  ForwardDifferenceX(uu, work.ux);
  ForwardDifferenceY(uu, work.uy);
  ForwardDifferenceX(vv, work.vx);
  ForwardDifferenceY(vv, work.vy);
  const double *ux = work.ux.data, *uy = work.uy.data, *vx = work.vx.data, *vy = work.vy.data;
  for (int64_t p = 0; p < static_cast<int64_t>(uu.width) * uu.height; ++p) {
    // A positive epsilonSquared keeps the root above zero where the flow is flat. With differences
    // 3, 4, 0, 0 and a negligible epsilon, the sum is 25 and phi is 0.1.
    double sum = ux[p] * ux[p] + uy[p] * uy[p] + vx[p] * vx[p] + vy[p] * vy[p] + epsilonSquared;
    phi.data[p] = 0.5 / std::sqrt(sum);
  }
}

void SubtractWeightedLaplacianPlain(const Image &u, const Image &v, const Image &weight,
                                    double alpha, Image &bx, Image &by, SmoothnessWork &work) {
  // Laplacian sizes its outputs but only checks its temporaries, and returns zeros on a mismatch,
  // so they are shaped here.
  for (Image *one : {&work.temporaryU, &work.temporaryV}) EnsureShape(*one, u.width, u.height, 1);
  OpticalFlow::Laplacian(work.lu, u, work.lv, v, weight, work.temporaryU, work.temporaryV);
  for (int64_t p = 0; p < static_cast<int64_t>(u.width) * u.height; ++p) {
    // The old value is negated in place, so this runs once per fill of bx and by: bx = 2, alpha =
    // 0.5 and lu = 3 give -3.5.
    bx.data[p] = -bx.data[p] - alpha * work.lu.data[p];
    by.data[p] = -by.data[p] - alpha * work.lv.data[p];
  }
}

void SmoothnessWeights(const Image &uu, const Image &vv, double epsilonSquared, Image &phi) {
  const int32_t width = uu.width, height = uu.height;
  const double *u = uu.data, *v = vv.data;
  // A row writes only its own part of phi and only reads uu and vv, so rows can run in any order.
  ForRows(height, 3 * static_cast<int64_t>(width), [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const int64_t o = static_cast<int64_t>(y) * width + x;
        // Without the test, o + 1 in the last column would be the first pixel of the next row.
        const double ux = x + 1 < width ? u[o + 1] - u[o] : 0.0;
        const double vx = x + 1 < width ? v[o + 1] - v[o] : 0.0;
        const double uy = y + 1 < height ? u[o + width] - u[o] : 0.0;
        const double vy = y + 1 < height ? v[o + width] - v[o] : 0.0;
        double sum = ux * ux + uy * uy + vx * vx + vy * vy + epsilonSquared;
        phi.data[o] = 0.5 / std::sqrt(sum);
      }
    }
  });
}

void SubtractWeightedLaplacian(const Image &u, const Image &v, const Image &weight, double alpha,
                               Image &bx, Image &by) {
  const int32_t width = u.width, height = u.height;
  const double *f = u.data, *g = v.data, *w = weight.data;
  ForRows(height, 5 * static_cast<int64_t>(width), [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const int64_t o = static_cast<int64_t>(y) * width + x;
        double lu = 0, lv = 0;
        // For a single row f = 1, 4, 6 with weights 2, 1, 1, the middle pixel gets -(2 * 1) + 3 *
        // 2 = 4.
        if (x < width - 1) {
          lu -= (f[o + 1] - f[o]) * w[o];
          lv -= (g[o + 1] - g[o]) * w[o];
        }
        // The incoming flux takes the left neighbour's weight, so it equals what that neighbour
        // subtracted.
        if (x > 0) {
          lu += (f[o] - f[o - 1]) * w[o - 1];
          lv += (g[o] - g[o - 1]) * w[o - 1];
        }
        if (y < height - 1) {
          lu -= (f[o + width] - f[o]) * w[o];
          lv -= (g[o + width] - g[o]) * w[o];
        }
        if (y > 0) {
          lu += (f[o] - f[o - width]) * w[o - width];
          lv += (g[o] - g[o - width]) * w[o - width];
        }
        bx.data[o] = -bx.data[o] - alpha * lu;
        by.data[o] = -by.data[o] - alpha * lv;
      }
    }
  });
}

void OpticalFlow::Laplacian(Image &outU, const Image &u, Image &outV, const Image &v,
                            const Image &weight, Image &temporaryU, Image &temporaryV) {
  Image *outputs[2] = {&outU, &outV};
  const Image *components[2] = {&u, &v};
  // Clearing comes before the shape check, so a mismatch leaves zeros; an output must therefore
  // not be one of the inputs.
  for (int n = 0; n < 2; ++n) {
    Image &out = *outputs[n];
    const Image &f = *components[n];
    CloneShape(out, f);
    out.FillZero();
  }
  if (!weight.SameShape(u) || !temporaryU.SameShape(u) || !temporaryV.SameShape(u) ||
      !v.SameShape(u)) {
    std::fputs("Error in image dimension matching OpticalFlow::Laplacian()!\n", stdout);
    return;
  }
  const int32_t width = u.width, height = u.height;
  const double *w = weight.data;
  double *tu = temporaryU.data, *tv = temporaryV.data;
  double *lu = outU.data, *lv = outV.data;
  // Horizontal, then vertical: the flux t(o) = (f(o + step) - f(o)) w(o) of
  // every pixel that has a neighbour `step` on, leaving that pixel and
  // entering the neighbour.
  for (const bool horizontal : {true, false}) {
    const int64_t step = horizontal ? 1 : width;
    auto hasNext = [&](int32_t x, int32_t y) {
      return horizontal ? x < width - 1 : y < height - 1;
    };
    auto hasPrevious = [&](int32_t x, int32_t y) { return horizontal ? x > 0 : y > 0; };
    temporaryU.FillZero();
    temporaryV.FillZero();
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const int64_t o = static_cast<int64_t>(y) * width + x;
        if (!hasNext(x, y)) continue;
        tu[o] = (u.data[o + step] - u.data[o]) * w[o];
        tv[o] = (v.data[o + step] - v.data[o]) * w[o];
      }
    }
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const int64_t o = static_cast<int64_t>(y) * width + x;
        if (hasNext(x, y)) {
          lu[o] -= tu[o];
          lv[o] -= tv[o];
        }
        // The pixel one step back has a next neighbour, so its flux was stored by the loop above.
        if (hasPrevious(x, y)) {
          lu[o] += tu[o - step];
          lv[o] += tv[o - step];
        }
      }
    }
  }
}

}  // namespace zk::optical_flow
