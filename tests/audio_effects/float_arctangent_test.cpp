// The distortion's four-wide arctangent against the C library's atanf, bit
// for bit, one way and four at a time (every float was checked once; these
// are the values where a slip would show).
#include "audio_effects/float_arctangent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

TEST(FloatArctangent, HasTheLibrarysBits) {
  // Every float would take a while; these are the ends of each range of the
  // argument reduction, a sweep of the exponents and the special values.
  std::vector<float> values;
  for (uint32_t bits : {0x31000000u, 0x3ee00000u, 0x3f300000u, 0x3f980000u, 0x401c0000u,
                        0x4c000000u, 0x7f800000u}) {
    for (int32_t d = -300; d <= 300; ++d) {
      uint32_t u = bits + static_cast<uint32_t>(d);
      for (uint32_t sign : {0u, 0x80000000u}) {
        uint32_t v = u | sign;
        float x;
        std::memcpy(&x, &v, sizeof x);
        values.push_back(x);
      }
    }
  }
  for (uint32_t u = 0; u < 0xFFFFFFFFu - 40009u; u += 40009u) {
    float x;
    std::memcpy(&x, &u, sizeof x);
    values.push_back(x);
  }
  values.push_back(std::numeric_limits<float>::quiet_NaN());
  std::vector<bool> ways = {false};
  if (__builtin_cpu_supports("sse4.1")) ways.push_back(true);
  for (bool blend : ways) {
    std::vector<float> four(values.size());
    zk::audio_effects::ArctangentScaledWith(values.data(), 1.0f, 1.0f, four.data(),
                                            static_cast<int32_t>(values.size()), blend);
    for (size_t i = 0; i < values.size(); ++i) {
      const float library = std::atan(values[i]);
      const float one = zk::audio_effects::ArctangentF(values[i]);
      ASSERT_EQ(std::memcmp(&library, &one, sizeof one), 0) << values[i];
      ASSERT_EQ(std::memcmp(&library, &four[i], sizeof one), 0) << values[i] << " " << blend;
    }
  }
}

}  // namespace
