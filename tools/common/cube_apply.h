// The work of `zk lut`, also run by the demo: a .cube file read by the
// library's parser (its report) and loaded by the library's loader, and the
// loaded table applied by the library to a picture file or to every picture of
// a clip.
#pragma once

#include <cstdint>
#include <string>

#include "common/export_media.h"
#include "zk.hpp"

namespace zk::tool {

struct CubeFile {
  CubeTable table;  // null when the file could not be read
  int32_t count = 0, size = 0;
};

// zk_parse_cube, which prints its report on standard output.
CubeFile ParseCube(const std::string &path);

// What zk_cube_info reports.
struct CubeShape {
  int32_t kind = 0, size_1d = 0, size_3d = 0;  // kind: a ZK_CUBE_* value
};

// zk_load_cube and zk_cube_info: null (the library has logged why) when the
// file is not a complete, well-formed table.
LoadedCube LoadCube(const std::string &path, CubeShape *shape);

// One line: "3-D table, size 33, 35937 entries, complete", "1-D table, size
// 1024, 1024 entries, complete" or "1-D shaper of 1024 entries, then 3-D
// table, size 33, 35937 entries, complete".
std::string DescribeCube(const CubeShape &shape);

// The names of zk_apply_cube's interpolations (ZK_INTERPOLATION_*).
const char *InterpolationName(int32_t interpolation);

enum class CubeApplyStatus { kOk, kCannotRead, kNotApplied, kCannotWrite };

// The first picture of `in`, read as RGB, mapped through the table with
// zk_apply_cube and written as PNG to `out`; its size in *width x *height.
CubeApplyStatus ApplyCubeToFile(zk_loaded_cube *table, int32_t interpolation, const std::string &in,
                                const std::string &out, int *width, int *height);

// `options` with every picture mapped through the table (RGB) between
// decoding and encoding; see ExportMedia, whose exit status it
// returns.
int ApplyCubeToVideo(zk_loaded_cube *table, int32_t interpolation, ExportOptions options);

}  // namespace zk::tool
