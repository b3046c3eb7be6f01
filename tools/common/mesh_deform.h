// The work of `zk deform`, also run by the demo: a 2-D mesh deformed as
// rigidly as possible by the library's deformer around moved handles.
#pragma once

#include <cstdint>
#include <vector>

#include "common/mesh_io.h"

namespace zk::tool {

enum class DeformStatus {
  kOk,
  kNoMemory,  // no deformer
  kRefused,   // the deformer left the mesh as it was (a mesh it refuses)
};

// Milliseconds spent on registration and compilation, and on the solve.
struct DeformTimes {
  double setup_ms = 0, solve_ms = 0;
};

// `deformed` holds `rest` with the handle vertices moved to their places on
// entry, and the deformed mesh on return.
DeformStatus DeformMesh(const Mesh2D &rest, const std::vector<int32_t> &handles, float weight,
                        float blend, Mesh2D *deformed, DeformTimes *times = nullptr);

}  // namespace zk::tool
