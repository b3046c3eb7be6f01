// zk flow: dense optical flow between two pictures, written as a colour-wheel
// picture and, on request, as a .flo file.
#include <cstdio>
#include <string>

#include "common/call_outcome.h"
#include "common/cli.h"
#include "common/file_checks.h"
#include "common/flow_compute.h"
#include "common/image_io.h"
#include "common/media_facts.h"
#include "common/memory_budget.h"
#include "common/open_media.h"
#include "common/output_file.h"
#include "common/video_pair.h"
#include "registry.h"
#include "zk.h"

namespace {

// Reads the two pictures: two image files, or the two times of a video.
bool LoadPair(const std::string &a, const std::string &b, const std::string &video, double t1,
              double t2, zk::tool::Image *first, zk::tool::Image *second) {
  if (!video.empty()) {
    // The times in VIDEO@T1,T2 count from the start of the file, so the clock's start is read
    // first and passed on with them; without it the pair is not read at all.
    zk::tool::MediaClock clock;
    if (!zk::tool::ProbeMediaClock(video, &clock)) {
      zk::tool::LibraryFailure("flow");
      return false;
    }
    return zk::tool::ReadVideoPair(video, t1, t2, first, second, clock.start);
  }
  // Stops at the first picture that cannot be read, so a bad A means B is never opened.
  for (int i = 0; i < 2; ++i) {
    const std::string &path = i == 0 ? a : b;
    zk::tool::Image *image = i == 0 ? first : second;
    if (!zk::tool::ReadImage(path, zk::tool::PixelLayout::kRgb24, image)) return false;
  }
  return true;
}

}  // namespace

// The checks run from cheap to costly: option rules, file names and writability first, then the
// loaded pictures' sizes and the memory estimate, and only then the solver. Mistakes in the
// options return through cli.Problem, an output that is also an input returns 2, and failures met
// while working return 1. Output files are prepared under OutputFile paths and committed together
// at the end.
ZK_TOOL_COMMAND(
    RunFlow, "flow",
    "A B [-o FLOW.png] [--flo FLOW.flo] [--consistency ERRORS.png] [--size WxH] "
    "[--preset exact|quality|fast|ultrafast] [--grey] [--alpha A --ratio R --min-width W "
    "--outer N --inner N --sor N --epsilon E] [--threads N]   (A B may be VIDEO@T1,T2)",
    "Compute the optical flow from picture A to picture B (or between two times of a "
    "video) and write it as a colour-wheel picture; --consistency also writes the "
    "forward-backward error of each pixel (black 0, white 2 px or more, red leaving "
    "the frame).") {
  zk::tool::FlowSettings settings;
  std::string a, b, png = "flow.png", flo, errors;
  bool grey = false;
  // Both stay 0 without --size; later code asks cli.Has rather than testing for 0.
  int width = 0, height = 0;
  long min_width = 0;
  cli.Positional("A",
                 "first picture, or VIDEO@T1,T2: two times of a video in seconds from the "
                 "start of the file",
                 &a);
  cli.OptionalPositional("B", "second picture", &b);
  cli.Text("-o", "FLOW.png", "colour-wheel picture to write; its extension chooses the format",
           &png);
  cli.Text("--flo", "FLOW.flo", "also write the flow as a .flo file", &flo);
  cli.Text("--consistency", "ERRORS.png",
           "also compute the flow back from B to A and write each pixel's forward-backward error "
           "(black 0, white 2 px or more, red leaving the frame); its extension chooses the format",
           &errors);
  cli.Size("--size", "WxH", "size of the flow field, at least 2 wide for --preset exact", &width,
           &height)
      .DefaultText("the pictures' size");
  std::string preset = "exact";
  cli.Choice("--preset", zk::tool::FlowPresetNames(),
             "the solver: exact (the options below), or quality, fast or ultrafast, which take "
             "none",
             &preset);
  cli.Flag("--grey", "compare the pictures in grey instead of colour (exact)", &grey);
  cli.Real("--alpha", "A", zk::tool::Range::Above(0), "smoothness weight", &settings.alpha);
  cli.Real("--ratio", "R", zk::tool::Range::Between(0.4, 0.98), "pyramid down-sampling factor",
           &settings.ratio);
  cli.Integer("--min-width", "W", zk::tool::Range::AtLeast(1),
              "no coarser pyramid level below this width; must be below the flow's width",
              &min_width)
      .DefaultText("20, or the flow's width - 1 when that is less");
  cli.Integer("--outer", "N", zk::tool::Range::Between(1, 10000),
              "fixed-point iterations on the finest level", &settings.outer);
  cli.Integer("--inner", "N", zk::tool::Range::Between(1, 10000), "linearisations per iteration",
              &settings.inner);
  cli.Integer("--sor", "N", zk::tool::Range::Between(1, 10000),
              "relaxation sweeps per linearisation on the finest level", &settings.sor);
  cli.Real("--epsilon", "E", zk::tool::Range::Above(0), "epsilon of the robust penalties",
           &settings.epsilon);
  long threads = ZK_WORKERS_PER_PROCESSOR;
  zk::tool::DeclareThreads(cli, &threads);
  zk::tool::DeclareStreamOptions(cli);
  if (!cli.Ready()) return cli.status();
  settings.preset = zk::tool::FlowPresetCode(preset);
  // Has asks whether the option was given, not what it holds, so an exact-only option is refused
  // with another preset even when its value equals the default.
  if (settings.preset != ZK_FLOW_EXACT)
    for (const char *option : {"--grey", "--alpha", "--ratio", "--min-width", "--outer", "--inner",
                               "--sor", "--epsilon"})
      if (cli.Has(option))
        return cli.Problem(std::string(option) + " applies to --preset exact only, not " + preset);
  zk::tool::UseThreads(threads);
  settings.colour = !grey;

  std::string video;
  double t1 = 0, t2 = 0;
  // With a single positional, A has to parse as VIDEO@T1,T2, and that fills video. From here on a
  // non-empty video is what marks the video form, both for the list of inputs and for LoadPair.
  // When B is given, A is taken as a plain picture path and is not parsed.
  if (b.empty()) {
    if (!zk::tool::ParseVideoPair(a, &video, &t1, &t2))
      return cli.Problem(
          "expected two pictures A B, or VIDEO@T1,T2 with two times of 0 s or "
          "more; '" +
          a + "' is neither");
  }
  // Catches a given width of 1 before any picture is read. The same limit is tested again after
  // loading, for a width that comes from the pictures.
  if (cli.Has("--size") && width < 2 && settings.preset == ZK_FLOW_EXACT)
    return cli.Problem("--size needs a flow at least 2 pixels wide, not " + std::to_string(width) +
                       "x" + std::to_string(height));
  // Widened before multiplying, because the product of two ints can overflow: 100000x100000 is
  // 10,000,000,000 pixels, beyond a 32-bit int.
  if (cli.Has("--size") && static_cast<int64_t>(width) * height > zk::tool::kMaxFlowPixels)
    return cli.Problem("--size " + std::to_string(width) + "x" + std::to_string(height) +
                       " is more than the " + std::to_string(zk::tool::kMaxFlowPixels) +
                       " pixels a flow can have");
  const std::string problem = zk::tool::ImageOutputProblem(png);
  if (!problem.empty()) return cli.Problem("-o " + png + ": " + problem);
  // In the video form the file to protect is the parsed path; the argument A still carries the
  // @T1,T2 suffix and so is not the file's name.
  const std::vector<std::string> inputs =
      video.empty() ? std::vector<std::string>{a, b} : std::vector<std::string>{video};
  if (!zk::tool::CheckOutputIsNotInput("flow", png, inputs)) return 2;
  if (!flo.empty() && !zk::tool::CheckOutputIsNotInput("flow", flo, inputs)) return 2;
  if (!errors.empty()) {
    const std::string errors_problem = zk::tool::ImageOutputProblem(errors);
    if (!errors_problem.empty())
      return cli.Problem("--consistency " + errors + ": " + errors_problem);
    if (!zk::tool::CheckOutputIsNotInput("flow", errors, inputs)) return 2;
  }
  // Two outputs with one target would have the later commit replace the earlier one, so each pair
  // of names is compared before any work is done.
  if (!flo.empty() && zk::tool::SameFile(png, flo))
    return cli.Problem("-o and --flo name one file");
  if (!errors.empty() && (zk::tool::SameFile(png, errors) || zk::tool::SameFile(flo, errors)))
    return cli.Problem("--consistency names the same file as -o or --flo");
  // All three objects are made whether asked for or not, so they live until the end of the
  // command. One that was not asked for gets a name derived from the picture's, such as
  // flow.png.flo or flow.png.errors.png, and is never checked, written or committed, because each
  // such use sits behind the same test for an empty option.
  zk::tool::OutputFile png_file(png), flo_file(flo.empty() ? png + ".flo" : flo),
      errors_file(errors.empty() ? png + ".errors.png" : errors);
  // Done before loading and solving, so a folder that cannot be written is reported at once and
  // not after a long computation.
  if (!zk::tool::CheckWritable("flow", png_file) ||
      (!flo.empty() && !zk::tool::CheckWritable("flow", flo_file)) ||
      (!errors.empty() && !zk::tool::CheckWritable("flow", errors_file)))
    return 1;

  zk::tool::Image first, second;
  if (!LoadPair(a, b, video, t1, t2, &first, &second)) return 1;
  // The pictures must match each other even when --size is given; that option sets the size of the
  // flow field and does not reconcile two different inputs.
  if (first.width != second.width || first.height != second.height) {
    std::fprintf(stderr, "zk flow: the pictures differ in size (%dx%d and %dx%d)\n", first.width,
                 first.height, second.width, second.height);
    return 1;
  }
  // From here settings holds the size of the flow field, which with --size may differ from the
  // pictures' size. The result pictures are written at this size too.
  settings.width = cli.Has("--size") ? width : first.width;
  settings.height = cli.Has("--size") ? height : first.height;
  // Repeats the earlier limits for a size taken from the pictures. These end with status 1 and a
  // message about the pictures, since no option was wrong.
  if (settings.width < 2 && settings.preset == ZK_FLOW_EXACT) {
    std::fprintf(stderr,
                 "zk flow: the picture is too small (%dx%d): the flow needs at least 2 pixels "
                 "across (or a --size that has them)\n",
                 settings.width, settings.height);
    return 1;
  }
  if (static_cast<int64_t>(settings.width) * settings.height > zk::tool::kMaxFlowPixels) {
    std::fprintf(stderr,
                 "zk flow: the pictures are too large for one flow (%dx%d, more than %lld "
                 "pixels); choose a smaller --size\n",
                 settings.width, settings.height, static_cast<long long>(zk::tool::kMaxFlowPixels));
    return 1;
  }
  // This option can only be judged now, because its upper limit depends on the flow's width, which
  // may come from the pictures. For a flow 640 wide, 1 to 639 is accepted and 640 is refused.
  if (cli.Has("--min-width")) {
    if (min_width >= settings.width)
      return cli.Problem("--min-width must be from 1 to " + std::to_string(settings.width - 1) +
                         " (below the flow's width " + std::to_string(settings.width) + "), not " +
                         std::to_string(min_width));
    settings.min_width = min_width;
  } else {
    settings.min_width = zk::tool::DefaultMinWidth(settings.width);
  }
  // The estimate takes the pictures' size as well as the settings, as the two sizes can differ. It
  // comes after the minimum width is set, so that settings is complete when it is passed.
  const double need = zk::tool::FlowMemoryBytes(settings, first.width, first.height);
  const int64_t available = zk::tool::AvailableMemoryBytes();
  // An available amount of 0 or less skips the check, so the flow is still tried when there is no
  // figure to compare with.
  if (available > 0 && need > static_cast<double>(available)) {
    std::fprintf(stderr,
                 "zk flow: a %dx%d flow needs about %s of memory, more than the %s available; "
                 "choose a smaller --size\n",
                 settings.width, settings.height, zk::tool::DescribeBytes(need).c_str(),
                 zk::tool::DescribeBytes(static_cast<double>(available)).c_str());
    return 1;
  }
  // Ctrl-C stops the flow (the level callback answers it); nothing is
  // written then.
  zk::tool::InterruptScope interrupt;
  // Kept whole after the solver returns: its picture and field are written below, and the
  // consistency step takes it as input.
  zk::tool::FlowResult flow;
  if (!zk::tool::ComputeFlow(first, second, settings, &flow, "flow"))
    return zk::tool::LibraryFailure("flow", "no flow", flow.reason);
  // The exact preset is reported as colour or grey, the others by their own names, since --grey is
  // refused for them.
  std::printf("flow %dx%d (%s) in %.3f s: mean %.3f px, largest %.3f px\n", settings.width,
              settings.height,
              settings.preset != ZK_FLOW_EXACT ? preset.c_str()
              : settings.colour                ? "colour"
                                               : "grey",
              flow.seconds, flow.mean, flow.largest);
  zk::tool::ConsistencyResult consistency;
  // Needs the finished forward flow, so it can only run after ComputeFlow. A failure here ends the
  // command before any output is written, including the forward flow that did succeed.
  if (!errors.empty()) {
    if (!zk::tool::ComputeConsistency(first, second, settings, flow, &consistency))
      return zk::tool::LibraryFailure("flow", "no flow back from B to A", consistency.reason);
    // above_one and leaving are fractions, scaled here for printing: 0.125 is shown as 12.5%.
    std::printf("consistency: median %.3f px, %.1f%% above 1 px, %.1f%% leave the frame\n",
                consistency.median, 100 * consistency.above_one, 100 * consistency.leaving);
  }
  // Asked once before the writes and again before the commits, because an interrupt may arrive
  // while the files are being written. Past the second check the commits run without asking again.
  if (zk::tool::Interrupted()) return zk::tool::InterruptedStatus("flow");
  // Every output is complete before any is renamed onto its target.
  if (!zk::tool::WriteImage(png_file.path(), flow.picture.data(), settings.width, settings.height,
                            zk::tool::PixelLayout::kRgb24))
    return 1;
  if (!flo.empty() && !zk::tool::WriteFlo(flo_file.path(), flow.field)) return 1;
  if (!errors.empty() &&
      !zk::tool::WriteImage(errors_file.path(), consistency.picture.data(), settings.width,
                            settings.height, zk::tool::PixelLayout::kRgb24))
    return 1;
  if (zk::tool::Interrupted()) return zk::tool::InterruptedStatus("flow");
  // The commits run in the order picture, .flo, errors, and the first failure stops the rest. The
  // lines naming the written files are printed only after all of them have succeeded.
  if (!png_file.Commit("flow") || (!flo.empty() && !flo_file.Commit("flow")) ||
      (!errors.empty() && !errors_file.Commit("flow")))
    return 1;
  std::printf("wrote %s\n", png.c_str());
  if (!flo.empty()) std::printf("wrote %s\n", flo.c_str());
  if (!errors.empty()) std::printf("wrote %s\n", errors.c_str());
  return 0;
}
