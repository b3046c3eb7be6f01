// zk lut: a .cube colour table parsed by the library and, on request, applied
// to an image.
#include <cstdio>
#include <string>

#include "common/cli.h"
#include "common/cube_apply.h"
#include "registry.h"

ZK_TOOL_COMMAND(RunLut, "lut", "FILE.cube [--apply IN.png -o OUT.png]",
                "Parse a .cube colour table (printing the parser's report) and optionally apply "
                "it to an image.");

static int RunLut(int argc, char **argv) {
  zktool::Args args(argc, argv, {"--apply", "-o"}, {});
  if (!args.ok() || args.positional().size() != 1 || args.Has("--apply") != args.Has("-o"))
    return zktool::UsageError("lut", "", args.ok() ? "" : "  " + args.error() + "\n");
  const std::string &path = args.positional()[0];
  const zktool::CubeFile cube = zktool::ParseCube(path);
  if (!cube.table) {
    std::fprintf(stderr, "zk lut: cannot read %s\n", path.c_str());
    return 1;
  }
  std::printf("%s\n", zktool::DescribeCube(cube.count, cube.size).c_str());
  if (!args.Has("--apply")) return 0;
  int width = 0, height = 0;
  switch (zktool::ApplyCubeToFile(cube, args.Get("--apply"), args.Get("-o"), &width, &height)) {
    case zktool::CubeApplyStatus::kCannotRead:
      std::fprintf(stderr, "zk lut: cannot read image %s\n", args.Get("--apply").c_str());
      return 1;
    case zktool::CubeApplyStatus::kCutShort:
      std::fprintf(stderr, "zk lut: the table is cut short; nothing applied\n");
      return 1;
    case zktool::CubeApplyStatus::kCannotWrite:
      return 1;
    case zktool::CubeApplyStatus::kOk:
      break;
  }
  std::printf("applied to %dx%d, wrote %s\n", width, height, args.Get("-o").c_str());
  return 0;
}
