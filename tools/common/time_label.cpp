/*
 * Formats a time as text and paints such text into a packed RGB picture from bitmaps compiled into
 * the code. Measuring and drawing share the same glyph size and spacing, so a caller can place a
 * label by its measured size before drawing it. Nothing is kept between calls.
 */
#include "common/time_label.h"

#include <cmath>
#include <cstdio>

namespace zk::tool {
namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kSpacing = 1;

// Rows top to bottom, the leftmost pixel in bit 4.
const uint8_t *Glyph(char c) {
  static const uint8_t kDigits[10][kGlyphHeight] = {
      {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e},  // 0
      {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e},  // 1
      {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f},  // 2
      {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e},  // 3
      {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02},  // 4
      {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e},  // 5
      {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e},  // 6
      {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
      {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e},  // 8
      {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c},  // 9
  };
  static const uint8_t kColon[kGlyphHeight] = {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00};
  static const uint8_t kPoint[kGlyphHeight] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c};
  static const uint8_t kMinus[kGlyphHeight] = {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00};
  if (c >= '0' && c <= '9') return kDigits[c - '0'];
  if (c == ':') return kColon;
  if (c == '.') return kPoint;
  if (c == '-') return kMinus;
  return nullptr;
}

}  // namespace

std::string TimeLabel(double seconds) {
  // The sign is taken off first and printed separately, so the divisions below work on a
  // non-negative number.
  const bool negative = seconds < 0;
  // Hundredths, rounded once so that 59.999 becomes 1:00.00.
  const long long hundredths = std::llround(std::fabs(seconds) * 100.0);
  const long long whole = hundredths / 100;
  char text[48];
  // For 3661.5 seconds, hundredths is 366150 and whole 3661, which prints as 1:01:01.50. Below an
  // hour the minutes are not padded: 65.2 gives 1:05.20.
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld.%02lld", negative ? "-" : "",
                  whole / 3600, whole / 60 % 60, whole % 60, hundredths % 100);
  else
    std::snprintf(text, sizeof text, "%s%lld:%02lld.%02lld", negative ? "-" : "", whole / 60,
                  whole % 60, hundredths % 100);
  return text;
}

int LabelWidth(const std::string &text, int scale) {
  if (text.empty()) return 0;
  // The gap after the last character is not counted: 7 characters at scale 2 take 7 * 6 * 2 - 2 =
  // 82 pixels.
  return static_cast<int>(text.size()) * (kGlyphWidth + kSpacing) * scale - kSpacing * scale;
}

int LabelHeight(int scale) { return kGlyphHeight * scale; }

void DrawLabel(uint8_t *picture, int width, int height, int x, int y, const std::string &text,
               int scale, const uint8_t rgb[3]) {
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t *glyph = Glyph(text[i]);
    if (glyph == nullptr) continue;
    // The position comes from the index in the text, so a character without a glyph leaves a blank
    // of normal width.
    const int left = x + static_cast<int>(i) * (kGlyphWidth + kSpacing) * scale;
    for (int row = 0; row < kGlyphHeight; ++row)
      for (int column = 0; column < kGlyphWidth; ++column) {
        if (!(glyph[row] & (0x10 >> column))) continue;
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx) {
            const int px = left + column * scale + dx, py = y + row * scale + dy;
            // Clipping is done per output pixel, so a label partly outside, even at a negative x
            // or y, still shows the part that is inside.
            if (px < 0 || py < 0 || px >= width || py >= height) continue;
            // Rows follow each other without padding, 3 bytes a pixel.
            uint8_t *p = picture + (static_cast<size_t>(py) * width + px) * 3;
            p[0] = rgb[0];
            p[1] = rgb[1];
            p[2] = rgb[2];
          }
      }
  }
}

}  // namespace zk::tool
