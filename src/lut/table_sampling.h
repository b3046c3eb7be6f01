// The arithmetic of applying a colour table to one value or one pixel, in
// single precision and in a fixed order of operations. The plain loops, the
// byte lookups prepared when a table is loaded and the vector kernels all
// follow exactly these steps, so every path gives the same floats.
#pragma once

#include <cmath>
#include <cstdint>

namespace zk::lut {

// One channel's axis of a table: inputs from `low` up map onto entries
// 0 .. entries - 1.
struct Axis {
  float low = 0.0f;
  float scale = 1.0f;     // (entries - 1) / (high - low)
  float top = 1.0f;       // entries - 1
  int32_t last_cell = 0;  // entries - 2, the last cell's first entry
};

inline Axis MakeAxis(float low, float high, int32_t entries) {
  Axis axis;
  axis.low = low;
  axis.top = static_cast<float>(entries - 1);
  axis.scale = axis.top / (high - low);
  axis.last_cell = entries - 2;
  return axis;
}

// The cell (first entry) and the fraction within it of value `v`. Values
// outside the domain are clamped to it; a NaN counts as the domain's low end.
// The clamps are written so that NaN fails each comparison, as the vector
// max/min instructions treat it.
inline void Locate(const Axis &axis, float v, int32_t *cell, float *fraction) {
  float p = (v - axis.low) * axis.scale;
  p = p > 0.0f ? p : 0.0f;
  p = p < axis.top ? p : axis.top;
  int32_t i = static_cast<int32_t>(p);  // p is within [0, top]: no overflow
  if (i > axis.last_cell) i = axis.last_cell;
  *cell = i;
  *fraction = p - static_cast<float>(i);
}

// a and b weighted 1 - t and t: the two products are independent, so the
// vector kernels' chains stay short; exact at both ends.
inline float Lerp(float a, float b, float t) { return a * (1.0f - t) + b * t; }

// A 1-D table's value for `v` on channel `c`: `entries` holds red, green,
// blue per entry.
inline float Sample1D(const float *entries, const Axis &axis, int c, float v) {
  int32_t i;
  float f;
  Locate(axis, v, &i, &f);
  return Lerp(entries[3 * i + c], entries[3 * (i + 1) + c], f);
}

// The offsets, in entries, of a 3-D cell's corners from its first corner:
// red varies fastest, then green, then blue.
struct CellCorners {
  int32_t r, g, b;  // 1, n, n * n
};

// Trilinear interpolation of channel `c` within the cell at `cell` (four
// floats per entry), fractions fr, fg, fb: along red, then green, then blue.
inline float Trilinear(const float *cell, const CellCorners &k, int c, float fr, float fg,
                       float fb) {
  auto at = [&](int32_t offset) { return cell[4 * offset + c]; };
  float x00 = Lerp(at(0), at(k.r), fr);
  float x10 = Lerp(at(k.g), at(k.r + k.g), fr);
  float x01 = Lerp(at(k.b), at(k.r + k.b), fr);
  float x11 = Lerp(at(k.g + k.b), at(k.r + k.g + k.b), fr);
  float y0 = Lerp(x00, x10, fg);
  float y1 = Lerp(x01, x11, fg);
  return Lerp(y0, y1, fb);
}

// The tetrahedron of a cell that holds fractions fr, fg, fb: the offsets of
// its two middle corners (the other two are the first and the last corner of
// the cell) and the four weights, first corner, middle corners, last corner.
struct Tetrahedron {
  int32_t a, b;
  float w0, w1, w2, w3;
};

inline Tetrahedron ChooseTetrahedron(const CellCorners &k, float fr, float fg, float fb) {
  Tetrahedron t;
  if (fr > fg) {
    if (fg > fb) {  // r > g > b
      t = {k.r, k.r + k.g, 1.0f - fr, fr - fg, fg - fb, fb};
    } else if (fr > fb) {  // r > b >= g
      t = {k.r, k.r + k.b, 1.0f - fr, fr - fb, fb - fg, fg};
    } else {  // b >= r > g
      t = {k.b, k.r + k.b, 1.0f - fb, fb - fr, fr - fg, fg};
    }
  } else {
    if (fb > fg) {  // b > g >= r
      t = {k.b, k.g + k.b, 1.0f - fb, fb - fg, fg - fr, fr};
    } else if (fb > fr) {  // g >= b > r
      t = {k.g, k.g + k.b, 1.0f - fg, fg - fb, fb - fr, fr};
    } else {  // g >= r >= b
      t = {k.g, k.r + k.g, 1.0f - fg, fg - fr, fr - fb, fb};
    }
  }
  return t;
}

// Tetrahedral interpolation of channel `c` within the cell at `cell`.
inline float Tetrahedral(const float *cell, const CellCorners &k, const Tetrahedron &t, int c) {
  const int32_t last = k.r + k.g + k.b;
  return (t.w0 * cell[c] + t.w1 * cell[4 * t.a + c]) +
         (t.w2 * cell[4 * t.b + c] + t.w3 * cell[4 * last + c]);
}

// A result as a byte: times 255, clamped to 0 .. 255, rounded to nearest
// (ties to even, as the vector conversion does). The upper clamp comes first
// and takes a NaN (which only a table of values near the float limit can
// produce) to 255; the vector kernels leave the lower clamp to the saturating
// packs, which give the same byte.
inline uint8_t ToByte(float v) {
  float x = v * 255.0f;
  x = x < 255.0f ? x : 255.0f;
  x = x > 0.0f ? x : 0.0f;
  return static_cast<uint8_t>(std::lrintf(x));
}

}  // namespace zk::lut
