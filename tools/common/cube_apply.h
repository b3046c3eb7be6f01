// The work of `zk lut`, also run by the demo: a .cube file parsed by the
// library (zk_parse_cube's float array) and applied to packed RGB pictures.
#pragma once

#include <cstdint>
#include <string>

#include "common/handles.h"

namespace zktool {

enum class CubeKind { kOneD, kThreeD, kIncomplete };

// What the count tells about a table of `size`: 3 x size floats is a 1-D
// table, 3 x size^3 a 3-D one, anything else was cut short.
CubeKind ClassifyCube(int32_t count, int32_t size);

// One line: "3-D table, size 33, 35937 entries, complete" (or "cut short").
std::string DescribeCube(int32_t count, int32_t size);

// Maps every pixel of packed RGB24 `pixels` through the table, domain 0..1:
// trilinear for a 3-D table (red varying fastest), linear per channel for a
// 1-D table. Returns false (pixels untouched) for an incomplete table.
bool ApplyCube(const float *table, int32_t count, int32_t size, uint8_t *pixels, int width,
               int height);

struct CubeFile {
  CubeTable table;  // null when the file could not be read
  int32_t count = 0, size = 0;
};

// zk_parse_cube, which prints its report on standard output.
CubeFile ParseCube(const std::string &path);

enum class CubeApplyStatus { kOk, kCannotRead, kCutShort, kCannotWrite };

// The first picture of `in`, read as RGB, mapped through the table (see
// ApplyCube) and written as PNG to `out`; its size in *width x *height.
CubeApplyStatus ApplyCubeToFile(const CubeFile &cube, const std::string &in, const std::string &out,
                                int *width, int *height);

}  // namespace zktool
