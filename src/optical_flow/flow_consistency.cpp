/*
 * Measures, per pixel, how far following the forward flow and then the backward flow lands from
 * the starting point; workers take separate ranges of columns.
 */
#include "optical_flow/flow_consistency.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/worker_pool.h"

namespace zk::optical_flow {

void ForwardBackwardErrors(const FlowView &forward, const FlowView &backward, double scaleX,
                           double scaleY, float *errors) {
  const int32_t width = forward.width, height = forward.height;
  const float kInfinite = std::numeric_limits<float>::infinity();
  // About 16k pixels per chunk.
  const int64_t grain = std::max<int64_t>(1, 16384 / height);
  zk::ParallelFor(width, grain, [&](int64_t begin, int64_t end) {
    for (int64_t x = begin; x < end; ++x) {
      // Pixels are stored column by column, two floats each, so (x, y) starts at 2 * (x * height +
      // y).
      const float *f = forward.uv + 2 * x * height;
      float *out = errors + x * height;
      for (int32_t y = 0; y < height; ++y) {
        const double u = f[2 * y], v = f[2 * y + 1];
        const double px = static_cast<double>(x) + u, py = static_cast<double>(y) + v;
        if (!backward.Contains(px, py)) {
          out[y] = kInfinite;
          continue;
        }
        double bu, bv;
        backward.Sample(px, py, &bu, &bv);
        // Flows that agree cancel: u = 3 and bu = -2.5 leave 0.5, or 1 with scaleX = 2.
        const double ex = (u + bu) * scaleX, ey = (v + bv) * scaleY;
        const double error = std::sqrt(ex * ex + ey * ey);
        // NaN also becomes infinity here, so no NaN reaches the output.
        out[y] = std::isfinite(error) ? static_cast<float>(error) : kInfinite;
      }
    }
  });
}

}  // namespace zk::optical_flow
