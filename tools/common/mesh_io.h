// 2-D triangle meshes for the tool: Wavefront OBJ (v and f lines) in and out,
// a rectangular grid, and an SVG of a rest and a deformed mesh side by side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zk::tool {

struct Mesh2D {
  std::vector<float> vertices;     // x, y, z per vertex (z carried along)
  std::vector<int32_t> triangles;  // three 0-based indices per triangle
  int32_t vertexCount() const { return static_cast<int32_t>(vertices.size() / 3); }
  int32_t triangleCount() const { return static_cast<int32_t>(triangles.size() / 3); }
};

// Reads "v x y [z]" and "f a b c ..." lines (1-based or negative indices,
// "a/b/c" forms; polygons are fanned into triangles). Other lines are skipped.
// False with a reason in *error on failure.
bool ReadObj(const std::string &path, Mesh2D *mesh, std::string *error);
bool WriteObj(const std::string &path, const Mesh2D &mesh);

// cols x rows vertices `spacing` apart, row 0 first, two triangles per cell.
Mesh2D GridMesh(int cols, int rows, float spacing);

// The rest mesh on the left, the deformed one on the right, handles marked.
bool WriteMeshPairSvg(const std::string &path, const Mesh2D &rest, const Mesh2D &deformed,
                      const std::vector<int32_t> &handles);

}  // namespace zk::tool
