// The damping of the trackers' Levenberg-Marquardt iterations, after
// Nielsen: an accepted step (gain ratio rho above 0) scales the damping by
// max(1/3, 1 - (2 rho - 1)^3) and resets its growth factor to e; a refused
// step multiplies the damping by the factor, which then grows by e.
#pragma once

#include <algorithm>

namespace zk::tracking {

// The growth factor's starting value and step.
constexpr double kDampingGrowth = 2.718281828459045;

inline void UpdateDamping(double rho, double *mu, double *nu) {
  if (rho > 0) {
    const double t = 2 * rho - 1;
    *mu *= std::max(1.0 / 3.0, 1 - t * t * t);
    *nu = kDampingGrowth;
  } else {
    *mu *= *nu;
    *nu *= kDampingGrowth;
  }
}

}  // namespace zk::tracking
