// zk thumbs IN OUT.png [--count N] [--width W] [--exact]: a contact sheet of
// labelled pictures at equal times.
#include <string>

#include "common/cli.h"
#include "common/contact_sheet.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunThumbs, "thumbs", "IN OUT.png [--count N] [--width W] [--exact]",
                "Write a contact sheet of N pictures at equal times, each labelled with its "
                "time: key-frame pictures (fast), or exact frames with --exact.");

// "--NAME must be an integer from LOW to HIGH", and what was given instead.
static int RangeProblem(const char *name, int low, int high, const std::string &given) {
  return zktool::UsageProblem("thumbs", std::string(name) + " must be an integer from " +
                                            std::to_string(low) + " to " + std::to_string(high) +
                                            ", not '" + given + "'");
}

static int RunThumbs(int argc, char **argv) {
  zktool::Args args(argc, argv, {"--count", "--width"}, {"--exact"});
  if (!args.ok() || args.positional().size() != 2)
    return zktool::UsageError("thumbs", "", args.ok() ? "" : args.error() + "\n");
  zktool::ContactSheetOptions options;
  // Each option is checked on its own, so that the message names it.
  const long count = args.Integer("--count", options.count);
  if (!args.ok() || count < zktool::kSheetMinCount || count > zktool::kSheetMaxCount)
    return RangeProblem("--count", zktool::kSheetMinCount, zktool::kSheetMaxCount,
                        args.Get("--count"));
  const long width = args.Integer("--width", options.width);
  if (!args.ok() || width < zktool::kSheetMinWidth || width > zktool::kSheetMaxWidth)
    return RangeProblem("--width", zktool::kSheetMinWidth, zktool::kSheetMaxWidth,
                        args.Get("--width"));
  options.in = args.positional()[0];
  options.out = args.positional()[1];
  options.count = static_cast<int>(count);
  options.width = static_cast<int>(width);
  options.exact = args.Has("--exact");
  zk_set_log_callback(nullptr, 16);
  return zktool::WriteContactSheet(options);
}
