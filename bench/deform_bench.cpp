// Deformer figures: registration + compilation, and one solve, for grid
// meshes of about 100, 500 and 1000 vertices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <utility>
#include <vector>

#include "common/mesh_io.h"
#include "deform/arap_deformer.h"
#include "zk.h"

namespace {

struct Grid {
  int cols, rows;
  std::vector<float> vertices;
  std::vector<int32_t> triangles;
  std::vector<int32_t> handles;
};

// Vertex count -> a grid near that size with the four corners as handles and
// the right side bent upwards.
Grid MakeGrid(int vertices) {
  Grid g;
  g.rows = static_cast<int>(std::lround(std::sqrt(vertices / 2.0)));
  g.cols = (vertices + g.rows - 1) / g.rows;
  zk::tool::Mesh2D mesh = zk::tool::GridMesh(g.cols, g.rows, 1.0f);
  g.vertices = std::move(mesh.vertices);
  g.triangles = std::move(mesh.triangles);
  g.handles = {0, g.cols - 1, (g.rows - 1) * g.cols, g.rows * g.cols - 1};
  return g;
}

void BM_ArapSetup(benchmark::State &state) {
  const Grid g = MakeGrid(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    void *deformer = zk_arap_init(1000.0f);
    zk_arap_registration(deformer, g.vertices.data(), g.triangles.data(),
                         static_cast<int32_t>(g.vertices.size()),
                         static_cast<int32_t>(g.triangles.size()));
    zk_arap_compilation(deformer, g.handles.data(), static_cast<int32_t>(g.handles.size()));
    zk_arap_free(deformer);
  }
  state.counters["fig_vertices"] = g.cols * g.rows;
}
BENCHMARK(BM_ArapSetup)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ArapSolve(benchmark::State &state) {
  const Grid g = MakeGrid(static_cast<int>(state.range(0)));
  const int32_t floats = static_cast<int32_t>(g.vertices.size());
  const int32_t indices = static_cast<int32_t>(g.triangles.size());
  void *deformer = zk_arap_init(1000.0f);
  zk_arap_registration(deformer, g.vertices.data(), g.triangles.data(), floats, indices);
  zk_arap_compilation(deformer, g.handles.data(), static_cast<int32_t>(g.handles.size()));
  std::vector<float> work = g.vertices;
  int frame = 0;
  for (auto _ : state) {
    // A drag: the right corners move a little further every solve.
    state.PauseTiming();
    work = g.vertices;
    const float lift = 0.05f * static_cast<float>(++frame % 100);
    work[3 * g.handles[1] + 1] += lift * g.cols;
    work[3 * g.handles[3] + 1] += lift * g.cols;
    state.ResumeTiming();
    zk_arap_solve(deformer, work.data(), g.triangles.data(), floats, indices, g.handles.data(),
                  static_cast<int32_t>(g.handles.size()), 1.0f);
    benchmark::DoNotOptimize(work.data());
  }
  zk_arap_free(deformer);
  state.counters["fig_vertices"] = g.cols * g.rows;
}
BENCHMARK(BM_ArapSolve)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// What registration's normal matrix would cost as the plain dense product
// transpose(edgeErrorMatrix) * edgeErrorMatrix; registration accumulates it
// from each edge's few non-zero columns instead.
void BM_ArapDenseErrorNormal(benchmark::State &state) {
  const Grid g = MakeGrid(static_cast<int>(state.range(0)));
  zk::deform::ArapDeformer deformer(1000.0f);
  deformer.Register(g.vertices.data(), g.triangles.data(), static_cast<int32_t>(g.vertices.size()),
                    static_cast<int32_t>(g.triangles.size()));
  zk::deform::ArapDeformer::Matrix normal;
  for (auto _ : state) {
    normal.noalias() = deformer.edgeErrorMatrix.transpose() * deformer.edgeErrorMatrix;
    benchmark::DoNotOptimize(normal.data());
  }
}
BENCHMARK(BM_ArapDenseErrorNormal)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
