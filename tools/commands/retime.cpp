// zk retime: slow motion (or another frame rate) from optical flow.
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "common/cli.h"
#include "common/file_checks.h"
#include "common/flow_compute.h"
#include "common/open_media.h"
#include "common/retime_clip.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunRetime, "retime",
                "IN OUT (--factor F | --fps N) [--flow-scale S] "
                "[--flow-preset exact|quality|fast|ultrafast] [--start T --duration D] "
                "[--no-audio] [--crf N] [--preset P] [--threads N]",
                "Slow IN down by F (or bring it to N frames per second) with in-between pictures "
                "made from the optical flow each way, and write OUT as H.264 with the sound "
                "stretched, its pitch kept.") {
  zk::tool::RetimeOptions options;
  bool no_audio = false;
  long crf = options.crf, threads = ZK_WORKERS_PER_PROCESSOR;
  cli.Positional("IN", "media file to read", &options.in);
  cli.Positional("OUT", "media file to write (H.264; its extension chooses the container)",
                 &options.out);
  cli.Real("--factor", "F", zk::tool::Range::Above(0).AtMost(100),
           "slow motion: F times as long at the same frame rate (below 1 speeds up)",
           &options.factor)
      .DefaultText("none");
  cli.Real("--fps", "N", zk::tool::Range::Above(0).AtMost(1000),
           "the same duration at N frames per second", &options.fps)
      .DefaultText("none");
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
  cli.Flag("--no-audio", "write no sound (otherwise the sound is stretched by F, pitch kept)",
           &no_audio);
  cli.Integer("--crf", "N", zk::tool::Range::Between(0, 51),
              "H.264 constant rate factor: lower is better", &crf);
  cli.Text("--preset", "P", "x264 speed preset (ultrafast ... veryslow)", &options.preset);
  zk::tool::DeclareThreads(cli, &threads);
  zk::tool::DeclareStreamOptions(cli);
  if (!cli.Ready()) return cli.status();
  if (cli.Has("--factor") == cli.Has("--fps")) return cli.Problem("give one of --factor and --fps");
  if (!zk::tool::CheckOutputIsNotInput("retime", options.out, {options.in})) return 2;
  if (av_guess_format(nullptr, options.out.c_str(), nullptr) == nullptr)
    return cli.Problem(options.out +
                       ": FFmpeg has no container for its extension; use .mp4, .mkv, "
                       ".mov or .ts");
  zk::tool::UseThreads(threads);
  options.sound = !no_audio;
  options.crf = static_cast<int>(crf);
  return zk::tool::RetimeClip(options);
}
