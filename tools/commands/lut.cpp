// zk lut: a .cube colour table parsed by the library and, on request, applied
// to an image.
#include <cstdio>
#include <string>

#include "common/cli.h"
#include "common/cube_apply.h"
#include "common/cube_report.h"
#include "common/file_checks.h"
#include "common/image_io.h"
#include "common/output_file.h"
#include "registry.h"

ZK_TOOL_COMMAND(RunLut, "lut", "FILE.cube [--apply IN.png -o OUT.png]",
                "Parse a .cube colour table (printing the parser's report) and optionally apply "
                "it to an image.");

static int RunLut(int argc, char **argv) {
  zktool::CommandLine cli("lut", argc, argv);
  std::string path, apply, out;
  cli.Positional("FILE.cube", "colour table to parse", &path);
  cli.Text("--apply", "IN.png", "image to map through the table (with -o)", &apply);
  cli.Text("-o", "OUT.png", "picture to write the mapped image to (with --apply)", &out);
  if (!cli.Ready()) return cli.status();
  if (apply.empty() != out.empty()) return cli.Problem("--apply and -o go together");
  if (!out.empty()) {
    const std::string problem = zktool::ImageOutputProblem(out);
    if (!problem.empty()) return cli.Problem("-o " + out + ": " + problem);
    if (!zktool::CheckOutputIsNotInput("lut", out, {apply, path})) return 2;
  }
  zktool::OutputFile file(out.empty() ? std::string("lut.png") : out);
  if (!out.empty() && !zktool::CheckWritable("lut", file)) return 1;
  if (!zktool::CheckInput("lut", path)) return 1;
  if (!apply.empty() && !zktool::CheckInput("lut", apply)) return 1;
  const zktool::CubeFile cube = zktool::ParseCubeReporting(path);
  if (!cube.table) {
    std::fprintf(stderr, "zk lut: cannot read %s\n", path.c_str());
    return 1;
  }
  std::printf("%s\n", zktool::DescribeCube(cube.count, cube.size).c_str());
  if (apply.empty()) return 0;
  int width = 0, height = 0;
  switch (zktool::ApplyCubeToFile(cube, apply, file.path(), &width, &height)) {
    case zktool::CubeApplyStatus::kCannotRead:
      std::fprintf(stderr, "zk lut: cannot read image %s\n", apply.c_str());
      return 1;
    case zktool::CubeApplyStatus::kCutShort:
      std::fprintf(stderr, "zk lut: the table is cut short; nothing applied\n");
      return 1;
    case zktool::CubeApplyStatus::kCannotWrite:
      return 1;
    case zktool::CubeApplyStatus::kOk:
      break;
  }
  if (!file.Commit("lut")) return 1;
  std::printf("applied to %dx%d, wrote %s\n", width, height, out.c_str());
  return 0;
}
