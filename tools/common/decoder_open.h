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

// The stream a caller cannot do without.
enum class NeededStream { kAny, kVideo, kAudio };

// For the tool's commands: OpenDecoder, and a file without the `needed`
// stream is refused. On failure prints "zk COMMAND: cannot open PATH" or
// "zk COMMAND: PATH has no video|audio stream" on standard error and returns
// nullptr (the decoder, if any, released).
void *OpenForCommand(const char *command, const std::string &path, float scale, NeededStream needed,
                     DecoderInfo *info);

// For the demo's steps: OpenDecoder, and a clip without the `needed` stream
// (kVideo or kAudio) is refused. On failure prints the step's line
// "   cannot open the video|audio of CLIP" and returns nullptr (the decoder,
// if any, released).
void *OpenDemoStream(const std::string &clip, float scale, NeededStream needed, DecoderInfo *info);

struct DecoderFree {
  void operator()(void *decoder) const;
};

// Owns a decoder handle and releases it with zk_free_decoder.
using DecoderHandle = std::unique_ptr<void, DecoderFree>;

}  // namespace zktool
