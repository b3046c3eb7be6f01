/*
 * Prepares a table for use: the 1-D entries are copied as they are, the 3-D entries are spread out
 * to four floats each, and then every possible input byte gets its result or its cell position
 * worked out in advance.
 */
#include "lut/colour_table.h"

namespace zk::lut {

ColourTable::ColourTable(const TableContents &contents)
    : kind_(contents.kind), size_1d_(contents.size_1d), size_3d_(contents.size_3d) {
  const float *values = contents.values.data();
  if (has_1d()) {
    entries_1d_.assign(values, values + 3 * static_cast<size_t>(size_1d_));
    // The 3-D entries follow the 1-D ones, so the pointer steps over them.
    values += 3 * static_cast<size_t>(size_1d_);
    for (int c = 0; c < 3; ++c)
      axis_1d_[c] = MakeAxis(contents.domain_1d.low[c], contents.domain_1d.high[c], size_1d_);
  }
  if (has_3d()) {
    const int32_t n = size_3d_;
    const size_t count = static_cast<size_t>(n) * n * n;
    grid_.assign(4 * count, 0.0f);
    for (size_t e = 0; e < count; ++e)
      for (int c = 0; c < 3; ++c) grid_[4 * e + c] = values[3 * e + c];
    corners_ = {1, n, n * n};
    for (int c = 0; c < 3; ++c)
      axis_3d_[c] = MakeAxis(contents.domain_3d.low[c], contents.domain_3d.high[c], n);
  }

  // An 8-bit input byte b stands for b / 255.
  const int32_t stride[3] = {corners_.r, corners_.g, corners_.b};
  for (int c = 0; c < 3; ++c)
    for (int b = 0; b < 256; ++b) {
      const float v = static_cast<float>(b) / 255.0f;
      // Without a 3-D table the byte map is the whole answer, and the cell and fraction arrays
      // stay zero.
      if (!has_3d()) {
        byte_map_[c][b] = ToByte(Sample1D(entries_1d(), axis_1d_[c], c, v));
        continue;
      }
      int32_t cell;
      float fraction;
      Locate(axis_3d_[c], ShapedInput(c, v), &cell, &fraction);
      byte_cell_[c][b] = cell * stride[c];
      byte_fraction_[c][b] = fraction;
    }
}

}  // namespace zk::lut
