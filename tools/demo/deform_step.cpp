// Demo: a grid bent by moving its right column up and around, the left column
// held in place.
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/mesh_deform.h"
#include "common/mesh_io.h"
#include "registry.h"

ZK_DEMO_STEP(DeformStep, 80, "as-rigid-as-possible deformation (bend a grid)") {
  const int cols = 16, rows = 5;
  const float spacing = 10.0f;
  const zk::tool::Mesh2D rest = zk::tool::GridMesh(cols, rows, spacing);
  zk::tool::Mesh2D bent = rest;
  std::vector<int32_t> handles;
  // The right end is placed where a quarter bend of the beam would put it
  // (arc length kept along the middle row); the left column stays.
  const float length = (cols - 1) * spacing, middle = (rows - 1) * spacing * 0.5f;
  const float radius = 2.0f * length / 3.14159265f, cy = middle - radius;
  for (int y = 0; y < rows; ++y) {
    const int32_t left = y * cols, right = left + cols - 1;
    handles.push_back(left);
    handles.push_back(right);
    const float rho = radius + (rest.vertices[3 * right + 1] - middle);
    bent.vertices[3 * right] = rho;  // angle 90 degrees: sin 1, cos 0
    bent.vertices[3 * right + 1] = cy;
  }
  // A refused mesh comes back unbent, which the stretch check below reports.
  zk::tool::DeformTimes times;
  if (zk::tool::DeformMesh(rest, handles, 1000.0f, 1.0f, &bent, &times) ==
      zk::tool::DeformStatus::kNoMemory)
    return 1;

  // How rigid the result is: the worst relative change of an edge length.
  double worst = 0.0;
  for (size_t t = 0; t < rest.triangles.size(); t += 3)
    for (int q = 0; q < 3; ++q) {
      const int32_t a = rest.triangles[t + q], b = rest.triangles[t + (q + 1) % 3];
      const double r = std::hypot(rest.vertices[3 * b] - rest.vertices[3 * a],
                                  rest.vertices[3 * b + 1] - rest.vertices[3 * a + 1]);
      const double d = std::hypot(bent.vertices[3 * b] - bent.vertices[3 * a],
                                  bent.vertices[3 * b + 1] - bent.vertices[3 * a + 1]);
      worst = std::fmax(worst, std::fabs(d / r - 1.0));
    }
  const std::string obj = context.Path("deform-bent.obj"), svg = context.Path("deform-bent.svg");
  if (!zk::tool::WriteObj(obj, bent) || !zk::tool::WriteMeshPairSvg(svg, rest, bent, handles)) {
    std::printf("   cannot write the deformed mesh\n");
    return 1;
  }
  context.Wrote(obj, "bent grid mesh (OBJ)");
  context.Wrote(svg, "rest and bent grid side by side");
  std::printf(
      "   %dx%d grid (%d vertices, %d triangles), %zu handles: setup %.1f ms, solve %.2f ms\n",
      cols, rows, cols * rows, rest.triangleCount(), handles.size(), times.setup_ms,
      times.solve_ms);
  std::printf("   right end bent round by 90 degrees; worst edge stretch %.1f%%\n", 100.0 * worst);
  return std::isfinite(worst) && worst > 0.0 ? 0 : 1;
}
