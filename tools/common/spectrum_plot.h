// A magnitude spectrum drawn as a PNG plot: frequency axis in Hz or kHz,
// linear or decibel magnitudes, tick labels in a small built-in font.
#pragma once

#include <string>
#include <vector>

namespace zk::tool {

struct SpectrumPlot {
  std::vector<double> hz;          // bin frequencies, increasing
  std::vector<double> magnitudes;  // linear magnitudes, one per bin
  bool decibels = true;            // 20 log10, the top 100 dB shown
};

// Writes a width x height RGB plot. Returns false (with a message on
// standard error) when there is nothing to draw or the file cannot be written.
bool WriteSpectrumPlot(const std::string &path, const SpectrumPlot &plot, int width = 960,
                       int height = 480);

}  // namespace zk::tool
