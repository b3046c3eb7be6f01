/*
 * Draws a spectrum into an RGB raster held in memory and writes it out as an image. The magnitudes
 * are first turned into the values shown, decibels or linear, which fixes the vertical range. Two
 * mappings then take frequency and value to pixels, and the grid, labels, axes and curve all go
 * through them, so they line up. Later drawing covers earlier drawing: the grid goes down first,
 * the axes over it and the curve last.
 */
#include "common/spectrum_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/image_io.h"

namespace zk::tool {
namespace {

// 3 x 5 glyphs, one row per entry, bit 2 the leftmost column.
struct Glyph {
  char c;
  uint8_t rows[5];
};
const Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'.', {0, 0, 0, 0, 2}}, {'-', {0, 0, 7, 0, 0}},
    {'k', {4, 5, 6, 5, 5}}, {'H', {5, 5, 7, 5, 5}}, {'z', {0, 7, 1, 2, 7}}, {'d', {1, 1, 7, 5, 7}},
    {'B', {6, 5, 6, 5, 6}}, {'l', {6, 2, 2, 2, 7}}, {'i', {2, 0, 2, 2, 2}}, {'n', {0, 6, 5, 5, 5}},
    {'e', {7, 5, 7, 4, 7}}, {'a', {0, 7, 1, 7, 7}}, {'r', {0, 6, 5, 4, 4}}, {' ', {0, 0, 0, 0, 0}},
};

class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), rgb_(width * height * 3, 255) {}
  void Dot(int x, int y, const uint8_t colour[3]) {
    // Clipping each dot here lets lines and text run past the edges without checks of their own.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    std::memcpy(&rgb_[(static_cast<size_t>(y) * width_ + x) * 3], colour, 3);
  }
  void Line(int x0, int y0, int x1, int y1, const uint8_t colour[3]) {
    // One dot per pixel of the longer axis leaves no gaps in steep or flat lines. When both ends
    // coincide, steps is 0 and a single dot is drawn, without dividing by zero.
    int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
      double t = steps ? static_cast<double>(i) / steps : 0.0;
      Dot(static_cast<int>(std::lround(x0 + t * (x1 - x0))),
          static_cast<int>(std::lround(y0 + t * (y1 - y0))), colour);
    }
  }
  // Text at (x, y) top-left, glyphs scaled by `scale`.
  void Text(int x, int y, const std::string &text, int scale, const uint8_t colour[3]) {
    for (char c : text) {
      for (const Glyph &glyph : kGlyphs) {
        // A character without a glyph draws nothing but still takes its place in the text.
        if (glyph.c != c) continue;
        for (int row = 0; row < 5; ++row)
          for (int col = 0; col < 3; ++col)
            if (glyph.rows[row] & (4 >> col))
              for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                  Dot(x + col * scale + dx, y + row * scale + dy, colour);
      }
      x += 4 * scale;
    }
  }
  static int TextWidth(const std::string &text, int scale) {
    // Each character takes 3 columns and 1 of spacing; the spacing after the last one is taken
    // off. Two characters at scale 2 give 2 * 8 - 2 = 14 pixels.
    return static_cast<int>(text.size()) * 4 * scale - scale;
  }
  const std::vector<uint8_t> &pixels() const { return rgb_; }

 private:
  int width_, height_;
  std::vector<uint8_t> rgb_;
};

std::string Number(double value) {
  char text[32];
  // Values that are whole but for rounding error lose their decimals: 5 prints as "5", 0.5 as
  // "0.5".
  if (std::fabs(value - std::lround(value)) < 1e-9)
    std::snprintf(text, sizeof text, "%ld", std::lround(value));
  else
    std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A round tick step giving about `count` ticks over `span`.
double TickStep(double span, int count) {
  // The raw step is rounded up to 1, 2, 5 or 10 times a power of ten. A span of 100 with count 6
  // gives raw 16.7 and power 10, so the step is 20. The span must be positive for the logarithm.
  double raw = span / count;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  return 10 * power;
}

}  // namespace

bool WriteSpectrumPlot(const std::string &path, const SpectrumPlot &plot, int width, int height) {
  const size_t bins = std::min(plot.hz.size(), plot.magnitudes.size());
  // The mappings below divide by the frequency range, so it must not be empty, and a curve needs
  // two points.
  if (bins < 2 || plot.hz.back() <= plot.hz.front()) {
    std::fprintf(stderr, "spectrum plot: nothing to draw\n");
    return false;
  }
  const uint8_t black[3] = {0, 0, 0}, grid[3] = {220, 220, 220}, curve[3] = {20, 80, 200};
  Canvas canvas(width, height);
  const int scale = 2;
  const int left = 70, right = 20, top = 20, bottom = 50;
  const int plot_w = width - left - right, plot_h = height - top - bottom;

  std::vector<double> values(bins);
  double top_value = 0;
  for (size_t i = 0; i < bins; ++i) top_value = std::max(top_value, plot.magnitudes[i]);
  double low, high;
  if (plot.decibels) {
    // The top is rounded up to a multiple of 10 dB: a largest magnitude of 3 is 9.5 dB, so the
    // axis runs from -90 to 10. Zero magnitudes have no logarithm and are put at the bottom.
    high = top_value > 0 ? std::ceil(20 * std::log10(top_value) / 10) * 10 : 0;
    low = high - 100;
    for (size_t i = 0; i < bins; ++i)
      values[i] = plot.magnitudes[i] > 0 ? 20 * std::log10(plot.magnitudes[i]) : low;
  } else {
    low = 0;
    high = top_value > 0 ? top_value * 1.05 : 1;
    values = std::vector<double>(plot.magnitudes.begin(), plot.magnitudes.begin() + bins);
  }
  const double f0 = plot.hz.front(), f1 = plot.hz[bins - 1];
  auto x_of = [&](double hz) { return left + static_cast<int>((hz - f0) / (f1 - f0) * plot_w); };
  auto y_of = [&](double v) {
    // Values below the shown range run along the bottom edge instead of leaving the plot. Rows
    // count downwards, hence the subtraction from the lower edge.
    v = std::clamp(v, low, high);
    return top + plot_h - static_cast<int>((v - low) / (high - low) * plot_h);
  };

  // Frequency ticks, in kHz when the range reaches 2 kHz.
  const bool khz = f1 >= 2000;
  const double unit = khz ? 1000 : 1;
  const double fstep = TickStep((f1 - f0) / unit, 8) * unit;
  // Ticks start at the first multiple of the step inside the range: 300 to 3300 Hz gives a step of
  // 500 and a first tick at 500. The small margin keeps a last tick that rounding has pushed just
  // past the end.
  for (double f = std::ceil(f0 / fstep) * fstep; f <= f1 + 1e-9; f += fstep) {
    int x = x_of(f);
    canvas.Line(x, top, x, top + plot_h, grid);
    std::string label = Number(f / unit);
    canvas.Text(x - Canvas::TextWidth(label, scale) / 2, top + plot_h + 8, label, scale, black);
  }
  const std::string x_name = khz ? "kHz" : "Hz";
  canvas.Text(left + plot_w - Canvas::TextWidth(x_name, scale), height - 16, x_name, scale, black);
  const double vstep = TickStep(high - low, 6);
  for (double v = std::ceil(low / vstep) * vstep; v <= high + 1e-9; v += vstep) {
    int y = y_of(v);
    canvas.Line(left, y, left + plot_w, y, grid);
    std::string label = plot.decibels ? Number(v) : Number(std::round(v * 100) / 100);
    canvas.Text(left - 8 - Canvas::TextWidth(label, scale), y - 5, label, scale, black);
  }
  canvas.Text(6, 6, plot.decibels ? "dB" : "linear", scale, black);
  canvas.Line(left, top, left, top + plot_h, black);
  canvas.Line(left, top + plot_h, left + plot_w, top + plot_h, black);

  int last_x = x_of(plot.hz[0]), last_y = y_of(values[0]);
  for (size_t i = 1; i < bins; ++i) {
    int x = x_of(plot.hz[i]), y = y_of(values[i]);
    canvas.Line(last_x, last_y, x, y, curve);
    last_x = x;
    last_y = y;
  }
  return WriteImage(path, canvas.pixels().data(), width, height, PixelLayout::kRgb24);
}

}  // namespace zk::tool
