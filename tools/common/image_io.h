// Image files for the tool: pictures written with the library's
// zk_write_image in the format of the file name's extension (PNG, JPEG, BMP,
// TIFF, ...), any still image (or a video's first frame) read with the
// library's decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zk::tool {

// kRgb48: three 16-bit little-endian channels a pixel (written as a 16-bit
// PNG where the format has one).
enum class PixelLayout { kGray8, kRgb24, kRgba32, kRgb48 };

int BytesPerPixel(PixelLayout layout);

// Writes width x height pixels, rows packed, as a PNG file (`path` ends in
// .png: the format follows the extension, as for WriteImage). Returns false
// and prints a reason to standard error on failure.
bool WritePng(const std::string &path, const uint8_t *pixels, int width, int height,
              PixelLayout layout);

// Why a picture cannot be written under `path`: the extension names no image
// format of FFmpeg's, or FFmpeg has no encoder for it; empty when it can.
std::string ImageOutputProblem(const std::string &path);

// Writes width x height pixels, rows packed, in the image format of the
// path's extension (see ImageOutputProblem). Returns false and prints a
// reason to standard error on failure.
bool WriteImage(const std::string &path, const uint8_t *pixels, int width, int height,
                PixelLayout layout);

struct Image {
  int width = 0;
  int height = 0;
  PixelLayout layout = PixelLayout::kRgb24;
  std::vector<uint8_t> pixels;  // rows packed
};

// Reads the first picture of an image or video file (the library's
// conversion to RGB24 or RGBA; grey from its RGB), converted to `layout`
// (not kRgb48).
bool ReadImage(const std::string &path, PixelLayout layout, Image *image);

}  // namespace zk::tool
