#include "tracking/homography.h"

#include <cmath>

namespace zk::tracking {

bool UsableForBox(const Homography &h, double x0, double y0, double x1, double y1) {
  Homography n = h;
  if (!NormaliseHomography(&n)) return false;
  const double corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (const auto &p : corners) {
    const double x = p[0], y = p[1];
    const double w = n[6] * x + n[7] * y + n[8];
    if (!(w > 0)) return false;
    const double mx = (n[0] * x + n[1] * y + n[2]) / w;
    const double my = (n[3] * x + n[4] * y + n[5]) / w;
    // d(mx, my)/d(x, y) at the corner.
    const double a = (n[0] - mx * n[6]) / w, b = (n[1] - mx * n[7]) / w;
    const double c = (n[3] - my * n[6]) / w, d = (n[4] - my * n[7]) / w;
    const double det = a * d - b * c;
    if (!std::isfinite(mx) || !std::isfinite(my) || !(det > 0) || !std::isfinite(det)) return false;
  }
  return true;
}

}  // namespace zk::tracking
