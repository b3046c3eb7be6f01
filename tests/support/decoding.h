// Opening a decoder with every out-parameter, and decoding a whole clip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zk::test {

struct Opened {
  void *handle = nullptr;
  int32_t width = -7, height = -7, video = -7, audio = -7, rotation = -7, pixel_format = -7;
  float duration = -7.0f, frame_rate = -7.0f, kbps = -7.0f;
};

// Opens a decoder, every out-parameter preset to -7 to show which are written.
// The caller releases the handle with zk_free_decoder.
Opened Open(const std::string &path, float scale);

// Every picture of `path` at `scale`, in file order (empty when the clip does
// not open).
std::vector<std::vector<uint8_t>> AllPictures(const std::string &path, float scale);

}  // namespace zk::test
