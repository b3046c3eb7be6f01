// zk spectrum: the magnitude spectrum of one window of a file's sound.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/audio_track.h"
#include "common/call_outcome.h"
#include "common/cli.h"
#include "common/image_io.h"
#include "common/media_facts.h"
#include "common/open_media.h"
#include "common/output_file.h"
#include "common/spectrum_window.h"
#include "registry.h"
#include "zk.h"

namespace {

// The window functions' names, in the order of their numbers
// (ZK_WINDOW_RECTANGULAR to ZK_WINDOW_BOHMAN).
const char *const kWindowNames[] = {"rectangular", "hann",    "hamming", "blackman", "bartlett",
                                    "welch",       "flattop", "bharris", "bnuttall", "sine",
                                    "nuttall",     "bhann",   "lanczos", "gauss",    "tukey",
                                    "dolph",       "cauchy",  "parzen",  "poisson",  "bohman"};
// Taken from the array's size, so the range check, the help text and the error message follow the
// table when a name is added.
constexpr int kWindowCount = sizeof kWindowNames / sizeof kWindowNames[0];
static_assert(kWindowCount == ZK_WINDOW_BOHMAN + 1, "a name for every window function");

// A window id from a number or a name; -1 when it is neither.
int WindowId(const std::string &text) {
  // strtol leaves end at the first character it did not use, which tells a whole number from a
  // name or a mixture of both.
  char *end = nullptr;
  long id = std::strtol(text.c_str(), &end, 10);
  // Text that is a number throughout is judged as a number only: "3" gives 3 (blackman), while
  // "20" gives -1 without a look at the names. A number too long for a long comes back from strtol
  // as its limit and fails the range check too. Empty text needs its own test, since end would
  // point at the terminator there as well.
  if (!text.empty() && *end == '\0')
    return id >= 0 && id < kWindowCount ? static_cast<int>(id) : -1;
  // The match is exact, including case: "hann" is found, "Hann" is not.
  for (int i = 0; i < kWindowCount; ++i)
    if (text == kWindowNames[i]) return i;
  return -1;
}

// Joins the names with single spaces in table order; the separator is left out while the result is
// still empty. The help text and the message for an unknown window share it.
std::string WindowNames() {
  std::string names;
  for (const char *name : kWindowNames) names += std::string(names.empty() ? "" : " ") + name;
  return names;
}

}  // namespace

// Exactly one of a picture and CSV lines is produced. The options are checked first, then the
// decoder is opened, 2^bits samples are read from --at onwards, and AnalyseSpectrum turns them
// into the frequencies and magnitudes that both kinds of output use. A CSV goes straight to
// standard output; a picture is written through an OutputFile and committed.
ZK_TOOL_COMMAND(RunSpectrum, "spectrum",
                "FILE --at SECONDS [--bits B] [--window ID|name] [--range START:STOP] [--rate R] "
                "[--linear] (-o OUT.png | --csv)",
                "Plot the magnitude spectrum of one window of FILE's first sound channel.") {
  std::string path, window_name = "hann", range, out;
  double at = 0;
  long bits = 12, rate = 48000;
  bool csv = false, linear = false;
  // Static so that the characters behind window_help.c_str() outlive this call, however long the
  // pointer is kept. A std::string built in the argument itself would be gone at the end of that
  // statement.
  static const std::string window_help = "window function, by number (0 to " +
                                         std::to_string(kWindowCount - 1) +
                                         ") or name: " + WindowNames();
  cli.Positional("FILE", "media file whose first sound channel is analysed", &path);
  cli.Real("--at", "SECONDS", zk::tool::Range::AtLeast(0),
           "start of the window, from the start of the file", &at)
      .Required();
  cli.Integer("--bits", "B", zk::tool::Range::Between(2, 16), "window of 2^B samples", &bits);
  cli.Text("--window", "ID|name", window_help.c_str(), &window_name);
  cli.Text("--range", "START:STOP", "zoom on START to STOP Hz, whole numbers with START < STOP",
           &range)
      .DefaultText("the whole spectrum");
  cli.Integer("--rate", "R", zk::tool::Range::Between(1000, 384000),
              "sample rate in Hz the sound is analysed at", &rate);
  cli.Flag("--linear", "plot magnitudes instead of decibels", &linear);
  cli.Text("-o", "OUT.png", "plot picture to write", &out);
  cli.Flag("--csv", "print hz,magnitude lines instead of a plot", &csv);
  zk::tool::DeclareStreamOptions(cli);
  if (!cli.Ready()) return cli.status();
  int window = WindowId(window_name);
  if (window < 0)
    return cli.Problem("--window must be a number from 0 to " + std::to_string(kWindowCount - 1) +
                       " or one of: " + WindowNames() + "; not '" + window_name + "'");
  // Both stay 0 when --range is absent, which stands for the whole spectrum.
  long start = 0, stop = 0;
  if (cli.Has("--range")) {
    const size_t colon = range.find(':');
    if (colon == std::string::npos || !zk::tool::ParseWhole(range.substr(0, colon), &start) ||
        !zk::tool::ParseWhole(range.substr(colon + 1), &stop))
      return cli.Problem("--range needs START:STOP in whole Hz, not '" + range + "'");
    if (start < 0)
      return cli.Problem("--range START must be 0 or more, not " + std::to_string(start));
    // START is 0 or more by now, so an accepted STOP is at least 1 and a given range can't be
    // mistaken for the pair 0, 0 of no range.
    if (stop <= start)
      return cli.Problem("--range STOP must be above START (" + std::to_string(start) + "), not " +
                         std::to_string(stop));
  }
  if (!csv && out.empty()) return cli.Problem("give -o OUT.png or --csv");
  if (csv && !out.empty()) return cli.Problem("give -o OUT.png or --csv, not both");
  if (!out.empty()) {
    const std::string problem = zk::tool::ImageOutputProblem(out);
    if (!problem.empty()) return cli.Problem("-o " + out + ": " + problem);
  }
  // The name spectrum.png merely fills the object when --csv is used; that path is neither checked
  // nor written, since the CSV branch returns first.
  zk::tool::OutputFile file(out.empty() ? std::string("spectrum.png") : out);
  if (int status = out.empty() ? 0 : zk::tool::CheckOutput("spectrum", file, {path})) return status;
  zk::tool::DecoderInfo info;
  zk::DecoderHandle decoder =
      zk::tool::OpenForCommand("spectrum", path, 1.0f, zk::tool::NeededStream::kAudio, &info);
  if (!decoder) return 1;
  zk::tool::MediaClock clock;
  zk::tool::ProbeMediaClock(path, &clock);
  // The window alone is read, however late in the file it lies.
  const size_t size = size_t{1} << bits;
  std::vector<float> samples;
  if (!zk::tool::ReadFirstChannel("spectrum", path, decoder.get(), clock, at,
                                  static_cast<int32_t>(rate), static_cast<int64_t>(size), &samples))
    return 1;
  // A window that runs past the end of the sound is refused, not padded. With --at 10, the default
  // rate of 48000 and 12 bits, 4096 samples are wanted; if 2400 arrive, the message puts the end
  // at 10 + 2400/48000 = 10.050 s. No samples at all means that --at itself lies past the end,
  // hence the separate message.
  if (samples.size() < size) {
    if (samples.empty())
      std::fprintf(
          stderr, "zk spectrum: the sound of %s ends before --at %.3f s (the file states %.3f s)\n",
          path.c_str(), at, info.duration);
    else
      std::fprintf(stderr,
                   "zk spectrum: the sound of %s ends at %.3f s, before %.3f s + %zu samples\n",
                   path.c_str(), at + static_cast<double>(samples.size()) / rate, at, size);
    return 1;
  }
  zk::tool::SpectrumPlot plot;
  plot.decibels = !linear;
  switch (zk::tool::AnalyseSpectrum(
      samples.data(), static_cast<uint32_t>(bits), static_cast<uint32_t>(window),
      static_cast<int32_t>(rate), static_cast<int32_t>(start), static_cast<int32_t>(stop), &plot)) {
    case zk::tool::SpectrumStatus::kRefused:
      std::fprintf(stderr, "zk spectrum: the analyser refused these settings\n");
      return 1;
    case zk::tool::SpectrumStatus::kFailed:
      return 1;
    case zk::tool::SpectrumStatus::kOk:
      break;
  }
  if (csv) {
    std::printf("hz,magnitude\n");
    // hz and magnitudes are read by the same index, so the two must have equal lengths.
    for (size_t k = 0; k < plot.hz.size(); ++k)
      std::printf("%.4f,%.9g\n", plot.hz[k], plot.magnitudes[k]);
    return 0;
  }
  if (!zk::tool::WriteSpectrumPlot(file.path(), plot) || !file.Commit("spectrum")) return 1;
  std::printf("%s: %zu bins from %.1f to %.1f Hz, window %s, peak at %.1f Hz\n", out.c_str(),
              plot.hz.size(), plot.hz.front(), plot.hz.back(), kWindowNames[window],
              plot.hz[zk::tool::PeakBin(plot)]);
  return 0;
}
