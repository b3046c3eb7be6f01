// Opening a media file with the library's decoder: the properties it reports
// at opening kept together in one record, and an owner that releases it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zktool {

// What the decoder reports when it opens a file (stream indices are -1 when
// the file has no such stream).
struct DecoderInfo {
  int32_t width = 0, height = 0, video = -1, audio = -1, rotation = 0, pixel_format = 0;
  float duration = 0, frame_rate = 0, kbps = 0;
};

// Opens `path` with pictures scaled by `scale` and fills `info`. Returns the
// decoder handle (release it with zk_free_decoder, or hand it to a
// DecoderHandle), or nullptr when the file cannot be opened.
void *OpenDecoder(const std::string &path, float scale, DecoderInfo *info);

struct DecoderFree {
  void operator()(void *decoder) const;
};

// Owns a decoder handle and releases it with zk_free_decoder.
using DecoderHandle = std::unique_ptr<void, DecoderFree>;

}  // namespace zktool
