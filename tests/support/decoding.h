// Opening a decoder with every out-parameter, and decoding a whole clip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zk.hpp"

namespace zk::test {

struct Opened {
  zk::DecoderHandle handle;  // released with zk_free_decoder on every path
  int32_t width = -7, height = -7, video = -7, audio = -7, rotation = -7, pixel_format = -7;
  float duration = -7.0f, frame_rate = -7.0f, kbps = -7.0f;

  // The bytes of one RGB picture at the opened size.
  size_t picture_bytes() const { return static_cast<size_t>(width) * height * 3; }
};

// Opens a decoder, every out-parameter preset to -7 to show which are written.
Opened Open(const std::string &path, float scale);

// Every picture of `path` at `scale`, in file order (empty when the clip does
// not open).
std::vector<std::vector<uint8_t>> AllPictures(const std::string &path, float scale);

}  // namespace zk::test
