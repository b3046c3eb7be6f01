// One output value of the tracking family's convolutions, in the two forms
// that give the same sum: with the taps outside the line skipped, and with
// every tap inside and the half width fixed at compile time so that the
// loop unrolls. WithHalfWidth picks the fixed form for a kernel.
#pragma once

#include <cstdint>
#include <utility>

#include "frame/constant_dispatch.h"

namespace zk::tracking {

// Half widths 1 to this run on loops unrolled for them; others on the
// generic loops.
constexpr int kMaxUnrolledHalfWidth = 7;

// Returns body(IntConstant<h>{}) for a half width h with unrolled loops and
// body(IntConstant<0>{}) for any other: each operation writes its choice
// between the unrolled and the generic loops once.
template <typename Body>
inline decltype(auto) WithHalfWidth(int h, Body &&body) {
  return WithConstant<1, kMaxUnrolledHalfWidth, 0>(h, std::forward<Body>(body));
}

// Value `at` of a convolution along a line of `length` values `step` apart
// with the taps[0 .. 2h]: taps that fall outside [0, length) are skipped, the
// rest added in increasing k.
inline double ConvolveAt(const float *line, int64_t step, int32_t at, int32_t length,
                         const double *taps, int h) {
  double sum = 0;
  for (int k = -h; k <= h; ++k) {
    const int32_t i = at + k;
    if (i < 0 || i >= length) continue;
    sum += line[i * step] * taps[h - k];
  }
  return sum;
}

// Every tap inside: the same sum as ConvolveAt with a fixed count, so the
// compiler unrolls it.
template <int H>
inline double ConvolveInside(const float *centre, int64_t step, const double *taps) {
  double sum = 0;
  for (int k = -H; k <= H; ++k) sum += centre[k * step] * taps[H - k];
  return sum;
}

}  // namespace zk::tracking
