// As-rigid-as-possible deformation: the exports' behaviour on grid meshes and
// meshes that are not a single disk, and the deformer's record.
#include "deform/arap_deformer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "support/failure_table.h"
#include "zk.hpp"

namespace {

// Single-precision solves of a few dozen unknowns: shapes agree to this many
// mesh units (the meshes span about 10 units).
constexpr float kShapeTolerance = 2e-3f;

// Holds a mesh in the layout the exports take, with counts given in array elements and not in
// vertices or triangles. A 3 x 3 grid has 9 vertices, so floats() is 27, and 4 cells of two
// triangles, so indices() is 24.
struct Mesh {
  std::vector<float> vertices;     // x, y, tag per vertex
  std::vector<int32_t> triangles;  // three indices per triangle
  int32_t floats() const { return static_cast<int32_t>(vertices.size()); }
  int32_t indices() const { return static_cast<int32_t>(triangles.size()); }
  int32_t count() const { return floats() / 3; }
};

// A grid of cols x rows vertices, `spacing` apart, row 0 first, each cell cut
// into the triangles (a, b, d) and (a, d, c) from its corners a b / c d (the
// tool's --grid); the third float of each vertex is a tag that must come back
// untouched.
Mesh Grid(int cols, int rows, float spacing = 1.0f, float jitter = 0.0f) {
  Mesh mesh;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      // A fixed, irregular displacement keeps the mesh from being too regular.
      const float px = x * spacing, py = y * spacing;
      // The tag is 1000 plus the vertex index, so it differs for each vertex. The displacement
      // uses only x and y, which makes the same arguments give the same mesh on each call.
      mesh.vertices.insert(mesh.vertices.end(),
                           {px + jitter * std::sin(1.7f * x + 0.3f * y),
                            py + jitter * std::cos(0.9f * x * y), 1000.0f + (y * cols + x)});
    }
  for (int y = 0; y + 1 < rows; ++y)
    for (int x = 0; x + 1 < cols; ++x) {
      // Vertices are numbered row by row. In a 6-column grid the cell at x = 1, y = 2 has a = 13,
      // b = 14, c = 19 and d = 20, giving triangles (13, 14, 20) and (13, 20, 19).
      const int32_t a = y * cols + x, b = a + 1, c = a + cols, d = c + 1;
      mesh.triangles.insert(mesh.triangles.end(), {a, b, d, a, d, c});
    }
  return mesh;
}

// Drives a deformer through the C exports and owns its handle. The constructor makes the calls in
// the order they depend on: create, register the mesh, compile the handle set. After that Solve
// can be repeated with the same handles.
class Deformer {
 public:
  Deformer(const Mesh &mesh, const std::vector<int32_t> &handles, float weight = 1000.0f)
      : handle_(zk_arap_init(weight)) {
    zk_arap_registration(handle(), mesh.vertices.data(), mesh.triangles.data(), mesh.floats(),
                         mesh.indices());
    zk_arap_compilation(handle(), handles.data(), static_cast<int32_t>(handles.size()));
  }
  // The vertex array goes both ways: on entry it holds the wanted positions at the handles, on
  // return the deformed mesh.
  void Solve(const Mesh &mesh, std::vector<float> &vertices, const std::vector<int32_t> &handles,
             float blend) {
    zk_arap_solve(handle(), vertices.data(), mesh.triangles.data(),
                  static_cast<int32_t>(vertices.size()), mesh.indices(), handles.data(),
                  static_cast<int32_t>(handles.size()), blend);
  }
  void *handle() const { return handle_.get(); }

 private:
  zk::DeformerHandle handle_;
};

// Moves the given vertices of `vertices` with `move`.
template <typename Move>
std::vector<float> MoveHandles(const Mesh &mesh, const std::vector<int32_t> &handles, Move move) {
  std::vector<float> moved = mesh.vertices;
  // The move is applied once per list entry, so a handle listed twice would be moved twice. Tests
  // with repeated handles therefore move the distinct list.
  for (int32_t h : handles) {
    auto p = move(moved[3 * h], moved[3 * h + 1]);
    moved[3 * h] = p.first;
    moved[3 * h + 1] = p.second;
  }
  return moved;
}

template <typename Map>
void ExpectShape(const Mesh &mesh, const std::vector<float> &result, Map expected,
                 float tolerance = kShapeTolerance) {
  // The expected position is computed from the rest position of each vertex, so vertices that were
  // not handles are checked as well.
  for (int32_t v = 0; v < mesh.count(); ++v) {
    auto p = expected(mesh.vertices[3 * v], mesh.vertices[3 * v + 1]);
    EXPECT_NEAR(result[3 * v], p.first, tolerance) << "x of vertex " << v;
    EXPECT_NEAR(result[3 * v + 1], p.second, tolerance) << "y of vertex " << v;
  }
}

// Comparing bytes tells -0 from 0 and lets a NaN equal itself, which a comparison of floats would
// not.
bool SameBits(const std::vector<float> &a, const std::vector<float> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

const std::vector<float> kBlends = {0.0f, 0.25f, 1.0f};
const std::vector<int32_t> kCorners = {0, 5, 30, 35};  // of a 6 x 6 grid

TEST(ArapDeformer, RestHandlesAndUniformOffsetsGiveRestShapeAndTranslation) {
  const Mesh mesh = Grid(6, 6, 2.0f, 0.3f);
  struct Case {
    float dx, dy;
    std::vector<int32_t> handles;
  };
  // A translation leaves each edge vector as it was, so the result must be the shifted rest shape
  // whatever the blend. The handle sets include two interior vertices alone (7 and 22) and a mix
  // of border and interior ones.
  const std::vector<Case> cases = {
      {0, 0, kCorners}, {0, 0, {7, 22}}, {3.5f, -2.25f, kCorners}, {-40, 17, {0, 1, 14, 35}}};
  for (const Case &c : cases)
    for (float blend : kBlends) {
      SCOPED_TRACE(testing::Message() << "offset " << c.dx << "," << c.dy << " blend " << blend
                                      << " handles " << c.handles.size());
      Deformer deformer(mesh, c.handles);
      auto shift = [&](float x, float y) { return std::make_pair(x + c.dx, y + c.dy); };
      // Only the handles are shifted here; the other vertices still hold their rest positions, and
      // the solve has to bring them along.
      std::vector<float> vertices = MoveHandles(mesh, c.handles, shift);
      deformer.Solve(mesh, vertices, c.handles, blend);
      ExpectShape(mesh, vertices, shift);
    }
}

TEST(ArapDeformer, RotatingEveryHandleRotatesTheMesh) {
  const Mesh mesh = Grid(6, 6, 2.0f, 0.3f);
  const float angle = 0.6f, cx = 4.0f, cy = 3.0f;
  auto turn = [&](float x, float y) {
    return std::make_pair(cx + std::cos(angle) * (x - cx) - std::sin(angle) * (y - cy),
                          cy + std::sin(angle) * (x - cx) + std::cos(angle) * (y - cy));
  };
  Deformer deformer(mesh, kCorners);
  std::vector<float> vertices = MoveHandles(mesh, kCorners, turn);
  deformer.Solve(mesh, vertices, kCorners, 1.0f);
  ExpectShape(mesh, vertices, turn);

  // With blend 0 the edges keep their rest orientation, so the inside cannot
  // follow the turn: the centre vertex stays far from its rotated place.
  std::vector<float> rigid = MoveHandles(mesh, kCorners, turn);
  deformer.Solve(mesh, rigid, kCorners, 0.0f);
  // Vertex 14 is column 2, row 2 of the grid, an interior vertex that is not a handle, so its
  // place is decided by the edges and not by a constraint.
  auto centre = turn(mesh.vertices[3 * 14], mesh.vertices[3 * 14 + 1]);
  EXPECT_GT(std::hypot(rigid[3 * 14] - centre.first, rigid[3 * 14 + 1] - centre.second), 0.1f);
}

TEST(ArapDeformer, BlendZeroKeepsRestEdgesExactly) {
  const Mesh mesh = Grid(5, 4, 1.5f, 0.2f);
  // The class is used directly here, because the exports give no access to the edge vectors
  // compared at the end.
  zk::deform::ArapDeformer deformer(100.0f);
  ASSERT_TRUE(deformer.Register(mesh.vertices.data(), mesh.triangles.data(), mesh.floats(),
                                mesh.indices()));
  const std::vector<int32_t> handles = {0, 4, 19};
  ASSERT_TRUE(deformer.Compile(handles.data(), 3));
  // This move is a quarter turn with unequal scales. The handles thus ask for a strong rotation,
  // and it is the blend of 0 that has to keep it out of the edges.
  std::vector<float> vertices = MoveHandles(
      mesh, handles, [](float x, float y) { return std::make_pair(y * 0.8f + 1.0f, -x * 1.3f); });
  ASSERT_TRUE(
      deformer.Solve(vertices.data(), mesh.floats(), mesh.indices(), handles.data(), 3, 0.0f));
  // c' = 1 and s' = 0 exactly, so every turned edge is its rest edge.
  for (Eigen::Index r = 0; r < deformer.restEdges.size(); ++r)
    EXPECT_EQ(deformer.rotatedEdges[r], deformer.restEdges[r]) << "row " << r;
}

TEST(ArapDeformer, HandlesCountOnceInAscendingOrder) {
  const Mesh mesh = Grid(6, 6);
  const std::vector<int32_t> sorted = {0, 5, 35}, messy = {35, 0, 5, 35, 0, 0};
  auto move = [](float x, float y) { return std::make_pair(x * 1.2f + y * 0.3f, y - x * 0.4f); };
  Deformer plain(mesh, sorted), shuffled(mesh, messy);
  // Both arrays start from the same bytes, moved once per distinct handle, so a difference after
  // solving can come only from how the two handle lists were treated.
  std::vector<float> a = MoveHandles(mesh, sorted, move), b = a;
  plain.Solve(mesh, a, sorted, 0.8f);
  shuffled.Solve(mesh, b, messy, 0.8f);
  // Bitwise equality needs duplicates dropped and the order fixed: a second row pair for vertex 0
  // would double its pull, and another order of rows could change the rounding.
  EXPECT_TRUE(SameBits(a, b));
  EXPECT_FALSE(SameBits(a, MoveHandles(mesh, sorted, move)));  // the solve did move vertices

  const auto *record = static_cast<const zk::deform::ArapDeformer *>(shuffled.handle());
  EXPECT_EQ(record->handleVertices(), sorted);
  // Three distinct handles give one row for x and one for y each, so six rows even though the list
  // had six entries before removing duplicates.
  ASSERT_EQ(record->handleMatrix.rows(), 6);
  for (int m = 0; m < 3; ++m) {
    // Row 2m carries the weight in the x column of handle m and row 2m + 1 in its y column. For m
    // = 1 the handle is vertex 5, so the entries sit at (2, 10) and (3, 11). The absolute row sum
    // shows that the x row has no other entry.
    EXPECT_EQ(record->handleMatrix(2 * m, 2 * sorted[m]), 1000.0f);
    EXPECT_EQ(record->handleMatrix(2 * m + 1, 2 * sorted[m] + 1), 1000.0f);
    EXPECT_EQ(record->handleMatrix.row(2 * m).cwiseAbs().sum(), 1000.0f);
  }
}

TEST(ArapDeformer, ThirdFloatIsReturnedAsPassed) {
  const Mesh mesh = Grid(4, 4);
  const std::vector<int32_t> handles = {0, 15};
  Deformer deformer(mesh, handles);
  std::vector<float> vertices = MoveHandles(
      mesh, handles, [](float x, float y) { return std::make_pair(x * 2.0f, y + 1.0f); });
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), -0.0f,
                       std::numeric_limits<float>::infinity(), 1e-40f, -3.25f};
  // These values would be disturbed by any arithmetic or would spread through it: a NaN read into
  // the solve would reach the coordinates, which are checked to be finite below.
  for (int32_t v = 0; v < mesh.count(); ++v) vertices[3 * v + 2] = odd[v % 5];
  std::vector<float> before = vertices;
  deformer.Solve(mesh, vertices, handles, 1.0f);
  for (int32_t v = 0; v < mesh.count(); ++v) {
    // Bytes are compared because NaN is not equal to itself and -0 equals 0.
    EXPECT_EQ(std::memcmp(&vertices[3 * v + 2], &before[3 * v + 2], sizeof(float)), 0) << v;
    EXPECT_TRUE(std::isfinite(vertices[3 * v]) && std::isfinite(vertices[3 * v + 1])) << v;
  }
}

TEST(ArapDeformer, FewerThanTwoDistinctHandlesLeaveTheArrayAlone) {
  const Mesh mesh = Grid(4, 4);
  // The last list has three entries but one distinct vertex, so it must be handled like the single
  // handle before it.
  const std::vector<std::vector<int32_t>> cases = {{}, {6}, {6, 6, 6}};
  for (const auto &handles : cases) {
    SCOPED_TRACE(handles.size());
    Deformer deformer(mesh, handles);
    std::vector<float> vertices = mesh.vertices;
    // The tags are changed too, so writing back rest positions or tags would be noticed as well as
    // a solve.
    for (float &f : vertices) f = f * 3.0f - 1.0f;  // anything but the rest shape
    std::vector<float> before = vertices;
    deformer.Solve(mesh, vertices, handles, 1.0f);
    EXPECT_TRUE(SameBits(vertices, before));
  }
}

// Number of distinct undirected edges, counted independently of the deformer.
size_t DistinctEdges(const Mesh &mesh) {
  std::set<std::pair<int32_t, int32_t>> edges;
  for (size_t t = 0; t < mesh.triangles.size(); t += 3)
    for (int q = 0; q < 3; ++q) {
      int32_t a = mesh.triangles[t + q], b = mesh.triangles[t + (q + 1) % 3];
      // Ordering the pair makes 0-1 and 1-0 the same entry, so an edge shared by several triangles
      // is counted once. std::minmax returns references to a and b, and they are copied into the
      // set within this statement.
      edges.insert(std::minmax(a, b));
    }
  return edges.size();
}

TEST(ArapDeformer, MeshesThatAreNotOneDiskKeepTheirShape) {
  struct Case {
    const char *name;
    Mesh mesh;
    std::vector<int32_t> handles;
  };
  // A square ring: 8 outer-and-inner vertices around a hole (E = n + t).
  Mesh ring;
  ring.vertices = {0, 0, 0, 3, 0, 0, 3, 3, 0, 0, 3, 0, 1, 1, 0, 2, 1, 0, 2, 2, 0, 1, 2, 0};
  ring.triangles = {0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
  // Two separate triangles and a quad (E = n + t - 3).
  Mesh pieces;
  pieces.vertices = {0, 0, 0, 1, 0, 0, 0,  1, 0, 5,  5, 0, 6, 5, 0,
                     5, 6, 0, 9, 0, 0, 10, 0, 0, 10, 1, 0, 9, 1, 0};
  pieces.triangles = {0, 1, 2, 3, 4, 5, 6, 7, 8, 6, 8, 9};
  // Edge 0-1 shared by three triangles.
  Mesh fan;
  fan.vertices = {0, 0, 0, 2, 0, 0, 1, 1, 0, 1, -1, 0, 1.5f, 2.5f, 0};
  fan.triangles = {0, 1, 2, 1, 0, 3, 0, 1, 4};
  // Each of the three pieces gets two handles of its own. Nothing connects the pieces, so one
  // without handles would have no fixed position, and two points are what it takes to fix a shift,
  // turn and scale.
  const std::vector<Case> cases = {
      {"ring", ring, {0, 2}}, {"pieces", pieces, {0, 1, 3, 4, 6, 8}}, {"fan", fan, {3, 4}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zk::deform::ArapDeformer deformer(1000.0f);
    ASSERT_TRUE(deformer.Register(c.mesh.vertices.data(), c.mesh.triangles.data(), c.mesh.floats(),
                                  c.mesh.indices()));
    const Eigen::Index edges = static_cast<Eigen::Index>(DistinctEdges(c.mesh));
    // The ring has 8 + 8 = 16 edges, the pieces 10 + 4 - 3 = 11, and the fan 7, with its triply
    // shared edge counted once.
    EXPECT_EQ(static_cast<Eigen::Index>(deformer.edges().size()), edges);
    // Each edge has one row for x and one for y, so the ring's matrices have 32 rows.
    EXPECT_EQ(deformer.edgeErrorMatrix.rows(), 2 * edges);
    EXPECT_EQ(deformer.edgeDifferenceMatrix.rows(), 2 * edges);
    ASSERT_TRUE(deformer.Compile(c.handles.data(), static_cast<int32_t>(c.handles.size())));
    auto shift = [](float x, float y) { return std::make_pair(x - 2.0f, y + 0.5f); };
    std::vector<float> vertices = MoveHandles(c.mesh, c.handles, shift);
    ASSERT_TRUE(deformer.Solve(vertices.data(), c.mesh.floats(), c.mesh.indices(), c.handles.data(),
                               static_cast<int32_t>(c.handles.size()), 1.0f));
    ExpectShape(c.mesh, vertices, shift);
  }
}

TEST(ArapDeformer, RefusedCallsChangeNothing) {
  const Mesh mesh = Grid(3, 3);
  struct Case {
    const char *name;
    std::vector<int32_t> triangles;
    int32_t floats;
  };
  // The mesh has vertices 0 to 8, which makes 9 the first index out of range. Each row is passed
  // with three indices, that is one triangle.
  const std::vector<Case> bad_meshes = {{"index = n", {0, 1, 9}, mesh.floats()},
                                        {"negative index", {0, -1, 4}, mesh.floats()},
                                        {"repeated vertex", {0, 1, 1}, mesh.floats()},
                                        {"negative count", {0, 1, 4}, -3}};
  for (const Case &c : bad_meshes) {
    SCOPED_TRACE(c.name);
    zk::deform::ArapDeformer deformer(10.0f);
    EXPECT_FALSE(deformer.Register(mesh.vertices.data(), c.triangles.data(), c.floats, 3));
    EXPECT_FALSE(deformer.registered());
    const int32_t handles[] = {0, 1};
    EXPECT_FALSE(deformer.Compile(handles, 2));  // compilation before registration
  }

  zk::deform::ArapDeformer deformer(10.0f);
  std::vector<float> vertices = mesh.vertices;
  const std::vector<int32_t> handles = {0, 8}, outside = {0, 9}, other = {0, 7};
  EXPECT_FALSE(deformer.Solve(vertices.data(), mesh.floats(), mesh.indices(), handles.data(), 2,
                              1.0f));  // before anything
  ASSERT_TRUE(deformer.Register(mesh.vertices.data(), mesh.triangles.data(), mesh.floats(),
                                mesh.indices()));
  const Mesh bigger = Grid(4, 4);
  EXPECT_FALSE(deformer.Register(bigger.vertices.data(), bigger.triangles.data(), bigger.floats(),
                                 bigger.indices()));  // a second registration
  // The refused mesh has 16 vertices; a count of 9 shows that the first registration is still in
  // place.
  EXPECT_EQ(deformer.vertexCount(), 9);
  EXPECT_FALSE(deformer.Solve(vertices.data(), mesh.floats(), mesh.indices(), handles.data(), 2,
                              1.0f));  // before compilation
  // A refused first compilation must leave the deformer uncompiled, while a refused later one,
  // below, must keep the set compiled before.
  EXPECT_FALSE(deformer.Compile(outside.data(), 2));
  EXPECT_FALSE(deformer.compiled());
  ASSERT_TRUE(deformer.Compile(handles.data(), 2));
  EXPECT_FALSE(deformer.Compile(outside.data(), 2));  // the compiled set stays
  EXPECT_EQ(deformer.handleVertices(), handles);

  // Moving the whole array off the rest shape lets the comparison below reveal a call that wrote
  // to it before refusing.
  for (float &f : vertices) f += 0.5f;
  const std::vector<float> before = vertices;
  EXPECT_FALSE(
      deformer.Solve(vertices.data(), mesh.floats() - 3, mesh.indices(), handles.data(), 2, 1.0f));
  EXPECT_FALSE(
      deformer.Solve(vertices.data(), mesh.floats(), mesh.indices() + 3, handles.data(), 2, 1.0f));
  EXPECT_FALSE(
      deformer.Solve(vertices.data(), mesh.floats(), mesh.indices(), outside.data(), 2, 1.0f));
  // Vertex 7 is a valid index, but {0, 7} is not the compiled set {0, 8}. The compiled system
  // belongs to one handle set, so a solve with another one is refused.
  EXPECT_FALSE(
      deformer.Solve(vertices.data(), mesh.floats(), mesh.indices(), other.data(), 2, 1.0f));
  EXPECT_TRUE(SameBits(vertices, before));

  // The exports accept a null handle and null arrays without effect.
  zk_arap_registration(nullptr, mesh.vertices.data(), mesh.triangles.data(), 27, 24);
  zk_arap_compilation(nullptr, handles.data(), 2);
  zk_arap_solve(nullptr, vertices.data(), nullptr, 27, 24, handles.data(), 2, 1.0f);
  zk_arap_free(nullptr);
  const zk::DeformerHandle handle(zk_arap_init(1.0f));
  zk_arap_registration(handle.get(), nullptr, nullptr, 27, 24);
  zk_arap_compilation(handle.get(), nullptr, 2);
  zk_arap_solve(handle.get(), nullptr, nullptr, 27, 24, nullptr, 2, 1.0f);
  // The live handle received null arrays with plausible counts, and that must not count as a
  // registration.
  EXPECT_FALSE(static_cast<zk::deform::ArapDeformer *>(handle.get())->registered());
}

// Every refusal through the exports, with its reason; a deformation that
// works leaves the reason alone. Each row names the deformer it calls: none
// (a null handle), a fresh one or one registered and compiled.
TEST(ArapDeformer, EachRefusalSaysWhy) {
  const Mesh mesh = Grid(3, 3);
  // The rows that call `fresh` are refusals, so it stays without a mesh and can serve the
  // compilation and solve rows after the registration rows. `ready` has a mesh and the handle set
  // {0, 8}.
  const zk::DeformerHandle fresh(zk_arap_init(10.0f)), ready(zk_arap_init(10.0f));
  const std::vector<int32_t> handles = {0, 8}, outside = {0, 9}, other = {0, 7};
  zk_arap_registration(ready.get(), mesh.vertices.data(), mesh.triangles.data(), mesh.floats(),
                       mesh.indices());
  zk_arap_compilation(ready.get(), handles.data(), 2);
  std::vector<float> vertices = mesh.vertices;
  const int32_t bad_index[] = {0, 1, 9}, repeated[] = {0, 1, 1};
  enum Which { kNull, kFresh, kReady };
  auto deformer = [&](Which which) -> void * {
    return which == kNull ? nullptr : which == kFresh ? fresh.get() : ready.get();
  };
  struct Registration {
    Which which;
    const float *vertices;
    const int32_t *triangles;
    int32_t floats, indices;
    const char *reason;
  };
  const float *rest = mesh.vertices.data();
  // Some rows have more than one thing to object to, and the expected reason then fixes which
  // check comes first. The row with -3 floats also carries an index of 9, yet the negative count
  // is the one reported.
  const Registration registrations[] = {
      {kNull, rest, nullptr, 27, 0, "null handle"},
      {kFresh, rest, bad_index, -3, 3, "vertexFloatCount -3 is negative"},
      {kFresh, rest, bad_index, 27, -1, "triangleIndexCount -1 is negative"},
      {kFresh, nullptr, bad_index, 27, 3, "null vertices for 9 vertices"},
      {kFresh, rest, nullptr, 27, 24, "null triangles for 8 triangles"},
      {kFresh, rest, bad_index, 27, 3, "triangle 0 names vertex 9, outside 0..8"},
      {kFresh, rest, repeated, 27, 3, "triangle 0 repeats a vertex (0, 1, 1)"},
      {kReady, rest, mesh.triangles.data(), 27, 24, "already has its mesh"},
  };
  struct Compilation {
    Which which;
    const int32_t *handles;
    int32_t count;
    const char *reason;
  };
  const Compilation compilations[] = {
      {kNull, handles.data(), 2, "null handle"},
      {kFresh, handles.data(), 2, "no mesh registered yet"},
      {kReady, handles.data(), -2, "handleCount -2 is negative"},
      {kReady, nullptr, 2, "null handles for 2 handles"},
      {kReady, outside.data(), 2, "handle 9 is outside 0..8"},
  };
  struct Solve {
    Which which;
    float *vertices;
    int32_t floats, indices;
    const int32_t *handles;
    const char *reason;
  };
  float *moving = vertices.data();
  const Solve solves[] = {
      {kNull, moving, 27, 24, handles.data(), "null handle"},
      {kFresh, moving, 27, 24, handles.data(), "no handle set compiled yet"},
      {kReady, nullptr, 27, 24, handles.data(), "null vertices"},
      {kReady, moving, 24, 24, handles.data(),
       "vertexFloatCount 24 is not that of the 9 vertices registered"},
      {kReady, moving, 27, 27, handles.data(),
       "triangleIndexCount 27 is not that of the 8 triangles registered"},
      {kReady, moving, 27, 24, outside.data(), "handle 9 is outside 0..8"},
      {kReady, moving, 27, 24, other.data(), "the 2 handles differ from the 2 compiled"},
  };
  // Each closure copies its row but refers to the deformers and arrays of this test, so these must
  // live until CheckFailures has run. The exports return nothing, so the closures return a
  // constant and the refusal shows in the recorded reason.
  std::vector<zk::test::FailureRow> rows;
  for (const Registration &c : registrations)
    rows.push_back({"zk_arap_registration", {c.reason}, [&, c] {
                      zk_arap_registration(deformer(c.which), c.vertices, c.triangles, c.floats,
                                           c.indices);
                      return true;
                    }});
  for (const Compilation &c : compilations)
    rows.push_back({"zk_arap_compilation", {c.reason}, [&, c] {
                      zk_arap_compilation(deformer(c.which), c.handles, c.count);
                      return true;
                    }});
  for (const Solve &c : solves)
    rows.push_back({"zk_arap_solve", {c.reason}, [&, c] {
                      zk_arap_solve(deformer(c.which), c.vertices, nullptr, c.floats, c.indices,
                                    c.handles, 2, 1.0f);
                      return true;
                    }});
  zk::test::CheckFailures(rows);
  // The solve rows received this array, so it also shows that a refused solve leaves the caller's
  // vertices alone.
  EXPECT_TRUE(SameBits(vertices, mesh.vertices));
  zk::test::CheckSuccessKeepsReason([&] {
    // The triangles are null here and the call still counts as a success: a solve checks the index
    // count against the registered mesh but needs no array.
    zk_arap_solve(ready.get(), moving, nullptr, 27, 24, handles.data(), 2, 1.0f);
    // One handle against two compiled is no refusal. Having fewer than two distinct handles means
    // there is nothing to solve, and this must be decided before the list is compared with the
    // compiled set.
    zk_arap_solve(ready.get(), moving, nullptr, 27, 24, handles.data(), 1, 1.0f);  // one handle
    return zk::DeformerHandle(zk_arap_init(2.0f)) != nullptr;
  });
}

TEST(ArapDeformer, VanishedSimilarityKeepsTheRestOrientation) {
  // Vertices 0, 1 and 2 coincide, so edge 0-1 (a boundary edge whose
  // neighbour is 2) has a zero fitter and a zero (c, s) in every solve.
  Mesh mesh;
  mesh.vertices = {1, 1, 0, 1, 1, 0, 1, 1, 0, 3, 0, 0, 3, 2, 0};
  mesh.triangles = {0, 1, 2, 1, 3, 2, 2, 3, 4};
  zk::deform::ArapDeformer deformer(100.0f);
  ASSERT_TRUE(deformer.Register(mesh.vertices.data(), mesh.triangles.data(), mesh.floats(),
                                mesh.indices()));
  // The checks below index edge 0 directly, so the test first makes sure that edge 0 is the
  // collapsed one.
  ASSERT_EQ(deformer.edges()[0].i, 0);
  ASSERT_EQ(deformer.edges()[0].j, 1);
  EXPECT_TRUE(deformer.edgeFitters[0].isZero(0.0f));
  const std::vector<int32_t> handles = {0, 4};
  ASSERT_TRUE(deformer.Compile(handles.data(), 2));
  std::vector<float> vertices = mesh.vertices;
  // This moves the x of vertex 0 and the y of vertex 4, the two handles, so the solve has real
  // work to do around the collapsed triangle.
  vertices[0] = -2.0f;
  vertices[3 * 4 + 1] = 5.0f;
  ASSERT_TRUE(
      deformer.Solve(vertices.data(), mesh.floats(), mesh.indices(), handles.data(), 2, 1.0f));
  // Dividing a zero (c, s) by its length would give NaN, which equals nothing. These comparisons
  // therefore fail if the vanished length is not treated separately.
  EXPECT_EQ(deformer.rotatedEdges[0], deformer.restEdges[0]);
  EXPECT_EQ(deformer.rotatedEdges[1], deformer.restEdges[1]);
  for (float f : vertices) EXPECT_TRUE(std::isfinite(f));
}

TEST(ArapDeformer, FittersRecoverASimilarityOfTheRestNeighbourhood) {
  // Every neighbourhood of a turned, scaled and shifted copy of the rest mesh
  // is that similarity: q = (c u_x + s u_y, c u_y - s u_x) for each rest
  // vector u, so a turn by phi scaled by k gives c = k cos(phi) and
  // s = -k sin(phi), and every edge row vanishes.
  const Mesh mesh = Grid(5, 4, 1.5f, 0.3f);
  zk::deform::ArapDeformer deformer(10.0f);
  ASSERT_TRUE(deformer.Register(mesh.vertices.data(), mesh.triangles.data(), mesh.floats(),
                                mesh.indices()));
  const float phi = 0.7f, k = 1.6f, tx = -3.0f, ty = 2.5f;
  // Solver vectors hold x at 2v and y at 2v + 1 without the tag, unlike the three floats per
  // vertex of the mesh arrays.
  zk::deform::ArapDeformer::Vector moved(2 * mesh.count());
  for (int32_t v = 0; v < mesh.count(); ++v) {
    const float x = mesh.vertices[3 * v], y = mesh.vertices[3 * v + 1];
    moved[2 * v] = k * (std::cos(phi) * x - std::sin(phi) * y) + tx;
    moved[2 * v + 1] = k * (std::sin(phi) * x + std::cos(phi) * y) + ty;
  }
  const float kCoefficientTolerance = 1e-4f;  // single-precision fits of order-1 values
  ASSERT_EQ(deformer.edgeFitters.size(), deformer.edges().size());
  for (size_t e = 0; e < deformer.edges().size(); ++e) {
    const zk::deform::ArapEdge &edge = deformer.edges()[e];
    const int32_t ids[] = {edge.i, edge.j, edge.l, edge.r};
    // An interior edge has a neighbour on both sides and uses four vertices, so 8 coordinates. A
    // boundary edge has only l and uses 6; the loop bound then keeps ids[3] from being read.
    zk::deform::ArapDeformer::Vector coordinates(edge.interior() ? 8 : 6);
    for (int q = 0; q < coordinates.size() / 2; ++q)
      coordinates.segment(2 * q, 2) = moved.segment(2 * ids[q], 2);
    const zk::deform::ArapDeformer::Vector cs = deformer.edgeFitters[e] * coordinates;
    // With k = 1.6 and phi = 0.7 the expected pair is about (1.224, -1.031) for each edge. The
    // shift (tx, ty) must not appear in it.
    EXPECT_NEAR(cs[0], k * std::cos(phi), kCoefficientTolerance) << "edge " << e;
    EXPECT_NEAR(cs[1], -k * std::sin(phi), kCoefficientTolerance) << "edge " << e;
  }
  EXPECT_LT((deformer.edgeErrorMatrix * moved).cwiseAbs().maxCoeff(), 1e-4f);
}

// The sparse accumulations (normal matrices, right-hand sides) against the
// dense products they stand for, on a jittered grid with moved handles.
TEST(ArapDeformer, MatchesTheDenseFormulation) {
  const Mesh mesh = Grid(5, 4, 1.0f, 0.25f);
  zk::deform::ArapDeformer deformer(50.0f);
  ASSERT_TRUE(deformer.Register(mesh.vertices.data(), mesh.triangles.data(), mesh.floats(),
                                mesh.indices()));
  using Matrix = zk::deform::ArapDeformer::Matrix;
  using Vector = zk::deform::ArapDeformer::Vector;
  const Matrix &A = deformer.edgeErrorMatrix, &D = deformer.edgeDifferenceMatrix;
  // Entries are sums of a few dozen products of order 1.
  constexpr float kNormalTolerance = 1e-4f;
  EXPECT_TRUE(((A.transpose() * A) - deformer.errorNormal).cwiseAbs().maxCoeff() <
              kNormalTolerance);
  // Unlike the error matrix above, this product is compared without a tolerance, so the sparse sum
  // has to be exact.
  EXPECT_TRUE(((D.transpose() * D) - deformer.differenceNormal).isZero(0.0f));

  // Every edge row is zero at the rest shape.
  Vector rest(2 * mesh.count());
  for (int32_t v = 0; v < mesh.count(); ++v) {
    rest[2 * v] = mesh.vertices[3 * v];
    rest[2 * v + 1] = mesh.vertices[3 * v + 1];
  }
  EXPECT_LT((A * rest).cwiseAbs().maxCoeff(), 1e-5f);

  const std::vector<int32_t> handles = {0, 4, 12, 19};
  ASSERT_TRUE(deformer.Compile(handles.data(), 4));
  // The x offset grows with the square of y (0.1 * y * y, so 0.9 at y = 3). Such a bend is no
  // similarity, so the edges cannot all agree on one rotation and both solves matter.
  std::vector<float> vertices = MoveHandles(mesh, handles, [](float x, float y) {
    return std::make_pair(x + 0.5f * y * y * 0.2f, y + 0.3f * x);
  });
  const float blend = 0.7f, w = deformer.constraintWeight;
  const Matrix &H = deformer.handleMatrix;
  Vector targets(8);
  for (int m = 0; m < 4; ++m) {
    // The targets carry the weight because the rows of H do: a row times the unknowns gives w * x.
    // In the normal equations the weight thus appears squared, 2500 for w = 50.
    targets[2 * m] = w * vertices[3 * handles[m]];
    targets[2 * m + 1] = w * vertices[3 * handles[m] + 1];
  }
  // The first solve minimises |A p|^2 + |H p - targets|^2. It lets each neighbourhood turn and
  // scale freely, and its result is used only to read off the rotations.
  const Vector first =
      (deformer.errorNormal + H.transpose() * H).ldlt().solve(H.transpose() * targets);
  Vector turned(D.rows());
  for (size_t k = 0; k < deformer.edges().size(); ++k) {
    const zk::deform::ArapEdge &e = deformer.edges()[k];
    Vector coordinates(e.interior() ? 8 : 6);
    const int32_t ids[] = {e.i, e.j, e.l, e.r};
    for (int q = 0; q < coordinates.size() / 2; ++q)
      coordinates.segment(2 * q, 2) = first.segment(2 * ids[q], 2);
    const Vector cs = deformer.edgeFitters[k] * coordinates;
    const float rho = std::sqrt(cs[1] * cs[1] + cs[0] * cs[0]);
    // Dividing by rho removes the scale, then the blend moves the pair from (1, 0) towards the
    // fitted rotation. For cs = (0, 2) and blend 0.7 this gives c = 0.3 and s = 0.7, so a rest
    // edge (1, 0) becomes (0.3, -0.7). The pair is not normalised again, so a partial blend can
    // shorten an edge.
    const float c = (cs[0] / rho - 1) * blend + 1, s = cs[1] / rho * blend;
    const float ex = deformer.restEdges[2 * k], ey = deformer.restEdges[2 * k + 1];
    turned[2 * k] = c * ex + s * ey;
    turned[2 * k + 1] = c * ey - s * ex;
  }
  // The second solve looks for positions whose edge differences match the turned edges while the
  // handles keep their weighted targets. Its edges have a fixed length and direction, which takes
  // out the scaling the first solve allowed.
  const Vector second = (deformer.differenceNormal + H.transpose() * H)
                            .ldlt()
                            .solve(D.transpose() * turned + H.transpose() * targets);

  // The deformer runs last because it overwrites `vertices`, from which the targets above were
  // read.
  ASSERT_TRUE(
      deformer.Solve(vertices.data(), mesh.floats(), mesh.indices(), handles.data(), 4, blend));
  // The turned edges are compared before the positions, so a mismatch in the first solve or the
  // blend can be told from one in the second solve.
  EXPECT_LT((deformer.rotatedEdges - turned).cwiseAbs().maxCoeff(), 1e-4f);
  for (int32_t v = 0; v < mesh.count(); ++v) {
    EXPECT_NEAR(vertices[3 * v], second[2 * v], kShapeTolerance);
    EXPECT_NEAR(vertices[3 * v + 1], second[2 * v + 1], kShapeTolerance);
  }
}

}  // namespace
