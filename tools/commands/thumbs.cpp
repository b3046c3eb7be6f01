// zk thumbs IN OUT.png [--count N] [--width W] [--exact]: a contact sheet of
// labelled pictures at equal times.
#include <string>

#include "common/cli.h"
#include "common/contact_sheet.h"
#include "common/image_io.h"
#include "common/open_media.h"
#include "common/output_file.h"
#include "registry.h"
#include "zk.h"

// Gathers the sheet's options, checks the output's extension and name, and passes everything to
// WriteContactSheet, whose result is the exit status. Nothing is read from the video before those
// checks have passed.
ZK_TOOL_COMMAND(RunThumbs, "thumbs", "IN OUT.png [--count N] [--width W] [--exact]",
                "Write a contact sheet of N pictures at equal times, each labelled with its "
                "time: key-frame pictures (fast), or exact frames with --exact.") {
  zk::tool::ContactSheetOptions options;
  // Integer stores into a long while the options hold int, so these copies stand in during
  // parsing. They start from the options' own values, which thus remain the defaults.
  long count = options.count, width = options.width;
  cli.Positional("IN", "video file to read", &options.in);
  cli.Positional("OUT.png", "contact sheet to write; its extension chooses the format",
                 &options.out);
  cli.Integer("--count", "N",
              zk::tool::Range::Between(zk::tool::kSheetMinCount, zk::tool::kSheetMaxCount),
              "pictures on the sheet, at equal times", &count);
  cli.Integer("--width", "W",
              zk::tool::Range::Between(zk::tool::kSheetMinWidth, zk::tool::kSheetMaxWidth),
              "width of each picture in pixels (at most the video's)", &width);
  cli.Flag("--exact", "exact frames through the frame index instead of key-frame pictures",
           &options.exact);
  zk::tool::DeclareStreamOptions(cli);
  if (!cli.Ready()) return cli.status();
  const std::string problem = zk::tool::ImageOutputProblem(options.out);
  if (!problem.empty()) return cli.Problem(options.out + ": " + problem);
  // This OutputFile serves the check alone; WriteContactSheet is given the plain name in
  // options.out.
  if (int status = zk::tool::CheckOutput("thumbs", zk::tool::OutputFile(options.out), {options.in}))
    return status;
  // The copies go back only after Ready has accepted the command line, and must do so before the
  // options are handed on; skipping this would ignore --count and --width.
  options.count = static_cast<int>(count);
  options.width = static_cast<int>(width);
  zk_set_log_stderr_level(ZK_LOG_ERROR);
  return zk::tool::WriteContactSheet(options);
}
