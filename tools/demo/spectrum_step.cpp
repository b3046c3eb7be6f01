// Demo: the spectrum of one window of the sample clip's sound, full and
// zoomed on the tone.
#include <cstdio>
#include <vector>

#include "common/audio_track.h"
#include "common/media_facts.h"
#include "common/open_media.h"
#include "common/spectrum_window.h"
#include "registry.h"

namespace {

constexpr int kRate = 48000;
constexpr uint32_t kBits = 12;
// 1 << 12 = 4096 samples, about 85 ms at 48 kHz, which puts the bins 48000 / 4096 = 11.72 Hz
// apart.
constexpr int kSize = 1 << kBits;
constexpr uint32_t kHann = 1;

// Turns the index of the peak bin into its frequency through the plot's own axis, so it serves the
// full and the zoomed plot alike.
double PeakHz(const zk::tool::SpectrumPlot &plot) { return plot.hz[zk::tool::PeakBin(plot)]; }

}  // namespace

ZK_DEMO_STEP(SpectrumStep, 45, "spectrum of one window of the clip's sound") {
  zk::tool::DecoderInfo info;
  // This call also fills context.clip when no earlier step has, so it must come before the uses of
  // context.clip below.
  zk::DecoderHandle decoder =
      zk::tool::OpenDemoClip(context, 1.0f, zk::tool::NeededStream::kAudio, &info);
  zk::tool::MediaClock clock;
  std::vector<float> samples;
  // The window starting at 1 s, read alone.
  if (!decoder || !zk::tool::ProbeMediaClock(context.clip, &clock) ||
      !zk::tool::ReadFirstChannel("demo", context.clip, decoder.get(), clock, 1.0, kRate, kSize,
                                  &samples)) {
    std::printf("   no sound to analyse\n");
    return 1;
  }
  // A successful read can still be short near the end of the clip. The analysis gets only a
  // pointer and kBits, not a length, so a full window must be there first.
  if (samples.size() < kSize) {
    std::printf("   the clip's sound is too short (%zu samples after 1 s)\n", samples.size());
    return 1;
  }
  zk::tool::SpectrumPlot full, zoom;
  // Both calls analyse the same samples. The 0, 0 range gives the whole spectrum, and 300, 600
  // limits the second plot to that band.
  if (zk::tool::AnalyseSpectrum(samples.data(), kBits, kHann, kRate, 0, 0, &full) !=
          zk::tool::SpectrumStatus::kOk ||
      zk::tool::AnalyseSpectrum(samples.data(), kBits, kHann, kRate, 300, 600, &zoom) !=
          zk::tool::SpectrumStatus::kOk) {
    std::printf("   the analyser refused its settings\n");
    return 1;
  }
  std::string full_path = context.Path("spectrum.png"),
              zoom_path = context.Path("spectrum-zoom.png");
  if (!zk::tool::WriteSpectrumPlot(full_path, full) ||
      !zk::tool::WriteSpectrumPlot(zoom_path, zoom))
    return 1;
  std::printf("   %d-sample Hann window at 1 s: peak at %.1f Hz (bins of %.1f Hz)\n", kSize,
              PeakHz(full), static_cast<double>(kRate) / kSize);
  // 2048 bins with one on each end of the band leave 2047 gaps: 300 / 2047 = 0.147 Hz, printed as
  // 0.15.
  std::printf("   zoomed on 300-600 Hz (2048 bins of %.2f Hz): peak at %.2f Hz\n",
              300.0 / (kSize / 2 - 1), PeakHz(zoom));
  context.Wrote(full_path, "spectrum of one window of the clip's sound (dB)");
  context.Wrote(zoom_path, "the same window zoomed on 300-600 Hz");
  return 0;
}
