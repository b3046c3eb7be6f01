// zk lut: a .cube colour table read by the library (the parser's report and
// the loaded table's shape) and, on request, applied by the library to a
// picture or to every picture of a clip.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/cli.h"
#include "common/cube_apply.h"
#include "registry.h"

ZK_TOOL_COMMAND(RunLut, "lut",
                "FILE.cube | FILE.cube --apply PICTURE OUT.png [--tetrahedral] | FILE.cube "
                "--apply-video IN OUT [--tetrahedral] [--codec h264|hevc] [--crf 0..51] "
                "[--preset P]",
                "Read a .cube colour table (1-D, 3-D or a 1-D shaper then 3-D) and report its "
                "shape, or apply it to a picture or to every picture of a clip.");

namespace {

const char kOptions[] =
    "options:\n"
    "  --apply PICTURE OUT.png  map the first picture of PICTURE through the table, write PNG\n"
    "  --apply-video IN OUT     map every picture of IN through the table and encode OUT\n"
    "                           (sound kept, as zk export does)\n"
    "  --tetrahedral            tetrahedral interpolation of the 3-D table (default trilinear)\n"
    "  --codec h264|hevc        video codec of OUT (--apply-video; default h264)\n"
    "  --crf 0..51              constant rate factor of OUT (--apply-video; default 23)\n"
    "  --preset P               encoder preset: ultrafast, superfast, veryfast, faster, fast,\n"
    "                           medium, slow, slower, veryslow or placebo (--apply-video;\n"
    "                           default medium)\n"
    "  -o OUT                   OUT given as an option instead of after PICTURE or IN\n"
    "  -h, --help               this text\n"
    "Without --apply or --apply-video the parser's report is printed, then the table's shape.\n"
    "Exit status: 0 done, 1 the table is incomplete or malformed or the work failed, 2 usage.\n";

const char *const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                "medium",    "slow",      "slower",   "veryslow", "placebo"};

bool IsPreset(const std::string &name) {
  for (const char *preset : kPresets)
    if (name == preset) return true;
  return false;
}

// A decimal integer from `low` to `high`, all of `text`.
bool DecimalInRange(const std::string &text, long low, long high, long *value) {
  if (text.empty() || text.size() > 9) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] >= '0' && text[i] <= '9') && !(i == 0 && text[i] == '-' && text.size() > 1))
      return false;
  *value = std::strtol(text.c_str(), nullptr, 10);
  return *value >= low && *value <= high;
}

int Problem(const std::string &problem) { return zktool::UsageProblem("lut", problem); }

}  // namespace

static int RunLut(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      const zktool::Command *command = zktool::FindCommand("lut");
      std::printf("usage: zk lut %s\n  %s\n%s", command->usage, command->summary, kOptions);
      return 0;
    }
  zktool::Args args(argc, argv, {"--apply", "--apply-video", "-o", "--codec", "--crf", "--preset"},
                    {"--tetrahedral"});
  if (!args.ok()) return Problem(args.error());
  const bool picture = args.Has("--apply"), video = args.Has("--apply-video");
  if (picture && video) return Problem("--apply and --apply-video cannot be used together");
  const std::vector<std::string> &positional = args.positional();
  if (positional.empty()) return Problem("expected FILE.cube");
  for (const char *option : {"--codec", "--crf", "--preset"})
    if (args.Has(option) && !video) return Problem(std::string(option) + " needs --apply-video");
  if (!picture && !video) {
    if (args.Has("--tetrahedral")) return Problem("--tetrahedral needs --apply or --apply-video");
    if (args.Has("-o")) return Problem("-o needs --apply or --apply-video");
  }
  // OUT follows PICTURE / IN, or comes as -o OUT.
  const size_t expected = (picture || video) && !args.Has("-o") ? 2 : 1;
  if (positional.size() != expected) {
    if (positional.size() < expected)
      return Problem(std::string("expected OUT after ") +
                     (picture ? "--apply PICTURE" : "--apply-video IN"));
    return Problem("unexpected argument '" + positional[expected] + "'");
  }
  const std::string &path = positional[0];
  const std::string out = expected == 2 ? positional[1] : args.Get("-o");

  zktool::ExportOptions export_options;
  export_options.command = "lut";
  if (video) {
    export_options.in = args.Get("--apply-video");
    export_options.out = out;
    const std::string codec = args.Get("--codec", "h264");
    if (codec != "h264" && codec != "hevc")
      return Problem("--codec must be h264 or hevc, not '" + codec + "'");
    export_options.hevc = codec == "hevc";
    if (args.Has("--crf") && !DecimalInRange(args.Get("--crf"), 0, 51, &export_options.crf))
      return Problem("--crf must be an integer from 0 to 51, not '" + args.Get("--crf") + "'");
    export_options.preset = args.Get("--preset", export_options.preset);
    if (!IsPreset(export_options.preset))
      return Problem(
          "--preset must be one of ultrafast, superfast, veryfast, faster, fast, "
          "medium, slow, slower, veryslow, placebo, not '" +
          export_options.preset + "'");
  }

  if (!picture && !video) {
    const zktool::CubeFile report = zktool::ParseCube(path);
    if (!report.table) {
      std::fprintf(stderr, "zk lut: cannot read %s\n", path.c_str());
      return 1;
    }
  }
  zktool::CubeShape shape;
  zktool::LoadedCube table = zktool::LoadCube(path, &shape);
  if (!table) {
    std::fprintf(stderr, "zk lut: %s is not a complete, well-formed table%s\n", path.c_str(),
                 picture || video ? "; nothing applied" : "");
    return 1;
  }
  std::printf("%s\n", zktool::DescribeCube(shape).c_str());
  std::fflush(stdout);
  if (!picture && !video) return 0;

  const int32_t interpolation = args.Has("--tetrahedral") ? 1 : 0;
  if (video) return zktool::ApplyCubeToVideo(table.get(), interpolation, export_options);

  const std::string in = args.Get("--apply");
  int width = 0, height = 0;
  switch (zktool::ApplyCubeToFile(table.get(), interpolation, in, out, &width, &height)) {
    case zktool::CubeApplyStatus::kCannotRead:
      std::fprintf(stderr, "zk lut: cannot read a picture from %s\n", in.c_str());
      return 1;
    case zktool::CubeApplyStatus::kNotApplied:
      std::fprintf(stderr, "zk lut: the table could not be applied\n");
      return 1;
    case zktool::CubeApplyStatus::kCannotWrite:
      return 1;
    case zktool::CubeApplyStatus::kOk:
      break;
  }
  std::printf("applied (%s) to %dx%d, wrote %s\n", zktool::InterpolationName(interpolation), width,
              height, out.c_str());
  return 0;
}
