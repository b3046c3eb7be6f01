// The distortion's four-wide exponential curve against the formula with the
// C library's exp and expf, bit for bit (every float was checked once; these
// are the values where a slip would show).
#include "audio_effects/exponential_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

TEST(ExponentialCurve, HasTheLibrarysBits) {
  // Every float would take minutes; a sweep over all exponents and the
  // values around the ends of the exponentials' main ranges, with signs.
  std::vector<float> values;
  for (uint32_t u = 0; u < 0xFFFFFFFFu - 20011u; u += 20011u) {
    float x;
    std::memcpy(&x, &u, sizeof x);
    values.push_back(x);
  }
  // |t| = 88 / 0.686306 and the like, where expf and exp leave their main
  // paths, and tiny values where sqrt |t| falls below 2^-54.
  for (float centre : {128.2f, 88.0f, 128.0f, 1e-30f, 3e-33f, 5.6e5f, 0.0f}) {
    float x = centre;
    for (int step = 0; step < 2000; ++step) {
      values.push_back(x);
      values.push_back(-x);
      x = std::nextafter(x, 1e30f);
    }
  }
  values.push_back(std::numeric_limits<float>::infinity());
  values.push_back(std::numeric_limits<float>::quiet_NaN());
  std::vector<bool> ways = {false};
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) ways.push_back(true);
  for (bool fused : ways) {
    std::vector<float> curve(values.size());
    zk::audio_effects::ExponentialCurveWith(values.data(), curve.data(),
                                            static_cast<int32_t>(values.size()), fused);
    for (size_t i = 0; i < values.size(); ++i) {
      const float x = values[i];
      const double t = x * 0.686306;
      const double pull = (std::exp(-0.75 * std::sqrt(std::fabs(t))) + 1.0) * -t;
      const float library = (std::exp(static_cast<float>(t)) - std::exp(static_cast<float>(pull))) /
                            (std::exp(static_cast<float>(-t)) + std::exp(static_cast<float>(t)));
      ASSERT_EQ(std::memcmp(&library, &curve[i], sizeof library), 0) << x << " " << fused;
    }
  }
}

}  // namespace
