// zk deform: a 2-D mesh deformed as rigidly as possible around moved handles.
#include <cstdio>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/mesh_deform.h"
#include "common/mesh_io.h"
#include "registry.h"

ZK_TOOL_COMMAND(RunDeform, "deform",
                "(MESH.obj | --grid COLSxROWS) --handle INDEX:X,Y ... [--blend B] [--weight W] "
                "-o OUT.obj [--svg OUT.svg]",
                "Move handle vertices of a 2-D triangle mesh and deform the rest as rigidly as "
                "possible.",
                "(MESH.obj | --grid COLSxROWS) --handle INDEX:X,Y ... -o OUT.obj");

namespace {

struct HandleMove {
  int32_t index;
  float x, y;
};

bool ParseHandle(const std::string &text, HandleMove *move) {
  int consumed = 0;
  return std::sscanf(text.c_str(), "%d:%f,%f%n", &move->index, &move->x, &move->y, &consumed) ==
             3 &&
         consumed == static_cast<int>(text.size());
}

}  // namespace

static int RunDeform(int argc, char **argv) {
  zktool::Args args(argc, argv, {"--handle", "--blend", "--weight", "-o", "--svg", "--grid"}, {});
  const double blend = args.Number("--blend", 1.0);
  const double weight = args.Number("--weight", 1000.0);
  const bool grid = args.Has("--grid");
  if (!args.ok() || args.positional().size() != (grid ? 0u : 1u) || !args.Has("-o"))
    return zktool::UsageProblem("deform",
                                args.ok() ? "give one mesh (or --grid) and -o" : args.error());
  zktool::Mesh2D rest;
  if (grid) {
    int cols = 0, rows = 0;
    if (!zktool::ParseSize(args.Get("--grid"), &cols, &rows) || cols < 2 || rows < 2) {
      std::fprintf(stderr, "zk deform: --grid needs COLSxROWS, each at least 2\n");
      return 2;
    }
    rest = zktool::GridMesh(cols, rows, 10.0f);
  } else {
    std::string error;
    if (!zktool::ReadObj(args.positional()[0], &rest, &error)) {
      std::fprintf(stderr, "zk deform: %s\n", error.c_str());
      return 1;
    }
  }
  zktool::Mesh2D deformed = rest;
  std::vector<int32_t> handles;
  for (const std::string &text : args.GetAll("--handle")) {
    HandleMove move;
    if (!ParseHandle(text, &move) || move.index < 0 || move.index >= rest.vertexCount()) {
      std::fprintf(stderr, "zk deform: bad --handle '%s' (INDEX:X,Y, index below %d)\n",
                   text.c_str(), rest.vertexCount());
      return 2;
    }
    handles.push_back(move.index);
    deformed.vertices[3 * move.index] = move.x;
    deformed.vertices[3 * move.index + 1] = move.y;
  }
  if (handles.size() < 2) {
    std::fprintf(stderr, "zk deform: give at least two --handle moves\n");
    return 2;
  }

  switch (zktool::DeformMesh(rest, handles, static_cast<float>(weight), static_cast<float>(blend),
                             &deformed)) {
    case zktool::DeformStatus::kNoMemory:
      std::fprintf(stderr, "zk deform: out of memory\n");
      return 1;
    case zktool::DeformStatus::kRefused:
      std::fprintf(stderr,
                   "zk deform: the mesh was refused (indices outside the vertices, or a "
                   "triangle repeating a vertex) or too large for memory\n");
      return 1;
    case zktool::DeformStatus::kOk:
      break;
  }

  if (!zktool::WriteObj(args.Get("-o"), deformed)) {
    std::fprintf(stderr, "zk deform: cannot write %s\n", args.Get("-o").c_str());
    return 1;
  }
  std::printf("%d vertices, %d triangles, %zu handle moves, blend %g, weight %g -> %s\n",
              rest.vertexCount(), rest.triangleCount(), handles.size(), blend, weight,
              args.Get("-o").c_str());
  if (args.Has("--svg")) {
    if (!zktool::WriteMeshPairSvg(args.Get("--svg"), rest, deformed, handles)) {
      std::fprintf(stderr, "zk deform: cannot write %s\n", args.Get("--svg").c_str());
      return 1;
    }
    std::printf("wrote %s (rest left, deformed right)\n", args.Get("--svg").c_str());
  }
  return 0;
}
