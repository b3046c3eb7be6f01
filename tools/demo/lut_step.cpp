// Demo: a small 3-D cube file written, parsed, loaded and applied to a demo
// frame with both interpolations.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "common/cube_apply.h"
#include "registry.h"

namespace {

// A warm grade: red lifted, blue lowered, a gentle contrast curve.
bool WriteWarmCube(const std::string &path, int size) {
  FILE *file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  std::fprintf(file, "# zk demo: warm grade\nTITLE \"zk warm\"\nLUT_3D_SIZE %d\n\n", size);
  // Red runs fastest and blue slowest, the order in which a cube file lists its entries. Nesting
  // the loops the other way would swap red and blue in the loaded table.
  for (int b = 0; b < size; ++b)
    for (int g = 0; g < size; ++g)
      for (int r = 0; r < size; ++r) {
        // The 1.0 makes this a floating-point division, and size - 1 lets the last index reach
        // exactly 1: with size 17, index 8 gives 0.5 and 16 gives 1. The size must be at least 2,
        // or the divisor is zero.
        double v[3] = {r / (size - 1.0), g / (size - 1.0), b / (size - 1.0)};
        // Blends 30% of a smoothstep with 70% of the input. 0, 0.5 and 1 stay put, while 0.25
        // falls to 0.15625 * 0.3 + 0.175 = 0.2219.
        for (double &x : v) x = x * x * (3 - 2 * x) * 0.3 + x * 0.7;  // contrast
        // On 0..1 an exponent below 1 raises a value and one above 1 lowers it: 0.5 becomes about
        // 0.555 in red and 0.451 in blue. Both keep 0 and 1 fixed.
        std::fprintf(file, "%.6f %.6f %.6f\n", std::pow(v[0], 0.85), v[1], std::pow(v[2], 1.15));
      }
  // Closing writes out what is still buffered, so a late write error shows up here.
  return std::fclose(file) == 0;
}

// Runs the parser with standard output sent to `log_path`.
zk::tool::CubeFile ParseQuietly(const std::string &cube, const std::string &log_path) {
  // Text already buffered must leave before the descriptor is switched, or it would end up in the
  // log.
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Redirects only when both descriptors exist. Without `saved` there would be no way back to the
  // real output.
  if (saved >= 0 && log >= 0) dup2(log, STDOUT_FILENO);
  zk::tool::CubeFile table = zk::tool::ParseCube(cube);
  // The parser's buffered text has to be pushed out while descriptor 1 still points at the log.
  std::fflush(stdout);
  if (saved >= 0) {
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
  if (log >= 0) close(log);
  return table;
}

}  // namespace

ZK_DEMO_STEP(LutStep, 60, "cube colour table") {
  std::string cube = context.Path("warm.cube");
  if (!WriteWarmCube(cube, 17)) {
    std::printf("   cannot write %s\n", cube.c_str());
    return 1;
  }
  context.Wrote(cube, "3-D cube table, size 17");
  std::string log = context.Path("warm.cube.txt");
  const zk::tool::CubeFile report = ParseQuietly(cube, log);
  if (!report.table) {
    std::printf("   the parser could not read %s\n", cube.c_str());
    return 1;
  }
  context.Wrote(log, "the parser's printout for warm.cube");
  zk::tool::CubeShape shape;
  // Reads the file a second time, now through the loader. The parser's result above served only as
  // a check and for its printout.
  zk::LoadedCube table = zk::tool::LoadCube(cube, &shape);
  if (!table) {
    std::printf("   the loader refused %s\n", cube.c_str());
    return 1;
  }
  std::printf("   loaded: %s\n", zk::tool::DescribeCube(shape).c_str());

  const std::string &clip = zk::tool::DemoClip(context);
  if (clip.empty()) {
    std::printf("   no demo frame to apply the table to\n");
    return 1;
  }
  for (int32_t interpolation : {ZK_INTERPOLATION_TRILINEAR, ZK_INTERPOLATION_TETRAHEDRAL}) {
    const std::string name = interpolation == ZK_INTERPOLATION_TRILINEAR
                                 ? "lut_applied.png"
                                 : "lut_applied_tetrahedral.png";
    const std::string out = context.Path(name);
    int width = 0, height = 0;
    const zk::tool::CubeApplyStatus applied =
        zk::tool::ApplyCubeToFile(table.get(), interpolation, clip, out, &width, &height);
    if (applied == zk::tool::CubeApplyStatus::kCannotRead)
      std::printf("   cannot read the first demo frame\n");
    // The first interpolation that fails ends the step, so a picture already written stays listed
    // in the outputs.
    if (applied != zk::tool::CubeApplyStatus::kOk) return 1;
    context.Wrote(out, std::string("first demo frame through warm.cube (") +
                           zk::tool::InterpolationName(interpolation) + ")");
    if (interpolation == ZK_INTERPOLATION_TRILINEAR)
      std::printf("   applied to the first %dx%d demo frame\n", width, height);
  }
  return 0;
}
