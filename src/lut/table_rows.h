// Applying a colour table to one row of pixels, in place: packed 8-bit or
// 32-bit float red, green, blue with or without a fourth (alpha) channel,
// which is never touched. Two versions of each: the plain loop, which
// computes every step of table_sampling.h per pixel and channel, and the
// optimised one (lookups prepared for 8-bit input; the 3-D interpolation in
// vector registers, one pixel a 128-bit register or, for 8-bit rows on
// processors with AVX2, two pixels a 256-bit one), which gives the same bytes
// and floats.
#pragma once

#include <cstdint>

#include "lut/colour_table.h"

namespace zk::lut {

enum Interpolation : int32_t {
  kTrilinear = 0,
  kTetrahedral = 1,
};

// `channels` is 3 or 4. 8-bit results are rounded to nearest and clamped to
// 0..255; float results are the table's values as interpolated. Inputs are
// clamped to each table's domain. 1-D tables interpolate linearly whatever
// `interpolation` says.
void ApplyRowPlain(const ColourTable &table, uint8_t *row, int32_t width, int32_t channels,
                   Interpolation interpolation);
void ApplyRowPlain(const ColourTable &table, float *row, int32_t width, int32_t channels,
                   Interpolation interpolation);

void ApplyRow(const ColourTable &table, uint8_t *row, int32_t width, int32_t channels,
              Interpolation interpolation);
void ApplyRow(const ColourTable &table, float *row, int32_t width, int32_t channels,
              Interpolation interpolation);

// The 8-bit 3-D rows take two pixels at a time in 256-bit registers where
// the processor has AVX2, one pixel in 128-bit registers otherwise. Tests
// turn the wide kernel off to check the narrow one too. Returns whether the
// wide kernel is used from now on.
bool AllowWideVectors(bool allow);

}  // namespace zk::lut
