#include <cstdio>
#include <string>

#include "common/cli.h"
#include "common/cube_apply.h"
#include "common/image_io.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunLut, "lut", "FILE.cube [--apply IN.png -o OUT.png]",
                "Parse a .cube colour table (printing the parser's report) and optionally apply "
                "it to an image.");

static int RunLut(int argc, char **argv) {
  zktool::Args args(argc, argv, {"--apply", "-o"}, {});
  if (!args.ok() || args.positional().size() != 1 || args.Has("--apply") != args.Has("-o")) {
    std::fprintf(stderr, "usage: zk lut FILE.cube [--apply IN.png -o OUT.png]%s%s\n",
                 args.ok() ? "" : "\n  ", args.error().c_str());
    return 2;
  }
  const std::string &path = args.positional()[0];
  int32_t count = 0, size = 0;
  float *table = zk_parse_cube(path.c_str(), &count, &size);
  if (table == nullptr) {
    std::fprintf(stderr, "zk lut: cannot read %s\n", path.c_str());
    return 1;
  }
  std::printf("%s\n", zktool::DescribeCube(count, size).c_str());
  int status = 0;
  if (args.Has("--apply")) {
    zktool::Image image;
    if (!zktool::ReadImage(args.Get("--apply"), zktool::PixelLayout::kRgb24, &image)) {
      std::fprintf(stderr, "zk lut: cannot read image %s\n", args.Get("--apply").c_str());
      status = 1;
    } else if (!zktool::ApplyCube(table, count, size, image.pixels.data(), image.width,
                                  image.height)) {
      std::fprintf(stderr, "zk lut: the table is cut short; nothing applied\n");
      status = 1;
    } else if (!zktool::WritePng(args.Get("-o"), image.pixels.data(), image.width, image.height,
                                 zktool::PixelLayout::kRgb24)) {
      status = 1;
    } else {
      std::printf("applied to %dx%d, wrote %s\n", image.width, image.height,
                  args.Get("-o").c_str());
    }
  }
  zk_free_cube(table);
  return status;
}
