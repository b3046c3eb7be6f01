// Opening a media file with the library's decoder: the properties it reports
// at opening kept together in one record, the decoder in its owner.
#pragma once

#include <cstdint>
#include <string>

#include "zk.hpp"

namespace zk::tool {

class CommandLine;

// The streams the stream options chose (ZK_STREAM_NONE: the one FFmpeg
// finds best, which zk_init_decoder opens).
struct StreamChoice {
  long video = ZK_STREAM_NONE;
  long audio = ZK_STREAM_NONE;
};

// "--video-stream N" and "--audio-stream N" declared on a command line; the
// values given apply to every decoder the command opens afterwards.
void DeclareStreamOptions(CommandLine &cli);

// The choice in force.
StreamChoice ChosenStreams();

// What the decoder reports when it opens a file (stream indices are
// ZK_STREAM_NONE when the file has no such stream).
struct DecoderInfo {
  int32_t width = 0, height = 0, video = ZK_STREAM_NONE, audio = ZK_STREAM_NONE, rotation = 0,
          pixel_format = 0;
  float duration = 0, frame_rate = 0, kbps = 0;
  // The video stream read is a cover picture (an attached picture: one
  // still, no video); set by OpenForCommand.
  bool cover = false;
};

// Opens `path` with pictures scaled by `scale`, the streams chosen with the
// stream options (zk_select_streams; the pictures of a chosen video stream
// are its size times `scale`, truncated), and fills `info`; null when the
// file cannot be opened or a chosen stream cannot be read (the library's
// line says why).
DecoderHandle OpenDecoder(const std::string &path, float scale, DecoderInfo *info);

// The stream a caller cannot do without: kVideo a video (not a cover
// picture), kPicture a video or a cover picture.
enum class NeededStream { kAny, kVideo, kAudio, kPicture };

enum class OpenFailure { kNone, kCannotOpen, kNoStream, kNotChosen };

// OpenDecoder, and a file without the `needed` stream is refused: null, with
// the reason in `failure`.
DecoderHandle OpenWithStream(const std::string &path, float scale, NeededStream needed,
                             DecoderInfo *info, OpenFailure *failure);

// OpenWithStream with no library line shown while it opens (a file without
// sound, or without video, makes the decoder warn of it; a failure is for
// the caller to report, with zk_last_error, as SayOpenFailure does).
DecoderHandle OpenQuietly(const std::string &path, float scale, NeededStream needed,
                          DecoderInfo *info, OpenFailure *failure);

// What the tool says when OpenWithStream failed, on standard error: "zk
// COMMAND: REASON" with the library's reason (zk_last_error: "zk_init_decoder:
// Could not open source file PATH: No such file or directory", say), "zk
// COMMAND: PATH has no video|audio stream", or "zk COMMAND: PATH: cannot read
// the streams chosen (--video-stream N, --audio-stream N; zk info lists
// them): REASON".
void SayOpenFailure(const char *command, const std::string &path, NeededStream needed,
                    OpenFailure failure);

// For the tool's commands: OpenQuietly, and on failure SayOpenFailure, or
// "zk COMMAND: PATH has no video, only a cover picture (zk frame PATH --at 0
// -o OUT.png writes it)" (kVideo). info->cover tells whether the video read
// is a cover picture.
DecoderHandle OpenForCommand(const char *command, const std::string &path, float scale,
                             NeededStream needed, DecoderInfo *info);

// For the demo's steps: OpenWithStream (`needed` kVideo or kAudio), and on
// failure the step's line "   cannot open the video|audio of CLIP".
DecoderHandle OpenDemoStream(const std::string &clip, float scale, NeededStream needed,
                             DecoderInfo *info);

}  // namespace zk::tool
