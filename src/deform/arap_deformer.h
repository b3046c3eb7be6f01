// Two-step, edge-based as-rigid-as-possible deformation of a 2-D triangle
// mesh. The first linear solve lets every edge neighbourhood take its best
// similarity; the fitted rotations are then normalised (scale removed, blended
// with the rest orientation) and a second linear solve fits the edges to their
// turned rest vectors. Handles are soft constraints of a fixed weight.
//
// Everything is dense single precision. The expensive parts (per-edge fitters,
// normal matrices, the two factorisations) are computed by Register and
// Compile, which also size the working vectors; a Solve costs two
// back-substitutions, one small product per edge and a pass over the edges
// for each right-hand side.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace zk::deform {

// One enumerated edge: first vertex i, second vertex j, the neighbour l of the
// first triangle listing the edge and, for an interior edge, r of the second
// (-1 for a boundary edge).
struct ArapEdge {
  int32_t i;
  int32_t j;
  int32_t l;
  int32_t r;
  bool interior() const { return r >= 0; }
};

class ArapDeformer {
 public:
  using Matrix = Eigen::MatrixXf;  // column-major, float elements
  using Vector = Eigen::VectorXf;

  explicit ArapDeformer(float weight) : constraintWeight(weight) {}

  // Takes the rest mesh: `vertexFloatCount` floats (x, y and a third float
  // that is never read per vertex) and `triangleIndexCount` vertex indices.
  // Refused (returns false, nothing changes) after an earlier successful
  // registration, for negative counts, null arrays with a positive count, an
  // index outside the vertex range or a triangle that repeats a vertex.
  bool Register(const float *vertices, const int32_t *triangles, int32_t vertexFloatCount,
                int32_t triangleIndexCount);

  // Fixes the handle vertices (duplicates count once, ascending order) and
  // factorises both systems. Refused before registration, for a negative
  // count, a null array with a positive count or an index outside the vertex
  // range; a refused call changes nothing (a handle set compiled before stays).
  bool Compile(const int32_t *handles, int32_t handleCount);

  // Deforms `vertices` in place for the handles' target positions (their x
  // and y in the array). Fewer than two distinct handles leave the array as
  // passed. Refused (array untouched) before compilation, when the counts do
  // not match the registered mesh, or when the handle set differs from the
  // compiled one. The triangles are those of registration; the edges
  // enumerated then are reused.
  bool Solve(float *vertices, int32_t vertexFloatCount, int32_t triangleIndexCount,
             const int32_t *handles, int32_t handleCount, float rotationBlend);

  bool registered() const { return registered_; }
  bool compiled() const { return compiled_; }
  int32_t vertexCount() const { return n_; }
  int32_t triangleCount() const { return t_; }
  const std::vector<ArapEdge> &edges() const { return edges_; }
  const std::vector<int32_t> &handleVertices() const { return handles_; }

  // The deformer's record. Vertex i owns the variables 2i (x) and 2i + 1 (y);
  // edge k owns the rows 2k and 2k + 1.
  Matrix edgeErrorMatrix;  // 2E x 2n: current edge minus fitted similarity of the rest edge
  Matrix handleMatrix;     // 2S x 2n: constraintWeight at each handle's x and y
  Vector handleTargets;    // 2S: weighted handle targets, ascending handle order
  std::vector<Matrix> edgeFitters;  // 2x6 or 2x8 per edge: absolute coordinates -> (c, s)
  Matrix edgeDifferenceMatrix;      // 2E x 2n: -1 at the first vertex, +1 at the second
  Vector restEdges;                 // 2E: second vertex minus first, at rest
  Vector rotatedEdges;              // 2E: rest edges turned by the fitted rotations
  Matrix errorNormal;               // 2n x 2n: edgeErrorMatrix' * edgeErrorMatrix
  Matrix differenceNormal;          // 2n x 2n: edgeDifferenceMatrix' * edgeDifferenceMatrix
  Eigen::LDLT<Matrix> similaritySolver;
  Eigen::LDLT<Matrix> fittingSolver;
  float constraintWeight;
  std::vector<bool> edgeVisited;  // one bit per ordered vertex pair
  std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> edgeTriangles;

 private:
  // Visits the distinct edges of the triangle array in the deformer's order,
  // numbering them from 0: edge i->j is new unless (i, j) or (j, i) was seen.
  template <typename Visit>
  void EnumerateEdges(const int32_t *triangles, Visit &&visit);
  void FitEdge(const float *vertices, int32_t k, const ArapEdge &edge);
  void AccumulateErrorNormal();
  void AccumulateDifferenceNormal();
  // False, with the reason recorded, for a negative count or a null array
  // with a positive one.
  static bool HandleArguments(const int32_t *handles, int32_t handleCount);
  // Sorted distinct copy of the host's handles into `out`; false, with the
  // reason recorded, if one is outside the vertex range.
  bool NormaliseHandles(const int32_t *handles, int32_t handleCount,
                        std::vector<int32_t> &out) const;

  bool registered_ = false;
  bool compiled_ = false;
  int32_t n_ = 0;
  int32_t t_ = 0;
  std::vector<ArapEdge> edges_;
  std::vector<int32_t> handles_;       // compiled handles, ascending and distinct
  std::vector<int32_t> solveHandles_;  // scratch for a solve's handle set
  Vector firstRhs_, firstSolution_, secondRhs_, secondSolution_;
};

}  // namespace zk::deform
