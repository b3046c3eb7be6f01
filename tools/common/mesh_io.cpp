/*
 * Reads, builds and writes triangle meshes held as flat arrays, three floats a vertex and three
 * 0-based indices a triangle. OBJ files count vertices from 1, so ReadObj subtracts one and
 * WriteObj adds it back. WriteMeshPairSvg measures both meshes with one Box, so that DrawMesh
 * shows them at the same scale.
 */
#include "common/mesh_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace zk::tool {

bool ReadObj(const std::string &path, Mesh2D *mesh, std::string *error) {
  // The reader's own failure in the system's words.
  errno = 0;
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  // Opening a folder as a stream can succeed on Linux; without this test it would be reported as a
  // file with no faces.
  if (std::filesystem::is_directory(path)) {
    *error = "cannot open " + path + ": " + std::strerror(EISDIR);
    return false;
  }
  // Cleared once the file is open: a failure to open leaves the caller's mesh alone, while a bad
  // line further on leaves it partly filled.
  mesh->vertices.clear();
  mesh->triangles.clear();
  std::string line;
  int number = 0;
  std::vector<std::string> corners;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "v") {
      float x, y, z = 0.0f;
      if (!(fields >> x >> y)) {
        *error = path + ":" + std::to_string(number) + ": a vertex needs x and y";
        return false;
      }
      if (!(fields >> z)) z = 0.0f;
      mesh->vertices.insert(mesh->vertices.end(), {x, y, z});
    } else if (kind == "f") {
      std::vector<int32_t> face;
      std::string corner;
      while (fields >> corner) {
        // "7/2/5" reads as 7. Text that is no number reads as 0, which the range test refuses.
        long index = std::strtol(corner.c_str(), nullptr, 10);  // stops at '/'
        const long count = static_cast<long>(mesh->vertices.size() / 3);
        // With four vertices read so far, -1 becomes 4 and -4 becomes 1.
        if (index < 0) index = count + index + 1;  // relative to the vertices so far
        if (index < 1 || index > count) {
          *error = path + ":" + std::to_string(number) + ": vertex index " + corner +
                   " is outside the vertices read so far";
          return false;
        }
        face.push_back(static_cast<int32_t>(index - 1));
      }
      if (face.size() < 3) {
        *error = path + ":" + std::to_string(number) + ": a face needs three vertices";
        return false;
      }
      // The triangles fan out from the first corner: a face 0 1 2 3 gives 0 1 2 and 0 2 3.
      for (size_t k = 1; k + 1 < face.size(); ++k)
        mesh->triangles.insert(mesh->triangles.end(), {face[0], face[k], face[k + 1]});
    }
  }
  if (mesh->triangles.empty()) {
    *error = path + ": no faces";
    return false;
  }
  return true;
}

bool WriteObj(const std::string &path, const Mesh2D &mesh) {
  FILE *out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  std::fprintf(out, "# written by zk deform\n");
  // Nine significant digits bring a float back unchanged when the file is read again.
  for (size_t v = 0; v + 2 < mesh.vertices.size(); v += 3)
    std::fprintf(out, "v %.9g %.9g %.9g\n", mesh.vertices[v], mesh.vertices[v + 1],
                 mesh.vertices[v + 2]);
  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3)
    std::fprintf(out, "f %d %d %d\n", mesh.triangles[t] + 1, mesh.triangles[t + 1] + 1,
                 mesh.triangles[t + 2] + 1);
  // Buffered text may reach the disk only now, so a failure in closing counts as a failure to
  // write.
  return std::fclose(out) == 0;
}

Mesh2D GridMesh(int cols, int rows, float spacing) {
  Mesh2D mesh;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      mesh.vertices.insert(mesh.vertices.end(), {x * spacing, y * spacing, 0.0f});
  for (int y = 0; y + 1 < rows; ++y)
    for (int x = 0; x + 1 < cols; ++x) {
      // The cell's corners: a and b on this row, c and d below them on the next. With 3 columns
      // the first cell is 0, 1, 3, 4 and gives 0 1 4 and 0 4 3, which share the diagonal a-d and
      // turn the same way.
      const int32_t a = y * cols + x, b = a + 1, c = a + cols, d = c + 1;
      mesh.triangles.insert(mesh.triangles.end(), {a, b, d, a, d, c});
    }
  return mesh;
}

namespace {

struct Box {
  // Starts inside out, so the first vertex added sets all four sides. A box that got no vertex
  // keeps x1 below x0, which WriteMeshPairSvg takes for nothing to draw.
  float x0 = std::numeric_limits<float>::max(), y0 = x0;
  float x1 = -std::numeric_limits<float>::max(), y1 = x1;
  void Add(const Mesh2D &mesh) {
    for (size_t v = 0; v + 1 < mesh.vertices.size(); v += 3) {
      x0 = std::min(x0, mesh.vertices[v]);
      x1 = std::max(x1, mesh.vertices[v]);
      y0 = std::min(y0, mesh.vertices[v + 1]);
      y1 = std::max(y1, mesh.vertices[v + 1]);
    }
  }
};

void DrawMesh(FILE *out, const Mesh2D &mesh, const std::vector<int32_t> &handles, float dx,
              const char *colour, float dot) {
  std::fprintf(out,
               "<g transform=\"translate(%g 0)\">\n<path fill=\"none\" stroke=\"%s\" "
               "stroke-width=\"%g\" d=\"",
               dx, colour, dot * 0.3f);
  const auto &p = mesh.vertices;
  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    const int32_t a = mesh.triangles[t], b = mesh.triangles[t + 1], c = mesh.triangles[t + 2];
    std::fprintf(out, "M%g %g L%g %g L%g %g Z ", p[3 * a], p[3 * a + 1], p[3 * b], p[3 * b + 1],
                 p[3 * c], p[3 * c + 1]);
  }
  std::fprintf(out, "\"/>\n");
  // Handles outside the mesh are skipped, since they would index past the vertices.
  for (int32_t h : handles)
    if (h >= 0 && h < mesh.vertexCount())
      std::fprintf(out, "<circle cx=\"%g\" cy=\"%g\" r=\"%g\" fill=\"#d03030\"/>\n", p[3 * h],
                   p[3 * h + 1], dot);
  std::fprintf(out, "</g>\n");
}

}  // namespace

bool WriteMeshPairSvg(const std::string &path, const Mesh2D &rest, const Mesh2D &deformed,
                      const std::vector<int32_t> &handles) {
  Box box;
  box.Add(rest);
  box.Add(deformed);
  if (box.x1 < box.x0) return false;
  const float span = std::max(box.x1 - box.x0, box.y1 - box.y0);
  // The fixed 1e-3 keeps the view from having zero size when all vertices coincide. `gap` is one
  // panel's width and also how far the deformed mesh is moved right: a box 10 wide and 10 high has
  // a margin of 0.501 and a gap of 11.002.
  const float margin = 0.05f * span + 1e-3f, gap = box.x1 - box.x0 + 2 * margin;
  FILE *out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  const float width = 2 * gap, height = box.y1 - box.y0 + 2 * margin;
  // The picture is 900 pixels wide, and its height follows the view's proportions.
  std::fprintf(out,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
               "viewBox=\"%g %g %g %g\">\n<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" "
               "fill=\"white\"/>\n",
               900, static_cast<int>(900 * height / width), box.x0 - margin, box.y0 - margin, width,
               height, box.x0 - margin, box.y0 - margin, width, height);
  // Marks and lines scale with the mesh, so they look alike whatever its units.
  const float dot = span / 150.0f;
  DrawMesh(out, rest, handles, 0.0f, "#808080", dot);
  DrawMesh(out, deformed, handles, gap, "#2050c0", dot);
  std::fprintf(out, "</svg>\n");
  return std::fclose(out) == 0;
}

}  // namespace zk::tool
