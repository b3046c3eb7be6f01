// Still pictures written to image files: the format is the one FFmpeg's
// image2 muxer names for the path's extension (PNG, JPEG, BMP, TIFF, ...), the
// picture encoded with libavcodec's encoder for it, in the encoder's pixel
// format closest to the caller's layout.
#pragma once

#include <cstdint>

namespace zk::encode {

// Whether a picture can be written under `path`: true, or false with the
// reason recorded ("cannot write PATH: ..."). Logs nothing.
bool ImageFormatSupported(const char *path);

// Writes `height` rows of `width` pixels in the ZK_PIXEL_* layout
// `pixel_format`, row y starting at pixels + y x stride bytes, to `path` in
// the format of its extension. 1 on success; -1 with the reason recorded (no
// log line) for a refused argument, a path without an image format, an
// encoder that refuses the picture, a file that cannot be created or written.
int32_t WriteImage(const char *path, const uint8_t *pixels, int32_t width, int32_t height,
                   int32_t stride, int32_t pixel_format);

}  // namespace zk::encode
