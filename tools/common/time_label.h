// Time labels drawn into packed RGB pictures with a small built-in bitmap
// font (digits, ':', '.', '-'), so that no font file is needed.
#pragma once

#include <cstdint>
#include <string>

namespace zk::tool {

// "M:SS.hh" (or "H:MM:SS.hh" from an hour on; a leading '-' for negative
// times).
std::string TimeLabel(double seconds);

// Width and height in pixels of `text` drawn at `scale` (each font pixel a
// scale x scale square).
int LabelWidth(const std::string &text, int scale);
int LabelHeight(int scale);

// Draws `text` with its top-left corner at (x, y) into a width x height
// packed RGB picture in colour `rgb`; what falls outside is clipped.
// Characters the font lacks are drawn as blanks.
void DrawLabel(uint8_t *picture, int width, int height, int x, int y, const std::string &text,
               int scale, const uint8_t rgb[3]);

}  // namespace zk::tool
