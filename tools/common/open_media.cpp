/*
 * Opens media files through the library's decoder and gives callers either a usable handle or a
 * null one, with the stream properties in a DecoderInfo. Opening goes in two stages: Init opens
 * the file with the library's default streams, then SelectChosen switches to the streams named on
 * the command line and rewrites the properties that change with them. OpenWithStream adds the
 * check for a stream the caller needs, and the functions after it differ in what they silence and
 * what they print. The stream choice is shared by the whole process and filled in when the command
 * line is parsed, so parsing has to come before the first opening.
 */
#include "common/open_media.h"

#include <cstdio>
#include <string>

#include "common/call_outcome.h"
#include "common/cli.h"
#include "common/media_facts.h"
#include "common/stderr_level.h"
#include "zk.h"

namespace zk::tool {
namespace {

// Set by the command line's stream options for the whole command.
StreamChoice chosen;

// zk_init_decoder with its properties in `info`.
DecoderHandle Init(const std::string &path, float scale, DecoderInfo *info) {
  return DecoderHandle(zk_init_decoder(path.c_str(), scale, &info->width, &info->height,
                                       &info->duration, &info->video, &info->audio, &info->rotation,
                                       &info->frame_rate, &info->kbps, &info->pixel_format));
}

// The chosen streams put in place on a freshly opened decoder, with the
// properties of a new video stream in `info`; false (the library's line
// says why) when they cannot be read.
bool SelectChosen(zk_decoder *decoder, const std::string &path, float scale, DecoderInfo *info) {
  // With no choice made, the decoder and the properties from zk_init_decoder stand as they are,
  // and the file is not described a second time.
  if (chosen.video == ZK_STREAM_NONE && chosen.audio == ZK_STREAM_NONE) return true;
  if (zk_select_streams(decoder, static_cast<int32_t>(chosen.video),
                        static_cast<int32_t>(chosen.audio)) != 1)
    return false;
  // For audio only the index changes. A new video stream also has its own size, rotation and
  // rates, which are looked up below.
  if (chosen.audio != ZK_STREAM_NONE) info->audio = static_cast<int32_t>(chosen.audio);
  if (chosen.video == ZK_STREAM_NONE) return true;
  MediaFacts facts;
  const StreamFacts *video = DescribeFile(path, &facts) ? facts.Stream(chosen.video) : nullptr;
  if (video == nullptr) return false;
  info->video = video->index;
  // The cast drops the fraction: a width of 1279 at scale 0.5 gives 639.5, stored as 639.
  info->width = static_cast<int32_t>(static_cast<float>(video->width) * scale);
  info->height = static_cast<int32_t>(static_cast<float>(video->height) * scale);
  info->rotation = video->rotation;
  // The average rate counts only when both its parts are positive; otherwise the base rate is
  // tried, and 0 stands for unknown. An average of 0/0 with a base of 25/1 gives 25, and
  // 30000/1001 gives about 29.97.
  const bool averaged = video->rate_num > 0 && video->rate_den > 0;
  const int64_t num = averaged ? video->rate_num : video->base_rate_num;
  const int64_t den = averaged ? video->rate_den : video->base_rate_den;
  info->frame_rate = num > 0 && den > 0 ? static_cast<float>(static_cast<double>(num) / den) : 0;
  info->kbps = static_cast<float>(video->bit_rate / 1000);
  // The output is set to the size just stored in `info`, so callers that size buffers from `info`
  // match the pictures they receive.
  return zk_set_output(decoder, info->width, info->height, ZK_PIXEL_RGB, ZK_SCALE_NEAREST) == 1;
}

// Only kAudio reads as "audio"; kAny and kPicture are worded as "video".
const char *StreamName(NeededStream needed) {
  return needed == NeededStream::kAudio ? "audio" : "video";
}

// Whether the video stream read is an attached picture (a cover).
bool ReadsCover(const std::string &path) {
  // A file that cannot be described counts as having no cover, so OpenForCommand then keeps the
  // decoder.
  MediaFacts facts;
  const StreamFacts *video = DescribeFile(path, &facts) ? facts.Read("video") : nullptr;
  return video != nullptr && video->attached_picture;
}

}  // namespace

void DeclareStreamOptions(CommandLine &cli) {
  // The option keeps a pointer into `chosen`, which has static storage and so outlives the command
  // line object.
  cli.Integer("--video-stream", "N", Range::AtLeast(0),
              "video stream to read, by its index in zk info", &chosen.video)
      .DefaultText("the one FFmpeg finds best");
  cli.Integer("--audio-stream", "N", Range::AtLeast(0),
              "audio stream to read, by its index in zk info", &chosen.audio)
      .DefaultText("the one FFmpeg finds best");
}

StreamChoice ChosenStreams() { return chosen; }

DecoderHandle OpenDecoder(const std::string &path, float scale, DecoderInfo *info) {
  DecoderHandle decoder = Init(path, scale, info);
  // `info` may already be filled, even partly changed, when the handle comes back null, so test
  // the handle before using it.
  if (decoder && !SelectChosen(decoder.get(), path, scale, info)) decoder.reset();
  return decoder;
}

DecoderHandle OpenWithStream(const std::string &path, float scale, NeededStream needed,
                             DecoderInfo *info, OpenFailure *failure) {
  // `opened` keeps ownership until the chosen streams are in place; on a failed selection it
  // closes the decoder when the function returns.
  DecoderHandle opened = Init(path, scale, info);
  DecoderHandle decoder;
  *failure = OpenFailure::kNone;
  if (!opened) {
    *failure = OpenFailure::kCannotOpen;
  } else if (!SelectChosen(opened.get(), path, scale, info)) {
    *failure = OpenFailure::kNotChosen;
  } else {
    decoder = std::move(opened);
  }
  // Covers and videos are not told apart here: kPicture and kVideo ask the same, and
  // OpenForCommand makes the difference. kAny asks for nothing.
  const bool pictures = needed == NeededStream::kVideo || needed == NeededStream::kPicture;
  const bool lacking = (pictures && info->video == ZK_STREAM_NONE) ||
                       (needed == NeededStream::kAudio && info->audio == ZK_STREAM_NONE);
  // The handle is tested first because a failed opening can also leave the indices at
  // ZK_STREAM_NONE, and kNoStream would then replace the real reason.
  if (decoder && lacking) {
    *failure = OpenFailure::kNoStream;
    decoder.reset();
  }
  return decoder;
}

DecoderHandle OpenQuietly(const std::string &path, float scale, NeededStream needed,
                          DecoderInfo *info, OpenFailure *failure) {
  // A file that cannot be opened is reported by SayOpenFailure with the
  // library's reason: its own line would say it twice.
  const StderrLevel quiet(ZK_LOG_QUIET);
  // `quiet` lives until this call has returned, so the selection of streams is covered as well as
  // the opening.
  return OpenWithStream(path, scale, needed, info, failure);
}

void SayOpenFailure(const char *command, const std::string &path, NeededStream needed,
                    OpenFailure failure) {
  // kNone matches no branch and prints nothing, which lets OpenForCommand call this without
  // testing the result first.
  if (failure == OpenFailure::kCannotOpen) {
    LibraryFailure(command);
  } else if (failure == OpenFailure::kNoStream) {
    std::fprintf(stderr, "zk %s: %s has no %s stream\n", command, path.c_str(), StreamName(needed));
  } else if (failure == OpenFailure::kNotChosen) {
    LibraryFailure(command, path +
                                ": cannot read the streams chosen (--video-stream N, "
                                "--audio-stream N; zk info lists them)");
  }
}

DecoderHandle OpenForCommand(const char *command, const std::string &path, float scale,
                             NeededStream needed, DecoderInfo *info) {
  OpenFailure failure;
  // An ordinary file without pictures (or without sound) makes the decoder
  // warn that it found none: not a fault of the file, so not shown.
  DecoderHandle decoder = OpenQuietly(path, scale, needed, info, &failure);
  SayOpenFailure(command, path, needed, failure);
  if (decoder && info->video != ZK_STREAM_NONE) info->cover = ReadsCover(path);
  // A cover satisfies kPicture and kAny but not kVideo. This refusal comes after SayOpenFailure,
  // which had nothing to report, so it prints its own line.
  if (decoder && info->cover && needed == NeededStream::kVideo) {
    std::fprintf(stderr,
                 "zk %s: %s has no video, only a cover picture (zk frame %s --at 0 -o OUT.png "
                 "writes it)\n",
                 command, path.c_str(), path.c_str());
    decoder.reset();
  }
  return decoder;
}

DecoderHandle OpenDemoStream(const std::string &clip, float scale, NeededStream needed,
                             DecoderInfo *info) {
  OpenFailure failure;
  DecoderHandle decoder = OpenWithStream(clip, scale, needed, info, &failure);
  if (failure != OpenFailure::kNone)
    std::printf("   cannot open the %s of %s\n", StreamName(needed), clip.c_str());
  return decoder;
}

}  // namespace zk::tool
