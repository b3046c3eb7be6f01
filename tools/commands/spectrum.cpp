// zk spectrum: the magnitude spectrum of one window of a file's sound.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/audio_track.h"
#include "common/cli.h"
#include "common/spectrum_window.h"
#include "registry.h"

ZK_TOOL_COMMAND(RunSpectrum, "spectrum",
                "FILE --at SECONDS [--bits B] [--window ID|name] [--range START:STOP] [--rate R] "
                "[--linear] (-o OUT.png | --csv)",
                "Plot the magnitude spectrum of one window of FILE's first sound channel.");

namespace {

const char *const kWindowNames[] = {"rectangular", "hann",    "hamming", "blackman", "bartlett",
                                    "welch",       "flattop", "bharris", "bnuttall", "sine",
                                    "nuttall",     "bhann",   "lanczos", "gauss",    "tukey",
                                    "dolph",       "cauchy",  "parzen",  "poisson",  "bohman"};
constexpr int kWindowCount = sizeof kWindowNames / sizeof kWindowNames[0];

// A window id from a number or a name; -1 when it is neither.
int WindowId(const std::string &text) {
  char *end = nullptr;
  long id = std::strtol(text.c_str(), &end, 10);
  if (!text.empty() && *end == '\0')
    return id >= 0 && id < kWindowCount ? static_cast<int>(id) : -1;
  for (int i = 0; i < kWindowCount; ++i)
    if (text == kWindowNames[i]) return i;
  return -1;
}

int Usage(const std::string &problem) {
  std::string names;
  for (const char *name : kWindowNames) names += std::string(" ") + name;
  return zktool::UsageProblem("spectrum", problem, "windows:" + names + "\n");
}

}  // namespace

static int RunSpectrum(int argc, char **argv) {
  zktool::Args args(argc, argv, {"--at", "--bits", "--window", "--range", "--rate", "-o"},
                    {"--csv", "--linear"});
  double at = args.Number("--at", -1);
  long bits = args.Integer("--bits", 12);
  long rate = args.Integer("--rate", 48000);
  if (!args.ok()) return Usage(args.error());
  if (args.positional().size() != 1) return Usage("expected one FILE");
  if (at < 0) return Usage("--at SECONDS is required");
  if (bits < 2 || bits > 16) return Usage("--bits must lie between 2 and 16");
  if (rate < 1000) return Usage("--rate must be at least 1000");
  int window = WindowId(args.Get("--window", "hann"));
  if (window < 0) return Usage("unknown window '" + args.Get("--window") + "'");
  int start = 0, stop = 0;
  if (args.Has("--range")) {
    std::string range = args.Get("--range");
    if (std::sscanf(range.c_str(), "%d:%d", &start, &stop) != 2 || start < 0 || stop <= start)
      return Usage("--range wants START:STOP in Hz with START < STOP");
  }
  const bool csv = args.Has("--csv");
  const std::string out = args.Get("-o");
  if (!csv && out.empty()) return Usage("give -o OUT.png or --csv");

  std::vector<float> samples;
  if (!zktool::LoadFirstChannel(args.positional()[0], static_cast<int>(rate), &samples)) return 1;
  const size_t size = size_t{1} << bits;
  const size_t first = static_cast<size_t>(at * rate);
  if (first + size > samples.size()) {
    std::fprintf(stderr, "zk spectrum: the sound ends before %.3f s + %zu samples (%.3f s long)\n",
                 at, size, static_cast<double>(samples.size()) / rate);
    return 1;
  }
  zktool::SpectrumPlot plot;
  plot.decibels = !args.Has("--linear");
  switch (zktool::AnalyseSpectrum(samples.data() + first, static_cast<uint32_t>(bits),
                                  static_cast<uint32_t>(window), static_cast<int32_t>(rate), start,
                                  stop, &plot)) {
    case zktool::SpectrumStatus::kRefused:
      std::fprintf(stderr, "zk spectrum: the analyser refused these settings\n");
      return 1;
    case zktool::SpectrumStatus::kFailed:
      return 1;
    case zktool::SpectrumStatus::kOk:
      break;
  }
  if (csv) {
    std::printf("hz,magnitude\n");
    for (size_t k = 0; k < plot.hz.size(); ++k)
      std::printf("%.4f,%.9g\n", plot.hz[k], plot.magnitudes[k]);
    return 0;
  }
  if (!zktool::WriteSpectrumPlot(out, plot)) return 1;
  std::printf("%s: %zu bins from %.1f to %.1f Hz, window %s, peak at %.1f Hz\n", out.c_str(),
              plot.hz.size(), plot.hz.front(), plot.hz.back(), kWindowNames[window],
              plot.hz[zktool::PeakBin(plot)]);
  return 0;
}
