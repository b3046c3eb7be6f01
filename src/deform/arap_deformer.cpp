#include "deform/arap_deformer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "frame/failure.h"

namespace zk::deform {

namespace {

// The distinct vertices of an edge's neighbourhood, in the fitter's column
// order (i, j, l [, r]); a vertex that appears twice (an edge listed by two
// copies of one triangle) is kept once.
int NeighbourhoodVertices(const ArapEdge &edge, int32_t out[4]) {
  const int32_t all[4] = {edge.i, edge.j, edge.l, edge.r};
  int count = 0;
  for (int q = 0; q < (edge.interior() ? 4 : 3); ++q) {
    if (std::find(out, out + count, all[q]) == out + count) out[count++] = all[q];
  }
  return count;
}

// normal += rows' * rows for the rows 2k, 2k + 1 of every edge, whose only
// non-zero columns are those of the edge's neighbourhood vertices. Gives the
// dense product's value without touching the zeros.
void AccumulateNormal(const ArapDeformer::Matrix &rows, const std::vector<ArapEdge> &edges,
                      ArapDeformer::Matrix &normal) {
  for (size_t k = 0; k < edges.size(); ++k) {
    int32_t vertices[4];
    int count = NeighbourhoodVertices(edges[k], vertices);
    Eigen::Index columns[8];
    for (int q = 0; q < count; ++q) {
      columns[2 * q] = 2 * static_cast<Eigen::Index>(vertices[q]);
      columns[2 * q + 1] = columns[2 * q] + 1;
    }
    const Eigen::Index r0 = 2 * static_cast<Eigen::Index>(k), r1 = r0 + 1;
    for (int b = 0; b < 2 * count; ++b) {
      const float xb = rows(r0, columns[b]), yb = rows(r1, columns[b]);
      for (int a = 0; a < 2 * count; ++a)
        normal(columns[a], columns[b]) += rows(r0, columns[a]) * xb + rows(r1, columns[a]) * yb;
    }
  }
}

}  // namespace

template <typename Visit>
void ArapDeformer::EnumerateEdges(const int32_t *triangles, Visit &&visit) {
  const size_t n = static_cast<size_t>(n_);
  std::fill(edgeVisited.begin(), edgeVisited.end(), false);
  int32_t k = 0;
  for (int32_t tau = 0; tau < t_; ++tau) {
    const int32_t *corner = triangles + 3 * static_cast<size_t>(tau);
    for (int side = 0; side < 3; ++side) {
      const int32_t i = corner[side], j = corner[(side + 1) % 3];
      const size_t ij = static_cast<size_t>(i) * n + static_cast<size_t>(j);
      const size_t ji = static_cast<size_t>(j) * n + static_cast<size_t>(i);
      if (edgeVisited[ij] || edgeVisited[ji]) continue;
      edgeVisited[ij] = true;
      edgeVisited[ji] = true;
      visit(k++, i, j);
    }
  }
}

bool ArapDeformer::Register(const float *vertices, const int32_t *triangles,
                            int32_t vertexFloatCount, int32_t triangleIndexCount) {
  ZK_FAIL_IF(registered_, false, kNoLog, "the deformer already has its mesh");
  ZK_FAIL_IF(vertexFloatCount < 0, false, kNoLog, "vertexFloatCount %d is negative",
             vertexFloatCount);
  ZK_FAIL_IF(triangleIndexCount < 0, false, kNoLog, "triangleIndexCount %d is negative",
             triangleIndexCount);
  const int32_t n = vertexFloatCount / 3, t = triangleIndexCount / 3;
  ZK_FAIL_IF(n > 0 && vertices == nullptr, false, kNoLog, "null vertices for %d vertices", n);
  ZK_FAIL_IF(t > 0 && triangles == nullptr, false, kNoLog, "null triangles for %d triangles", t);
  for (int32_t tau = 0; tau < t; ++tau) {
    const int32_t *c = triangles + 3 * static_cast<size_t>(tau);
    for (int q = 0; q < 3; ++q)
      ZK_FAIL_IF(c[q] < 0 || c[q] >= n, false, kNoLog, "triangle %d names vertex %d, outside 0..%d",
                 tau, c[q], n - 1);
    ZK_FAIL_IF(c[0] == c[1] || c[1] == c[2] || c[2] == c[0], false, kNoLog,
               "triangle %d repeats a vertex (%d, %d, %d)", tau, c[0], c[1], c[2]);
  }

  // A registration that ran out of memory half-way may be retried: start clean.
  n_ = n;
  t_ = t;
  edgeTriangles.clear();
  edgeFitters.clear();
  edges_.clear();

  for (int32_t tau = 0; tau < t; ++tau) {
    const int32_t *c = triangles + 3 * static_cast<size_t>(tau);
    for (int side = 0; side < 3; ++side) {
      const int32_t a = c[side], b = c[(side + 1) % 3];
      edgeTriangles[{a, b}].push_back(tau);
      edgeTriangles[{b, a}].push_back(tau);
    }
  }

  edgeVisited.assign(static_cast<size_t>(n) * static_cast<size_t>(n), false);
  EnumerateEdges(triangles, [&](int32_t, int32_t i, int32_t j) {
    const std::vector<int32_t> &list = edgeTriangles.at({i, j});
    auto third = [&](int32_t tau) {
      const int32_t *c = triangles + 3 * static_cast<size_t>(tau);
      for (int q = 0; q < 3; ++q)
        if (c[q] != i && c[q] != j) return c[q];
      return c[0];  // unreachable: triangles repeat no vertex
    };
    ArapEdge edge{i, j, third(list[0]), -1};
    if (list.size() >= 2) edge.r = third(list[1]);
    edges_.push_back(edge);
  });

  // Every matrix is sized from the edges actually enumerated, so a mesh that
  // is not a single disk cannot index outside them.
  const Eigen::Index rows = 2 * static_cast<Eigen::Index>(edges_.size());
  const Eigen::Index unknowns = 2 * static_cast<Eigen::Index>(n);
  edgeErrorMatrix = Matrix::Zero(rows, unknowns);
  edgeFitters.reserve(edges_.size());
  for (size_t k = 0; k < edges_.size(); ++k) FitEdge(vertices, static_cast<int32_t>(k), edges_[k]);

  edgeDifferenceMatrix = Matrix::Zero(rows, unknowns);
  restEdges = Vector::Zero(rows);
  for (size_t k = 0; k < edges_.size(); ++k) {
    const Eigen::Index r = 2 * static_cast<Eigen::Index>(k);
    const int32_t i = edges_[k].i, j = edges_[k].j;
    edgeDifferenceMatrix(r, 2 * i) = -1.0f;
    edgeDifferenceMatrix(r, 2 * j) = 1.0f;
    edgeDifferenceMatrix(r + 1, 2 * i + 1) = -1.0f;
    edgeDifferenceMatrix(r + 1, 2 * j + 1) = 1.0f;
    restEdges[r] = vertices[3 * j] - vertices[3 * i];
    restEdges[r + 1] = vertices[3 * j + 1] - vertices[3 * i + 1];
  }

  errorNormal = Matrix::Zero(unknowns, unknowns);
  AccumulateNormal(edgeErrorMatrix, edges_, errorNormal);
  differenceNormal = Matrix::Zero(unknowns, unknowns);
  AccumulateNormal(edgeDifferenceMatrix, edges_, differenceNormal);
  rotatedEdges = Vector::Zero(rows);
  registered_ = true;
  return true;
}

void ArapDeformer::FitEdge(const float *p, int32_t k, const ArapEdge &edge) {
  const int32_t i = edge.i;
  const int32_t others[3] = {edge.j, edge.l, edge.r};
  const int vectors = edge.interior() ? 3 : 2;  // e, d_l [, d_r], relative to vertex i

  Matrix g(2 * vectors, 2);
  for (int q = 0; q < vectors; ++q) {
    const float ux = p[3 * others[q]] - p[3 * i];
    const float uy = p[3 * others[q] + 1] - p[3 * i + 1];
    g(2 * q, 0) = ux;
    g(2 * q, 1) = uy;
    g(2 * q + 1, 0) = uy;
    g(2 * q + 1, 1) = -ux;
  }
  // A degenerate neighbourhood (all vectors zero) has a zero pseudo-inverse and
  // so a zero fitter, rather than a division by zero.
  const Matrix gram = g.transpose() * g;
  const Eigen::CompleteOrthogonalDecomposition<Matrix> decomposition(gram);
  const Matrix pinv = decomposition.pseudoInverse() * g.transpose();  // 2 x 2*vectors

  // The fitter acts on the absolute coordinates (i, j, l [, r]): relative
  // vectors are absolute ones minus vertex i, so i's columns are minus the sum
  // of the others.
  const int columns = 2 * vectors + 2;
  Matrix fitter(2, columns);
  fitter.rightCols(2 * vectors) = pinv;
  for (int row = 0; row < 2; ++row) {
    float sumX = pinv(row, 0) + pinv(row, 2), sumY = pinv(row, 1) + pinv(row, 3);
    if (edge.interior()) {
      sumX += pinv(row, 4);
      sumY += pinv(row, 5);
    }
    fitter(row, 0) = -sumX;
    fitter(row, 1) = -sumY;
  }

  // H_k = E_k - [[ex, ey], [ey, -ex]] * fitter, E_k being -1 at i's x and y
  // and +1 at j's.
  const float ex = g(0, 0), ey = g(0, 1);
  Matrix h(2, columns);
  for (int column = 0; column < columns; ++column) {
    const float m0 = fitter(0, column), m1 = fitter(1, column);
    const float e0 = column == 0 ? -1.0f : column == 2 ? 1.0f : 0.0f;
    const float e1 = column == 1 ? -1.0f : column == 3 ? 1.0f : 0.0f;
    h(0, column) = e0 - (ex * m0 + ey * m1);
    h(1, column) = e1 - (ey * m0 - ex * m1);
  }

  const int32_t vertices[4] = {i, edge.j, edge.l, edge.r};
  const Eigen::Index row = 2 * static_cast<Eigen::Index>(k);
  for (int q = 0; q < vectors + 1; ++q) {
    const Eigen::Index column = 2 * static_cast<Eigen::Index>(vertices[q]);
    for (int d = 0; d < 2; ++d) {
      edgeErrorMatrix(row, column + d) += h(0, 2 * q + d);
      edgeErrorMatrix(row + 1, column + d) += h(1, 2 * q + d);
    }
  }
  edgeFitters.push_back(fitter);
}

bool ArapDeformer::HandleArguments(const int32_t *handles, int32_t handleCount) {
  ZK_FAIL_IF(handleCount < 0, false, kNoLog, "handleCount %d is negative", handleCount);
  ZK_FAIL_IF(handleCount > 0 && handles == nullptr, false, kNoLog, "null handles for %d handles",
             handleCount);
  return true;
}

bool ArapDeformer::NormaliseHandles(const int32_t *handles, int32_t handleCount,
                                    std::vector<int32_t> &out) const {
  out.assign(handles, handles + handleCount);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  ZK_FAIL_IF(!out.empty() && out.front() < 0, false, kNoLog, "handle %d is outside 0..%d",
             out.front(), n_ - 1);
  ZK_FAIL_IF(!out.empty() && out.back() >= n_, false, kNoLog, "handle %d is outside 0..%d",
             out.back(), n_ - 1);
  return true;
}

bool ArapDeformer::Compile(const int32_t *handles, int32_t handleCount) {
  ZK_FAIL_IF(!registered_, false, kNoLog, "no mesh registered yet");
  if (!HandleArguments(handles, handleCount)) return false;
  std::vector<int32_t> sorted;
  if (!NormaliseHandles(handles, handleCount, sorted)) return false;

  compiled_ = false;
  handles_ = std::move(sorted);
  const Eigen::Index s = static_cast<Eigen::Index>(handles_.size());
  const Eigen::Index unknowns = 2 * static_cast<Eigen::Index>(n_);
  const float w = constraintWeight;
  handleMatrix = Matrix::Zero(2 * s, unknowns);
  for (Eigen::Index m = 0; m < s; ++m) {
    handleMatrix(2 * m, 2 * handles_[m]) = w;
    handleMatrix(2 * m + 1, 2 * handles_[m] + 1) = w;
  }
  handleTargets = Vector::Zero(2 * s);

  // transpose(handleMatrix) * handleMatrix is w*w on the handles' diagonal
  // entries and zero elsewhere.
  Matrix system = errorNormal;
  for (int32_t h : handles_) {
    system(2 * h, 2 * h) += w * w;
    system(2 * h + 1, 2 * h + 1) += w * w;
  }
  similaritySolver.compute(system);
  system = differenceNormal;
  for (int32_t h : handles_) {
    system(2 * h, 2 * h) += w * w;
    system(2 * h + 1, 2 * h + 1) += w * w;
  }
  fittingSolver.compute(system);

  firstRhs_.resize(unknowns);
  firstSolution_.resize(unknowns);
  secondRhs_.resize(unknowns);
  secondSolution_.resize(unknowns);
  solveHandles_.reserve(std::max<size_t>(handles_.size(), static_cast<size_t>(handleCount)));
  compiled_ = true;
  return true;
}

bool ArapDeformer::Solve(float *a, int32_t vertexFloatCount, int32_t triangleIndexCount,
                         const int32_t *handles, int32_t handleCount, float rotationBlend) {
  ZK_FAIL_IF(!compiled_, false, kNoLog, "no handle set compiled yet");
  ZK_FAIL_IF(a == nullptr, false, kNoLog, "null vertices");
  ZK_FAIL_IF(vertexFloatCount < 0 || vertexFloatCount / 3 != n_, false, kNoLog,
             "vertexFloatCount %d is not that of the %d vertices registered", vertexFloatCount, n_);
  ZK_FAIL_IF(triangleIndexCount < 0 || triangleIndexCount / 3 != t_, false, kNoLog,
             "triangleIndexCount %d is not that of the %d triangles registered", triangleIndexCount,
             t_);
  if (!HandleArguments(handles, handleCount)) return false;
  if (!NormaliseHandles(handles, handleCount, solveHandles_)) return false;
  if (solveHandles_.size() < 2) return true;  // nothing to solve for: the array stays
  ZK_FAIL_IF(solveHandles_ != handles_, false, kNoLog,
             "the %zu handles differ from the %zu compiled", solveHandles_.size(), handles_.size());

  const float w = constraintWeight;
  const float tau = rotationBlend;
  const Eigen::Index s = static_cast<Eigen::Index>(handles_.size());
  for (Eigen::Index m = 0; m < s; ++m) {
    handleTargets[2 * m] = w * a[3 * handles_[m]];
    handleTargets[2 * m + 1] = w * a[3 * handles_[m] + 1];
  }

  // First step: best similarity per neighbourhood; the edge rows have a zero
  // right-hand side, the handle rows give w * targets at the handles' entries.
  firstRhs_.setZero();
  for (Eigen::Index m = 0; m < s; ++m) {
    firstRhs_[2 * handles_[m]] = w * handleTargets[2 * m];
    firstRhs_[2 * handles_[m] + 1] = w * handleTargets[2 * m + 1];
  }
  firstSolution_ = similaritySolver.solve(firstRhs_);

  // Normalise each fitted similarity to a rotation, blend it with the rest
  // orientation and turn the rest edge by it.
  for (size_t k = 0; k < edges_.size(); ++k) {
    const ArapEdge &edge = edges_[k];
    const int32_t vertices[4] = {edge.i, edge.j, edge.l, edge.r};
    const int count = edge.interior() ? 4 : 3;
    float coordinates[8];
    for (int q = 0; q < count; ++q) {
      coordinates[2 * q] = firstSolution_[2 * vertices[q]];
      coordinates[2 * q + 1] = firstSolution_[2 * vertices[q] + 1];
    }
    const Matrix &fitter = edgeFitters[k];
    float c = 0.0f, sn = 0.0f;
    for (int q = 0; q < 2 * count; ++q) {
      c += fitter(0, q) * coordinates[q];
      sn += fitter(1, q) * coordinates[q];
    }
    const float rho = std::sqrt(sn * sn + c * c);
    float cRot = 1.0f, sRot = 0.0f;  // a vanished similarity keeps the rest orientation
    if (rho != 0.0f) {
      cRot = (c / rho - 1.0f) * tau + 1.0f;
      sRot = (sn / rho) * tau;
    }
    const Eigen::Index r = 2 * static_cast<Eigen::Index>(k);
    const float ex = restEdges[r], ey = restEdges[r + 1];
    rotatedEdges[r] = cRot * ex + sRot * ey;
    rotatedEdges[r + 1] = cRot * ey - sRot * ex;
  }

  // Second step: transpose(edgeDifferenceMatrix) * rotatedEdges (each edge adds
  // its vector at its second vertex and subtracts it at its first) plus the
  // handle term.
  secondRhs_.setZero();
  for (size_t k = 0; k < edges_.size(); ++k) {
    const Eigen::Index r = 2 * static_cast<Eigen::Index>(k);
    const int32_t i = edges_[k].i, j = edges_[k].j;
    secondRhs_[2 * i] -= rotatedEdges[r];
    secondRhs_[2 * j] += rotatedEdges[r];
    secondRhs_[2 * i + 1] -= rotatedEdges[r + 1];
    secondRhs_[2 * j + 1] += rotatedEdges[r + 1];
  }
  for (Eigen::Index m = 0; m < s; ++m) {
    secondRhs_[2 * handles_[m]] += w * handleTargets[2 * m];
    secondRhs_[2 * handles_[m] + 1] += w * handleTargets[2 * m + 1];
  }
  secondSolution_ = fittingSolver.solve(secondRhs_);

  for (int32_t v = 0; v < n_; ++v) {
    a[3 * v] = secondSolution_[2 * v];
    a[3 * v + 1] = secondSolution_[2 * v + 1];
  }
  return true;
}

}  // namespace zk::deform
