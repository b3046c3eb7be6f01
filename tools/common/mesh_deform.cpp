#include "common/mesh_deform.h"

#include <chrono>
#include <string>

#include "zk.h"
#include "zk.hpp"

namespace zk::tool {

DeformStatus DeformMesh(const Mesh2D &rest, const std::vector<int32_t> &handles, float weight,
                        float blend, Mesh2D *deformed, DeformTimes *times) {
  const int32_t floats = static_cast<int32_t>(rest.vertices.size());
  const int32_t indices = static_cast<int32_t>(rest.triangles.size());
  const int32_t count = static_cast<int32_t>(handles.size());
  const std::vector<float> before = deformed->vertices;
  const auto start = std::chrono::steady_clock::now();
  DeformerHandle deformer(zk_arap_init(weight));
  if (!deformer) return DeformStatus::kNoMemory;
  // The calls return nothing; one that refuses says why (zk_last_error), and
  // the steps after it would only add that the one before did not happen.
  const std::string before_registration = zk_last_error();
  zk_arap_registration(deformer.get(), rest.vertices.data(), rest.triangles.data(), floats,
                       indices);
  if (before_registration != zk_last_error()) return DeformStatus::kRefused;
  const std::string before_compilation = zk_last_error();
  zk_arap_compilation(deformer.get(), handles.data(), count);
  if (before_compilation != zk_last_error()) return DeformStatus::kRefused;
  const auto compiled = std::chrono::steady_clock::now();
  zk_arap_solve(deformer.get(), deformed->vertices.data(), rest.triangles.data(), floats, indices,
                handles.data(), count, blend);
  const auto solved = std::chrono::steady_clock::now();
  if (times != nullptr) {
    using Ms = std::chrono::duration<double, std::milli>;
    times->setup_ms = Ms(compiled - start).count();
    times->solve_ms = Ms(solved - compiled).count();
  }
  // An untouched array means a refusal, unless no handle moved (then the rest
  // shape is the answer).
  bool moved = false;
  for (int32_t h : handles)
    moved = moved || before[3 * h] != rest.vertices[3 * h] ||
            before[3 * h + 1] != rest.vertices[3 * h + 1];
  return deformed->vertices == before && moved ? DeformStatus::kRefused : DeformStatus::kOk;
}

}  // namespace zk::tool
