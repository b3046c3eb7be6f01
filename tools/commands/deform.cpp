// zk deform: a 2-D mesh deformed as rigidly as possible around moved handles.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/cli.h"
#include "common/file_checks.h"
#include "common/memory_budget.h"
#include "common/mesh_deform.h"
#include "common/mesh_io.h"
#include "common/output_file.h"
#include "registry.h"
#include "zk.h"

namespace {

// Moves chosen vertices of a 2-D triangle mesh, lets the library's deformer place the rest, and
// writes the result as OBJ, with an optional SVG of both shapes. Arguments are checked first: each
// handle text becomes a HandleMove, and the outputs are tested before a mesh is read or generated.
// Checks that depend on the mesh follow: repeated corners, handle range and memory need. Only then
// is a copy of the rest mesh given the handle targets and passed to DeformMesh together with the
// untouched original. Results go to the OutputFile paths and are committed last.
struct HandleMove {
  long index = 0;
  double x = 0, y = 0;
};

// "INDEX:X,Y" with a whole index and plain decimal coordinates.
bool ParseHandle(const std::string &text, HandleMove *move) {
  const size_t colon = text.find(':');
  // Without a colon the search starts at 0 merely to have a valid position; the next test rejects
  // that text anyway.
  const size_t comma = text.find(',', colon == std::string::npos ? 0 : colon);
  if (colon == std::string::npos || comma == std::string::npos) return false;
  // For "5:1.5,-2" the colon is at 1 and the comma at 5, so the index is "5", x is the 5 - 1 - 1 =
  // 3 characters "1.5", and y is "-2".
  return zk::tool::ParseWhole(text.substr(0, colon), &move->index) &&
         zk::tool::ParseReal(text.substr(colon + 1, comma - colon - 1), &move->x) &&
         zk::tool::ParseReal(text.substr(comma + 1), &move->y);
}

// The memory the deformer's dense matrices take for a mesh: the two edge
// matrices (2E x 2n), the two normal matrices, their two factorisations and a
// working copy (2n x 2n each), in single precision.
double DeformerBytes(const zk::tool::Mesh2D &mesh) {
  std::set<std::pair<int32_t, int32_t>> edges;
  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3)
    for (int q = 0; q < 3; ++q) {
      int32_t a = mesh.triangles[t + q], b = mesh.triangles[t + (q + 1) % 3];
      // Storing the smaller index first makes an edge shared by two triangles one entry, whichever
      // direction each triangle runs along it.
      edges.insert({std::min(a, b), std::max(a, b)});
    }
  // Doubles keep the products from overflowing an integer on large meshes. With 4 vertices and 5
  // edges the sum is 4 * (2 * 10 * 8 + 5 * 8 * 8) = 1920 bytes.
  const double n = mesh.vertexCount(), e = static_cast<double>(edges.size());
  return 4.0 * (2 * (2 * e) * (2 * n) + 5 * (2 * n) * (2 * n));
}

}  // namespace

ZK_TOOL_COMMAND(RunDeform, "deform",
                "(MESH.obj | --grid COLSxROWS) --handle INDEX:X,Y ... [--blend B] [--weight W] "
                "-o OUT.obj [--svg OUT.svg]",
                "Move handle vertices of a 2-D triangle mesh and deform the rest as rigidly as "
                "possible.",
                "(MESH.obj | --grid COLSxROWS) --handle INDEX:X,Y ... -o OUT.obj") {
  std::string mesh_path, out, svg;
  std::vector<std::string> moves;
  double blend = 1.0, weight = 1000.0;
  int cols = 0, rows = 0;
  cli.OptionalPositional("MESH.obj", "mesh to read (v and f lines); or --grid", &mesh_path);
  cli.Size("--grid", "COLSxROWS",
           "a grid of vertices 10 apart instead of a mesh file, at least 2x2", &cols, &rows);
  cli.Repeated("--handle", "INDEX:X,Y", "moves vertex INDEX to (X, Y); at least two vertices",
               &moves);
  cli.Real("--blend", "B", zk::tool::Range::Between(0, 1),
           "1 lets edges follow the fitted rotations, 0 keeps their rest orientation", &blend);
  cli.Real("--weight", "W", zk::tool::Range::Above(0).AtMost(1e9),
           "how hard the handles are pinned", &weight);
  cli.Text("-o", "OUT.obj", "OBJ file to write the deformed mesh to", &out).Required();
  cli.Text("--svg", "OUT.svg", "SVG picture of the rest and the deformed mesh", &svg);
  if (!cli.Ready()) return cli.status();
  const bool grid = cli.Has("--grid");
  // The two sides are equal when both sources are given and also when neither is, so this one test
  // refuses both cases.
  if (grid == !mesh_path.empty()) return cli.Problem("give one mesh file or --grid, not both");
  if (grid && (cols < 2 || rows < 2))
    return cli.Problem("--grid needs at least 2 columns and 2 rows, not " + std::to_string(cols) +
                       "x" + std::to_string(rows));
  if (moves.size() < 2)
    return cli.Problem(
        "give at least two --handle moves (the deformer needs two handle "
        "vertices)");
  std::vector<HandleMove> parsed;
  for (const std::string &text : moves) {
    HandleMove move;
    if (!ParseHandle(text, &move))
      return cli.Problem(
          "--handle needs INDEX:X,Y (a whole index, plain decimal coordinates), "
          "not '" +
          text + "'");
    // A repeated vertex would have two targets, and it would let two moves pass the count above
    // with only one distinct handle.
    for (const HandleMove &earlier : parsed)
      if (earlier.index == move.index)
        return cli.Problem("--handle moves vertex " + std::to_string(move.index) +
                           " twice; give each handle vertex once");
    parsed.push_back(move);
  }
  // With --grid there is no input file to overwrite, so the empty mesh path skips this check.
  for (const std::string *output : {&out, &svg})
    if (!output->empty() && !mesh_path.empty() &&
        !zk::tool::CheckOutputIsNotInput("deform", *output, {mesh_path}))
      return 2;
  // Without --svg the second object gets a name derived from the OBJ path, but each later use of
  // it is guarded by svg being non-empty.
  zk::tool::OutputFile obj_file(out), svg_file(svg.empty() ? out + ".svg" : svg);
  if (!zk::tool::CheckWritable("deform", obj_file) ||
      (!svg.empty() && !zk::tool::CheckWritable("deform", svg_file)))
    return 1;

  zk::tool::Mesh2D rest;
  if (grid) {
    rest = zk::tool::GridMesh(cols, rows, 10.0f);
  } else {
    std::string error;
    if (!zk::tool::ReadObj(mesh_path, &rest, &error)) {
      std::fprintf(stderr, "zk deform: %s\n", error.c_str());
      return 1;
    }
  }
  // What the deformer would refuse, said here in its own terms.
  for (int32_t t = 0; t < rest.triangleCount(); ++t) {
    // Corners lie three to a triangle; widening t before the multiplication keeps the offset out
    // of 32-bit arithmetic.
    const int32_t *corner = &rest.triangles[3 * static_cast<size_t>(t)];
    if (corner[0] == corner[1] || corner[1] == corner[2] || corner[0] == corner[2]) {
      // The message counts triangles and vertices from 1, as OBJ files do, whereas --handle
      // indices count from 0.
      std::fprintf(stderr, "zk deform: triangle %d of the mesh repeats a vertex (%d %d %d)\n",
                   t + 1, corner[0] + 1, corner[1] + 1, corner[2] + 1);
      return 1;
    }
  }
  // This has to wait until the vertex count is known, and it must precede the writes into
  // deformed.vertices below, which index by these values unchecked.
  for (const HandleMove &move : parsed)
    if (move.index < 0 || move.index >= rest.vertexCount())
      return cli.Problem("--handle index must be from 0 to " +
                         std::to_string(rest.vertexCount() - 1) + " (the mesh has " +
                         std::to_string(rest.vertexCount()) + " vertices), not " +
                         std::to_string(move.index));
  const double need = DeformerBytes(rest);
  const int64_t available = zk::tool::AvailableMemoryBytes();
  // An available figure of zero or less skips the comparison, so the command goes on without a
  // limit.
  if (available > 0 && need > static_cast<double>(available)) {
    std::fprintf(stderr,
                 "zk deform: a mesh of %d vertices needs about %s for the deformer's dense "
                 "matrices, more than the %s available\n",
                 rest.vertexCount(), zk::tool::DescribeBytes(need).c_str(),
                 zk::tool::DescribeBytes(static_cast<double>(available)).c_str());
    return 1;
  }
  zk::tool::Mesh2D deformed = rest;
  std::vector<int32_t> handles;
  for (const HandleMove &move : parsed) {
    handles.push_back(static_cast<int32_t>(move.index));
    // Vertices take three floats each, so handle 2 sets elements 6 and 7; element 8, its third
    // coordinate, keeps the rest value.
    deformed.vertices[3 * move.index] = static_cast<float>(move.x);
    deformed.vertices[3 * move.index + 1] = static_cast<float>(move.y);
  }

  // The mesh passed last carries the handle targets in and the result out. Either failure status
  // returns before anything is written to the outputs.
  switch (zk::tool::DeformMesh(rest, handles, static_cast<float>(weight), static_cast<float>(blend),
                               &deformed)) {
    case zk::tool::DeformStatus::kNoMemory:
      std::fprintf(stderr, "zk deform: out of memory for the deformer: %s\n", zk_last_error());
      return 1;
    case zk::tool::DeformStatus::kRefused:
      std::fprintf(stderr, "zk deform: the deformer left the mesh as it was: %s\n",
                   zk_last_error());
      return 1;
    case zk::tool::DeformStatus::kOk:
      break;
  }

  if (!zk::tool::WriteObj(obj_file.path(), deformed)) {
    std::fprintf(stderr, "zk deform: cannot write %s\n", out.c_str());
    return 1;
  }
  if (!svg.empty() && !zk::tool::WriteMeshPairSvg(svg_file.path(), rest, deformed, handles)) {
    std::fprintf(stderr, "zk deform: cannot write %s\n", svg.c_str());
    return 1;
  }
  // Both files are fully written before the first commit, so a failed SVG write above returns with
  // the OBJ uncommitted too.
  if (!obj_file.Commit("deform") || (!svg.empty() && !svg_file.Commit("deform"))) return 1;
  std::printf("%d vertices, %d triangles, %zu handle moves, blend %g, weight %g -> %s\n",
              rest.vertexCount(), rest.triangleCount(), handles.size(), blend, weight, out.c_str());
  if (!svg.empty()) std::printf("wrote %s (rest left, deformed right)\n", svg.c_str());
  return 0;
}
