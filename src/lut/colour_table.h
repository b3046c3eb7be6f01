// A colour table ready to apply: a 1-D table, a 3-D table, or a 1-D shaper
// followed by a 3-D table, with each table's input domain per channel, and
// what applying it to 8-bit pictures can look up instead of computing.
// Immutable once made, so any number of threads may apply it at once.
#pragma once

#include <cstdint>
#include <vector>

#include "lut/table_sampling.h"

namespace zk::lut {

enum TableKind : int32_t {
  kTable1D = 1,        // one 1-D table
  kTable3D = 3,        // one 3-D table
  kTableShaper3D = 4,  // a 1-D shaper, then a 3-D table
};

// A table's input domain: channel c's inputs from low[c] to high[c] map onto
// the table's entries (low < high).
struct Domain {
  float low[3] = {0.0f, 0.0f, 0.0f};
  float high[3] = {1.0f, 1.0f, 1.0f};
};

// What a loaded .cube file holds, in file order.
struct TableContents {
  TableKind kind = kTable3D;
  int32_t size_1d = 0;  // entries of the 1-D table (0 without one)
  int32_t size_3d = 0;  // entries per axis of the 3-D table (0 without one)
  Domain domain_1d, domain_3d;
  // Red, green, blue per entry: the size_1d entries of the 1-D table, then
  // the size_3d^3 entries of the 3-D table, red varying fastest.
  std::vector<float> values;
};

class ColourTable {
 public:
  // Prepares `contents` (whose sizes and value count must agree). May throw
  // std::bad_alloc.
  explicit ColourTable(const TableContents &contents);

  TableKind kind() const { return kind_; }
  int32_t size_1d() const { return size_1d_; }
  int32_t size_3d() const { return size_3d_; }
  bool has_1d() const { return size_1d_ > 0; }
  bool has_3d() const { return size_3d_ > 0; }

  // The 1-D table: red, green, blue per entry; its axes per channel.
  const float *entries_1d() const { return entries_1d_.data(); }
  const Axis &axis_1d(int c) const { return axis_1d_[c]; }

  // The 3-D table: four floats per entry (red, green, blue, 0), red varying
  // fastest; its axes per channel and the corner offsets of a cell.
  const float *grid() const { return grid_.data(); }
  const Axis &axis_3d(int c) const { return axis_3d_[c]; }
  const CellCorners &corners() const { return corners_; }

  // For 8-bit input. A 1-D table: each channel's result byte for each input
  // byte. A 3-D table (after the shaper, if any): for each channel and input
  // byte, that channel's share of the cell's first entry (cell index times
  // the channel's corner offset) and the fraction within the cell.
  const uint8_t *byte_map(int c) const { return byte_map_[c]; }
  const int32_t *byte_cell(int c) const { return byte_cell_[c]; }
  const float *byte_fraction(int c) const { return byte_fraction_[c]; }

  // The value that the 3-D table is entered with on channel c for input `v`:
  // `v` itself, or the shaper's result for it.
  float ShapedInput(int c, float v) const {
    return has_1d() ? Sample1D(entries_1d(), axis_1d_[c], c, v) : v;
  }

  // The 3-D table's cell holding the input colour `in` (entered through the
  // shaper, if any): returns the index of its first grid entry and writes the
  // fraction within the cell along each axis. `stride` is {corners().r,
  // corners().g, corners().b}, which a loop over pixels keeps at hand.
  int32_t LocateCell(const int32_t stride[3], const float in[3], float fraction[3]) const {
    int32_t cell_index = 0;
    for (int c = 0; c < 3; ++c) {
      int32_t cell;
      Locate(axis_3d_[c], ShapedInput(c, in[c]), &cell, &fraction[c]);
      cell_index += cell * stride[c];
    }
    return cell_index;
  }

 private:
  TableKind kind_;
  int32_t size_1d_, size_3d_;
  std::vector<float> entries_1d_;
  Axis axis_1d_[3], axis_3d_[3];
  std::vector<float> grid_;
  CellCorners corners_{0, 0, 0};
  uint8_t byte_map_[3][256] = {};
  int32_t byte_cell_[3][256] = {};
  float byte_fraction_[3][256] = {};
};

}  // namespace zk::lut
