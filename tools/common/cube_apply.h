// Applying a parsed .cube table (the float array zk_parse_cube returns) to
// packed RGB pictures, for the tool's lut command and demo step.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace zktool
