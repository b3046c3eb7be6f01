#include "common/open_media.h"

#include <cstdio>

#include "common/av_handles.h"
#include "common/file_checks.h"
#include "zk.h"

namespace zk::tool {
namespace {

const char *StreamName(NeededStream needed) {
  return needed == NeededStream::kVideo ? "video" : "audio";
}

}  // namespace

std::string MediaProblem(const std::string &path) {
  const std::string problem = InputProblem(path);
  if (!problem.empty()) return problem;
  AVFormatContext *raw = nullptr;
  const int opened = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (opened < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(opened, text, sizeof text);
    return std::string("not a media file FFmpeg can read (") + text + ")";
  }
  InputFormat format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return "FFmpeg cannot read its streams";
  if (av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) < 0 &&
      av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) < 0)
    return "no audio or video stream";
  return "";
}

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
  } else if ((needed == NeededStream::kVideo && info->video == ZK_STREAM_NONE) ||
             (needed == NeededStream::kAudio && info->audio == ZK_STREAM_NONE)) {
    *failure = OpenFailure::kNoStream;
    decoder.reset();
  }
  return decoder;
}

DecoderHandle OpenForCommand(const char *command, const std::string &path, float scale,
                             NeededStream needed, DecoderInfo *info) {
  // The library is not asked about a file that cannot be read at all.
  const std::string problem = InputProblem(path);
  if (!problem.empty()) {
    std::fprintf(stderr, "zk %s: %s: %s\n", command, path.c_str(), problem.c_str());
    return DecoderHandle();
  }
  OpenFailure failure;
  DecoderHandle decoder = OpenWithStream(path, scale, needed, info, &failure);
  if (failure == OpenFailure::kCannotOpen) {
    const std::string why = MediaProblem(path);
    std::fprintf(stderr, "zk %s: cannot open %s%s%s\n", command, path.c_str(),
                 why.empty() ? "" : ": ", why.c_str());
  } else if (failure == OpenFailure::kNoStream)
    std::fprintf(stderr, "zk %s: %s has no %s stream\n", command, path.c_str(), StreamName(needed));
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
