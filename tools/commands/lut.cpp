// zk lut: a .cube colour table read by the library (the parser's report and
// the loaded table's shape) and, on request, applied by the library to a
// picture or to every picture of a clip.
#include <cstdio>
#include <string>

#include "common/call_outcome.h"
#include "common/cli.h"
#include "common/cube_apply.h"
#include "common/cube_report.h"
#include "common/export_media.h"
#include "common/file_checks.h"
#include "common/image_io.h"
#include "common/output_file.h"
#include "registry.h"

// Every conflict between options, and every check on the output's name, is settled first, so a
// wrong command line ends before the table is read. The table is then loaded and its shape
// printed, which is the whole job when neither --apply nor --apply-video is given. A clip is
// handed to ApplyCubeToVideo together with the export options gathered here. A picture is mapped
// into the path held by an OutputFile and committed only once that has worked.
ZK_TOOL_COMMAND(RunLut, "lut",
                "FILE.cube | FILE.cube --apply PICTURE OUT.png [--tetrahedral] | FILE.cube "
                "--apply-video IN OUT [--tetrahedral] [--codec C] [--crf N] [--preset P] ...",
                "Read a .cube colour table (1-D, 3-D or a 1-D shaper then 3-D) and report its "
                "shape, or apply it to a picture or to every picture of a clip.") {
  std::string path, out, picture, video, out_option;
  bool tetrahedral = false;
  zk::tool::ExportOptions export_options;
  export_options.command = "lut";
  export_options.writer = zk::tool::ExportWriterDefaults();
  cli.Positional("FILE.cube", "the colour table: 1-D, 3-D, or a 1-D shaper then 3-D", &path);
  cli.OptionalPositional("OUT", "the file to write, after --apply PICTURE or --apply-video IN",
                         &out);
  cli.Text("--apply", "PICTURE",
           "map the first picture of PICTURE through the table and write OUT, in the format of "
           "its extension",
           &picture);
  cli.Text("--apply-video", "IN",
           "map every picture of IN through the table and encode OUT (sound kept, as zk export "
           "does)",
           &video);
  cli.Flag("--tetrahedral", "tetrahedral interpolation of the 3-D table (default trilinear)",
           &tetrahedral);
  zk::tool::DeclareWriterOptions(cli, &export_options.writer, " (--apply-video)", true);
  cli.Text("-o", "OUT", "OUT as an option instead of after PICTURE or IN", &out_option);
  if (!cli.Ready()) return cli.status();

  const bool apply_picture = cli.Has("--apply"), apply_video = cli.Has("--apply-video");
  if (apply_picture && apply_video)
    return cli.Problem("--apply and --apply-video cannot be used together");
  // The writer options are declared whatever the mode, so the parser accepts them next to --apply
  // or with no mode at all. Without this loop they would be taken and have no effect: --apply
  // a.png b.png --crf 20 must fail with "--crf needs --apply-video".
  for (const char *option : {"--codec", "--profile", "--pix-fmt", "--crf", "--bitrate", "--preset",
                             "--gop", "--audio-codec", "--no-audio", "--fps", "--format"})
    if (cli.Has(option) && !apply_video)
      return cli.Problem(std::string(option) + " needs --apply-video");
  // Gets the writer by pointer, so it has to run before ExportProblem and ApplyCubeToVideo are
  // given the export_options that hold it.
  const std::string writer_problem = zk::tool::WriterOptionsProblem(cli, &export_options.writer);
  if (!writer_problem.empty()) return cli.Problem(writer_problem);
  if (!apply_picture && !apply_video) {
    if (tetrahedral) return cli.Problem("--tetrahedral needs --apply or --apply-video");
    if (cli.Has("-o")) return cli.Problem("-o needs --apply or --apply-video");
    // OUT is an optional positional, so the parser lets a second bare argument through; with
    // nothing to apply it has no meaning and is refused here.
    if (cli.Has("OUT")) return cli.Problem("unexpected argument '" + out + "'");
  } else {
    // OUT follows PICTURE / IN, or comes as -o OUT.
    if (cli.Has("-o") && cli.Has("OUT")) return cli.Problem("OUT given twice, as -o and after it");
    if (cli.Has("-o")) out = out_option;
    // Tests the text rather than Has, which catches an OUT that was left out and one given as an
    // empty string alike.
    if (out.empty())
      return cli.Problem(std::string("expected OUT after ") +
                         (apply_picture ? "--apply PICTURE" : "--apply-video IN"));
  }

  // The output's own checks come before any work: a picture format for its
  // extension or a container for the clip, and not one of the inputs.
  if (apply_picture) {
    const std::string problem = zk::tool::ImageOutputProblem(out);
    if (!problem.empty()) return cli.Problem(out + ": " + problem);
    if (!zk::tool::CheckOutputIsNotInput("lut", out, {path, picture})) return 2;
  }
  if (apply_video) {
    export_options.in = video;
    export_options.out = out;
    if (int status = zk::tool::CheckOutput("lut", zk::tool::OutputFile(out), {path})) return status;
    const std::string problem = zk::tool::ExportProblem(export_options);
    if (!problem.empty()) return cli.Problem(problem);
  }
  // Declared outside the branches because the write and the commit further down both need it. The
  // name lut.png only fills the object in the other modes, which return before its path is used.
  zk::tool::OutputFile picture_file(apply_picture ? out : std::string("lut.png"));
  if (apply_picture && !zk::tool::CheckWritable("lut", picture_file)) return 1;

  // Only the plain report takes this extra parse; a file that gives no table ends the command
  // here. The table itself still comes from LoadCube below, which also fills the shape.
  if (!apply_picture && !apply_video) {
    // The parser's report, every status with a text.
    const zk::tool::CubeFile report = zk::tool::ParseCubeReporting(path);
    if (!report.table) return zk::tool::LibraryFailure("lut");
  }
  zk::tool::CubeShape shape;
  zk::LoadedCube table = zk::tool::LoadCube(path, &shape);
  if (!table)
    return zk::tool::LibraryFailure("lut",
                                    path + " is not a complete, well-formed table" +
                                        (apply_picture || apply_video ? "; nothing applied" : ""));
  std::printf("%s\n", zk::tool::DescribeCube(shape).c_str());
  // Output to a pipe or a file is buffered in full, so without the flush the shape could appear
  // after error lines from a long export that follows it.
  std::fflush(stdout);
  if (!apply_picture && !apply_video) return 0;

  const int32_t interpolation =
      tetrahedral ? ZK_INTERPOLATION_TETRAHEDRAL : ZK_INTERPOLATION_TRILINEAR;
  // The table is lent as a raw pointer; its handle lives until this function returns, so it
  // outlasts the whole export.
  if (apply_video) return zk::tool::ApplyCubeToVideo(table.get(), interpolation, export_options);

  int width = 0, height = 0;
  // The mapped picture goes to picture_file.path(), and each failing status returns before Commit
  // is reached. Width and height are filled for the closing message.
  switch (zk::tool::ApplyCubeToFile(table.get(), interpolation, picture, picture_file.path(),
                                    &width, &height)) {
    case zk::tool::CubeApplyStatus::kCannotRead:
      std::fprintf(stderr, "zk lut: cannot read a picture from %s\n", picture.c_str());
      return 1;
    case zk::tool::CubeApplyStatus::kNotApplied:
      std::fprintf(stderr, "zk lut: the table could not be applied: %s\n", zk_last_error());
      return 1;
    case zk::tool::CubeApplyStatus::kCannotWrite:
      return 1;
    case zk::tool::CubeApplyStatus::kOk:
      break;
  }
  if (!picture_file.Commit("lut")) return 1;
  std::printf("applied (%s) to %dx%d, wrote %s\n", zk::tool::InterpolationName(interpolation),
              width, height, out.c_str());
  return 0;
}
