// zk retime: slow motion (or another frame rate) from optical flow.
#include <string>

#include "common/cli.h"
#include "common/file_checks.h"
#include "common/flow_compute.h"
#include "common/open_media.h"
#include "common/retime_clip.h"
#include "registry.h"
#include "zk.h"

// Fills a RetimeOptions from the command line, refuses what can be refused without opening IN, and
// leaves the work to RetimeClip, whose result becomes the exit status. The writer's defaults are
// set before its options are declared, so that whatever the user gives replaces them. The output
// is tested from the cheapest question to the most specific: not the input, an extension with a
// container, then settings that suit that container.
ZK_TOOL_COMMAND(RunRetime, "retime",
                "IN OUT (--factor F | --fps R) [--flow-scale S] "
                "[--flow-preset exact|quality|fast|ultrafast] [--start T --duration D] "
                "[--codec C] [--crf N] [--preset P] [--no-audio] ... [--threads N]",
                "Slow IN down by F (or bring it to R frames per second) with in-between pictures "
                "made from the optical flow each way, and write OUT (H.264 unless --codec says "
                "otherwise) with the sound stretched, its pitch kept.") {
  zk::tool::RetimeOptions options;
  options.writer = zk::tool::RetimeWriterDefaults();
  long threads = ZK_WORKERS_PER_PROCESSOR;
  cli.Positional("IN", "media file to read", &options.in);
  cli.Positional("OUT", "media file to write (its extension chooses the container)", &options.out);
  cli.Real("--factor", "F", zk::tool::Range::Above(0).AtMost(100),
           "slow motion: F times as long at the same frame rate (below 1 speeds up)",
           &options.factor)
      .DefaultText("none");
  cli.Text("--fps", "R",
           "the same duration at R frames per second, a fraction (30000/1001) or a decimal",
           &options.fps)
      .DefaultText("none");
  // With S = 0.3, 1/S is 3.33 and rounds to 3, so the flow is computed at a third of the size, not
  // at 0.3 of it. The range leaves out 0, for which 1/S has no value.
  cli.Real("--flow-scale", "S", zk::tool::Range::Above(0).AtMost(1),
           "flow computed at 1/round(1/S) of the picture size", &options.flow_scale);
  cli.Choice("--flow-preset", zk::tool::FlowPresetNames(),
             "the flow's solver (zk_compute_flow's presets; exact: zk_compute_of, each pair "
             "started from the one before)",
             &options.flow_preset);
  cli.Real("--start", "T", zk::tool::Range::AtLeast(0), "seconds into IN where the span begins",
           &options.start);
  cli.Real("--duration", "D", zk::tool::Range::Above(0), "seconds of IN to retime",
           &options.duration)
      .DefaultText("to the end");
  zk::tool::DeclareWriterOptions(cli, &options.writer, "", false);
  zk::tool::DeclareThreads(cli, &threads);
  zk::tool::DeclareStreamOptions(cli);
  if (!cli.Ready()) return cli.status();
  // The two answers are equal both when neither option is given and when both are, so this one
  // test refuses each case.
  if (cli.Has("--factor") == cli.Has("--fps")) return cli.Problem("give one of --factor and --fps");
  // Only receive the parsed rate so that a bad --fps is reported here; RetimeClip is given the
  // text in options.fps, not these numbers.
  int64_t num = 0, den = 0;
  if (cli.Has("--fps") && !zk::tool::ParseFrameRate(options.fps, &num, &den))
    return cli.Problem(
        "--fps needs frames per second above 0 and at most 1000 (a fraction such "
        "as 30000/1001 or a decimal), not '" +
        options.fps + "'");
  // Takes the writer by pointer and so must come before WriterSettings turns it into the settings
  // tested against the container below.
  const std::string problem = zk::tool::WriterOptionsProblem(cli, &options.writer);
  if (!problem.empty()) return cli.Problem(problem);
  if (!zk::tool::CheckOutputIsNotInput("retime", options.out, {options.in})) return 2;
  if (!zk::tool::NamesContainer(options.out))
    return cli.Problem(options.out +
                       ": FFmpeg has no container for its extension; use .mp4, .mkv, "
                       ".mov or .ts");
  const std::string refused =
      zk::tool::SettingsProblem(options.out, zk::tool::WriterSettings(options.writer, true));
  if (!refused.empty()) return cli.Problem(options.out + ": " + refused);
  zk::tool::UseThreads(threads);
  return zk::tool::RetimeClip(options);
}
