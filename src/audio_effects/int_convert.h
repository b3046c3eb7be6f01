// Float-to-integer conversions for values that come from host parameter
// blocks. In range they give exactly the truncation or rounding the effects
// call for; NaN becomes 0 and values beyond the integer range saturate, so a
// nonsensical parameter never reaches an undefined conversion.
#pragma once

#include <cmath>
#include <cstdint>

namespace zk::audio_effects {

// trunc(v) toward zero as a signed 32-bit integer.
inline int32_t TruncToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// lrintf(v) (round to nearest, ties to even) as a signed 32-bit integer.
inline int32_t RoundToInt32(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(std::lrintf(v));
}

// lrint(v) of a double as a signed 32-bit integer.
inline int32_t RoundToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(std::lrint(v));
}

// llrint(v) as a signed 64-bit integer.
inline int64_t RoundToInt64(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2233720368547748e18) return INT64_MAX;
  if (v <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<int64_t>(std::llrint(v));
}

// floorf(v) as a signed 32-bit integer.
inline int32_t FloorToInt32(float v) { return TruncToInt32(std::floor(static_cast<double>(v))); }

}  // namespace zk::audio_effects
