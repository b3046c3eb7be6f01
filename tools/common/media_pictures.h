// What an opened decoder hands out, for the tool's info and frame commands
// and the demo's decoding step: its information text, and its packed RGB
// pictures written as PNG.
#pragma once

#include <cstdint>
#include <string>

#include "common/image_io.h"
#include "common/open_media.h"
#include "zk.hpp"

namespace zk::tool {

// zk_dump_info for `path` (null when the library gives none).
InfoText DescribeMedia(zk_decoder *decoder, const std::string &path);

// Writes a picture of the decoder (info.width x info.height packed pixels in
// `layout`) in the format of the path's extension; false with a reason on
// standard error on failure.
bool WritePicture(const std::string &path, const uint8_t *picture, const DecoderInfo &info,
                  PixelLayout layout = PixelLayout::kRgb24);

// The pictures of a decoder opened at `scale` made the size that factor
// asks (the video's times `scale`, truncated) where the library snapped it
// (its tone mapping of HDR video sizes pictures in halves, quarters or
// eighths), saying so in one line on standard error ("zk frame: ..."); info's
// size follows. Nothing changes for other video.
void KeepScale(zk_decoder *decoder, const std::string &path, double scale, DecoderInfo *info);

}  // namespace zk::tool
