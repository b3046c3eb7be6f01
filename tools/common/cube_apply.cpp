/*
 * Wraps the library's calls for .cube tables and runs a loaded table over pictures. LoadCube
 * yields the table that the two apply functions borrow as a raw pointer, so its owner must keep it
 * alive until they return. Pixels are packed RGB, three bytes each with no row padding, and are
 * mapped in place.
 */
#include "common/cube_apply.h"

#include <cstdio>
#include <utility>

#include "common/image_io.h"
#include "zk.h"

namespace zk::tool {

CubeFile ParseCube(const std::string &path) {
  CubeFile cube;
  cube.table.reset(zk_parse_cube(path.c_str(), &cube.count, &cube.size));
  return cube;
}

LoadedCube LoadCube(const std::string &path, CubeShape *shape) {
  LoadedCube table(zk_load_cube(path.c_str()));
  // A table whose shape cannot be read is released, so a non-null result means that *shape was
  // filled in.
  if (table && zk_cube_info(table.get(), &shape->kind, &shape->size_1d, &shape->size_3d) != 1)
    table.reset();
  return table;
}

std::string DescribeCube(const CubeShape &shape) {
  char text[160];
  // Widened before cubing: 33 gives 35937, but from size 1291 the cube no longer fits 32 bits.
  const long long n = shape.size_3d;
  switch (shape.kind) {
    case ZK_CUBE_1D:
      std::snprintf(text, sizeof text, "1-D table, size %d, %d entries, complete", shape.size_1d,
                    shape.size_1d);
      break;
    case ZK_CUBE_3D:
      std::snprintf(text, sizeof text, "3-D table, size %d, %lld entries, complete", shape.size_3d,
                    n * n * n);
      break;
    default:
      std::snprintf(text, sizeof text,
                    "1-D shaper of %d entries, then 3-D table, size %d, %lld entries, complete",
                    shape.size_1d, shape.size_3d, n * n * n);
      break;
  }
  return text;
}

const char *InterpolationName(int32_t interpolation) {
  return interpolation == ZK_INTERPOLATION_TETRAHEDRAL ? "tetrahedral" : "trilinear";
}

CubeApplyStatus ApplyCubeToFile(zk_loaded_cube *table, int32_t interpolation, const std::string &in,
                                const std::string &out, int *width, int *height) {
  Image image;
  // A failed read leaves *width and *height untouched; later failures still report the size.
  if (!ReadImage(in, PixelLayout::kRgb24, &image)) return CubeApplyStatus::kCannotRead;
  *width = image.width;
  *height = image.height;
  if (zk_apply_cube(table, image.pixels.data(), image.width, image.height, image.width * 3,
                    ZK_PIXEL_RGB, interpolation) != 1)
    return CubeApplyStatus::kNotApplied;
  if (!WriteImage(out, image.pixels.data(), image.width, image.height, PixelLayout::kRgb24))
    return CubeApplyStatus::kCannotWrite;
  return CubeApplyStatus::kOk;
}

int ApplyCubeToVideo(zk_loaded_cube *table, int32_t interpolation, ExportOptions options) {
  // Setting each_picture also makes ExportMedia deliver RGB even for a source with alpha, which
  // the stride of width * 3 depends on. A false result counts as a failure there, and the output
  // is then not written.
  options.each_picture = [table, interpolation](uint8_t *rgb, int width, int height) {
    return zk_apply_cube(table, rgb, width, height, width * 3, ZK_PIXEL_RGB, interpolation) == 1;
  };
  return ExportMedia(options);
}

}  // namespace zk::tool
