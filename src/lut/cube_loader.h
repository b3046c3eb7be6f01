// Loading a .cube file into a colour table for applying: the parser's header
// and table rules, silent, and strict about the result: a table is made only
// from a complete, well-formed file.
//
// Beyond the parser's one-table form the loader reads a 1-D shaper before a
// 3-D table (both size keywords in one header; the 1-D entries come first in
// the table) and the input-range keywords LUT_1D_INPUT_RANGE / LUT_3D_INPUT_RANGE
// ("min max", the same for every channel) in place of DOMAIN_MIN / DOMAIN_MAX.
// DOMAIN lines give the domain of the file's first table (the shaper, when
// there is one); a file uses one of the two forms, not both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lut/colour_table.h"

namespace zk::lut {

struct CubeLoad {
  std::unique_ptr<ColourTable> table;  // null when the file was refused
  // Why it was refused, and the file line (from 1) the reason belongs to; 0
  // when it concerns no line (a file that cannot be opened).
  std::string reason;
  int32_t line = 0;
};

// Reads everything the file holds into `contents`, or fills `reason` and
// `line` and returns false.
bool ReadCubeContents(const char *path, TableContents *contents, std::string *reason,
                      int32_t *line);

// ReadCubeContents and the table made from it. May throw std::bad_alloc.
CubeLoad LoadCube(const char *path);

}  // namespace zk::lut
