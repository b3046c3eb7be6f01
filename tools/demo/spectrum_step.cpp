// Demo: the spectrum of one window of the sample clip's sound, full and
// zoomed on the tone.
#include <cstdio>
#include <vector>

#include "common/first_channel.h"
#include "common/spectrum_plot.h"
#include "registry.h"
#include "zk.h"

ZK_DEMO_STEP(SpectrumStep, 45, "spectrum of one window of the clip's sound");

namespace {

constexpr int kRate = 48000;
constexpr uint32_t kBits = 12;
constexpr int kSize = 1 << kBits;
constexpr uint32_t kHann = 1;

// The spectrum of `window` (kSize samples) between start and stop Hz (0, 0:
// the whole spectrum), or an empty plot when the analyser refuses.
zktool::SpectrumPlot Analyse(const float *window, int start, int stop) {
  zktool::SpectrumPlot plot;
  void *analyser = zk_init_spectrum_context(kBits, 1, kHann, kRate, start, stop);
  if (analyser == nullptr) return plot;
  const float *m = zk_get_spectrum_data(analyser, window, 0);
  const bool zoomed = stop != 0;
  const int bins = zoomed ? kSize / 2 : kSize / 2 + 1;
  for (int k = 0; m != nullptr && k < bins; ++k) {
    plot.hz.push_back(zoomed ? start + k * static_cast<double>(stop - start) / (kSize / 2 - 1)
                             : k * static_cast<double>(kRate) / kSize);
    plot.magnitudes.push_back(m[k]);
  }
  zk_free_spectrum_context(analyser);
  return plot;
}

double PeakHz(const zktool::SpectrumPlot &plot) {
  size_t peak = 0;
  for (size_t k = 1; k < plot.magnitudes.size(); ++k)
    if (plot.magnitudes[k] > plot.magnitudes[peak]) peak = k;
  return plot.hz.empty() ? 0.0 : plot.hz[peak];
}

}  // namespace

static int SpectrumStep(zktool::DemoContext &context) {
  const std::string &clip = zktool::DemoClip(context);
  std::vector<float> samples;
  if (clip.empty() || !zktool::LoadFirstChannel(clip, kRate, &samples)) {
    std::printf("   no sound to analyse\n");
    return 1;
  }
  const size_t first = kRate;  // the window starting at 1 s
  if (samples.size() < first + kSize) {
    std::printf("   the clip's sound is too short (%zu samples)\n", samples.size());
    return 1;
  }
  zktool::SpectrumPlot full = Analyse(samples.data() + first, 0, 0);
  zktool::SpectrumPlot zoom = Analyse(samples.data() + first, 300, 600);
  if (full.hz.empty() || zoom.hz.empty()) {
    std::printf("   the analyser refused its settings\n");
    return 1;
  }
  std::string full_path = context.Path("spectrum.png"),
              zoom_path = context.Path("spectrum-zoom.png");
  if (!zktool::WriteSpectrumPlot(full_path, full) || !zktool::WriteSpectrumPlot(zoom_path, zoom))
    return 1;
  std::printf("   %d-sample Hann window at 1 s: peak at %.1f Hz (bins of %.1f Hz)\n", kSize,
              PeakHz(full), static_cast<double>(kRate) / kSize);
  std::printf("   zoomed on 300-600 Hz (2048 bins of %.2f Hz): peak at %.2f Hz\n",
              300.0 / (kSize / 2 - 1), PeakHz(zoom));
  context.Wrote(full_path, "spectrum of one window of the clip's sound (dB)");
  context.Wrote(zoom_path, "the same window zoomed on 300-600 Hz");
  return 0;
}
