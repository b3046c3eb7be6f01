/*
 * Opens decoders in layers: OpenDecoder calls the library, OpenWithStream adds the check for a
 * needed stream and reports a failure code, and the last two functions turn that code into a
 * message for a command or a demo step. A null handle and a code other than kNone go together.
 */
#include "common/decoder_open.h"

#include <cstdio>

#include "zk.h"

namespace zktool {
namespace {

// Gives "audio" for kAny as well, so callers that print the name should need a definite stream.
const char *StreamName(NeededStream needed) {
  return needed == NeededStream::kVideo ? "video" : "audio";
}

}  // namespace

DecoderHandle OpenDecoder(const std::string &path, float scale, DecoderInfo *info) {
  return DecoderHandle(zk_init_decoder(path.c_str(), scale, &info->width, &info->height,
                                       &info->duration, &info->video, &info->audio, &info->rotation,
                                       &info->frame_rate, &info->kbps, &info->pixel_format));
}

DecoderHandle OpenWithStream(const std::string &path, float scale, NeededStream needed,
                             DecoderInfo *info, OpenFailure *failure) {
  DecoderHandle decoder = OpenDecoder(path, scale, info);
  *failure = OpenFailure::kNone;
  if (!decoder) {
    *failure = OpenFailure::kCannotOpen;
  } else if ((needed == NeededStream::kVideo && info->video < 0) ||
             (needed == NeededStream::kAudio && info->audio < 0)) {
    *failure = OpenFailure::kNoStream;
    // The file did open, so the decoder is released here; info keeps what was read from it.
    decoder.reset();
  }
  return decoder;
}

DecoderHandle OpenForCommand(const char *command, const std::string &path, float scale,
                             NeededStream needed, DecoderInfo *info) {
  OpenFailure failure;
  DecoderHandle decoder = OpenWithStream(path, scale, needed, info, &failure);
  // kNoStream cannot arise for kAny, so the stream name printed below is the one that was asked
  // for.
  if (failure == OpenFailure::kCannotOpen)
    std::fprintf(stderr, "zk %s: cannot open %s\n", command, path.c_str());
  else if (failure == OpenFailure::kNoStream)
    std::fprintf(stderr, "zk %s: %s has no %s stream\n", command, path.c_str(), StreamName(needed));
  return decoder;
}

DecoderHandle OpenDemoStream(const std::string &clip, float scale, NeededStream needed,
                             DecoderInfo *info) {
  OpenFailure failure;
  DecoderHandle decoder = OpenWithStream(clip, scale, needed, info, &failure);
  // Both kinds of failure share this one line, on standard output among the demo's own.
  if (failure != OpenFailure::kNone)
    std::printf("   cannot open the %s of %s\n", StreamName(needed), clip.c_str());
  return decoder;
}

}  // namespace zktool
