#include "common/export_media.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "common/audio_track.h"
#include "common/av_handles.h"
#include "common/call_outcome.h"
#include "common/file_checks.h"
#include "common/media_facts.h"
#include "common/open_media.h"
#include "common/output_file.h"
#include "common/progress.h"
#include "zk.h"

namespace zk::tool {
namespace {

constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;

// Whether the library's encoder writes a file of this container with both
// streams: two small pictures and a block of silence encoded into a
// temporary file beside `out` (ending in `extension`), which is removed again.
// Muxers that list no codecs tell only this way; their messages are silenced.
bool EncoderWritesBothStreams(const std::string &out, const std::string &extension, bool hevc) {
  OutputFile trial(out, extension);
  const int level = av_log_get_level();
  av_log_set_level(AV_LOG_QUIET);
  int32_t frame_size = 0;
  EncoderHandle encoder(zk_init_encoder(trial.path().c_str(), hevc ? ZK_CODEC_HEVC : ZK_CODEC_H264,
                                        64, 64, 25.0f, kChannels, kSampleRate, 128000, 0, 30,
                                        nullptr, nullptr, "ultrafast", &frame_size));
  bool ok = encoder && frame_size > 0;
  if (ok) {
    std::vector<uint8_t> picture(64 * 64 * 4, 128);
    std::vector<float> silence(static_cast<size_t>(frame_size) * kChannels, 0.0f);
    for (int64_t k = 0; k < 2 && ok; ++k)
      ok = zk_encode_at(encoder.get(), picture.data(), k, silence.data(), 1) == 1;
  }
  if (encoder) ok = FinishEncoder(encoder) == 1 && ok;
  av_log_set_level(level);
  return ok;
}

// Whether a container takes the encoder's two streams: it has a video and an
// audio stream by default (the encoder adds AAC sound only then) and does not
// refuse H.264/HEVC or AAC.
std::string ContainerProblem(const AVOutputFormat *format, bool hevc, const std::string &out,
                             const std::string &extension) {
  const std::string name = format->name;
  if ((format->flags & AVFMT_NOFILE) != 0)
    return "FFmpeg's '" + name + "' container writes no single file";
  if (format->video_codec == AV_CODEC_ID_NONE || format->audio_codec == AV_CODEC_ID_NONE)
    return "FFmpeg's '" + name + "' container cannot hold both a video and an audio stream";
  const AVCodecID video = hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
  const int takes_video = avformat_query_codec(format, video, FF_COMPLIANCE_NORMAL);
  const int takes_sound = avformat_query_codec(format, AV_CODEC_ID_AAC, FF_COMPLIANCE_NORMAL);
  if (takes_video == 0)
    return "FFmpeg's '" + name + "' container cannot hold " + (hevc ? "HEVC" : "H.264") + " video";
  if (takes_sound == 0) return "FFmpeg's '" + name + "' container cannot hold AAC sound";
  // A container that lists no codecs tells only by trying.
  if ((takes_video < 0 || takes_sound < 0) && !EncoderWritesBothStreams(out, extension, hevc))
    return "FFmpeg's '" + name + "' container refuses " + (hevc ? "HEVC" : "H.264") +
           " video with AAC sound";
  return "";
}

// The extension the encoder must see to choose `format` (its first one that
// names it back); empty when there is none.
std::string ExtensionFor(const AVOutputFormat *format) {
  if (format->extensions == nullptr) return "";
  const std::string list = format->extensions;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string extension = "." + list.substr(start, comma - start);
    if (av_guess_format(nullptr, ("x" + extension).c_str(), nullptr) == format) return extension;
    start = comma + 1;
  }
  return "";
}

// Copies the decoder's packed RGB picture into the encoder's RGBA one,
// turned clockwise by `turn` degrees (0, 90, 180 or 270).
void TurnIntoRgba(const uint8_t *rgb, int width, int height, int turn, uint8_t *rgba) {
  const int out_width = turn == 90 || turn == 270 ? height : width;
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = rgb + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      int dx = x, dy = y;
      if (turn == 90) dx = height - 1 - y, dy = x;
      if (turn == 180) dx = width - 1 - x, dy = height - 1 - y;
      if (turn == 270) dx = y, dy = width - 1 - x;
      uint8_t *p = rgba + (static_cast<size_t>(dy) * out_width + dx) * 4;
      p[0] = row[3 * x];
      p[1] = row[3 * x + 1];
      p[2] = row[3 * x + 2];
      p[3] = 255;
    }
  }
}

}  // namespace

std::string ExportProblem(const ExportOptions &options) {
  if (SameFile(options.in, options.out))
    return options.out + " is the input file " + options.in + "; choose another output";
  const size_t dot = options.out.rfind('.'), slash = options.out.rfind('/');
  const std::string extension =
      dot == std::string::npos || (slash != std::string::npos && dot < slash)
          ? std::string()
          : options.out.substr(dot);
  if (!options.format.empty()) {
    const AVOutputFormat *format = av_guess_format(options.format.c_str(), nullptr, nullptr);
    if (format == nullptr || options.format != format->name)
      return "--format " + options.format + " is not a container FFmpeg writes";
    if (ExtensionFor(format).empty())
      return "--format " + options.format +
             " has no file extension the encoder could choose "
             "it by";
    const std::string problem =
        ContainerProblem(format, options.hevc, options.out, ExtensionFor(format));
    return problem.empty() ? "" : "--format " + options.format + ": " + problem;
  }
  const AVOutputFormat *format = av_guess_format(nullptr, options.out.c_str(), nullptr);
  if (format == nullptr)
    return options.out + ": FFmpeg has no container for " +
           (extension.empty() ? std::string("a name without an extension")
                              : "'" + extension + "'") +
           "; use .mp4, .mkv, .mov or .ts, or name one with --format";
  const std::string problem = ContainerProblem(format, options.hevc, options.out, "");
  return problem.empty() ? ""
                         : options.out + ": " + problem +
                               "; use .mp4, .mkv, .mov or .ts, or name "
                               "one with --format";
}

int ExportMedia(const ExportOptions &options) {
  // FFmpeg's own chatter (the output description, the encoders' statistics)
  // stays out of the way; errors still show.
  av_log_set_level(AV_LOG_ERROR);
  std::string extension;
  if (!options.format.empty()) {
    const AVOutputFormat *format = av_guess_format(options.format.c_str(), nullptr, nullptr);
    if (format != nullptr) extension = ExtensionFor(format);
  }
  const char *command = options.command.c_str();
  OutputFile file(options.out, extension);
  if (!CheckWritable(command, file)) return 1;
  DecoderInfo info;
  DecoderHandle decoder = OpenForCommand(command, options.in, static_cast<float>(options.scale),
                                         NeededStream::kAny, &info);
  if (!decoder) return 1;
  // Ctrl-C stops the index, the sound's load, the pictures and the
  // encoder's finish (which then removes the file); nothing is written.
  InterruptScope interrupt;
  interrupt.Watch(decoder.get());
  if (info.video == ZK_STREAM_NONE) {
    std::fprintf(stderr, "zk %s: %s has no video stream\n", command, options.in.c_str());
    return 1;
  }
  MediaClock clock;
  const bool scanned = ScanVideoFrames(decoder.get(), options.in, &clock);
  if (Interrupted()) return InterruptedStatus(command);
  if (!scanned || clock.frames == 0) {
    std::fprintf(stderr, "zk %s: %s: no video frames with time stamps\n", command,
                 options.in.c_str());
    return 1;
  }
  double fps = options.fps;
  if (fps <= 0) fps = clock.common_rate > 0 ? clock.common_rate : info.frame_rate;
  if (!(fps > 0)) {
    std::fprintf(stderr, "zk %s: %s has no frame rate to keep; give --fps\n", command,
                 options.in.c_str());
    return 1;
  }
  const int rotation = ((info.rotation % 360) + 360) % 360;
  const int turn = rotation % 90 == 0 ? rotation : 0;
  if (turn != rotation)
    std::fprintf(stderr,
                 "zk %s: the display rotation of %d degrees is not a quarter turn; "
                 "the pictures are exported as stored\n",
                 command, info.rotation);
  const int width = info.width, height = info.height;
  const int out_width = turn == 90 || turn == 270 ? height : width;
  const int out_height = turn == 90 || turn == 270 ? width : height;
  int32_t frame_size = 0;
  EncoderHandle encoder(zk_init_encoder(
      file.path().c_str(), options.hevc ? ZK_CODEC_HEVC : ZK_CODEC_H264, out_width, out_height,
      static_cast<float>(fps), kChannels, kSampleRate, 128000, 0, static_cast<int32_t>(options.crf),
      options.profile.empty() ? nullptr : options.profile.c_str(), nullptr, options.preset.c_str(),
      &frame_size));
  if (!encoder)
    return LibraryFailure(command,
                          "the encoder could not be set up; " + options.out + " not written");
  interrupt.Watch(encoder.get());
  ScalerHandle to_rgba(sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height,
                                      AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr));
  if (!to_rgba) {
    std::fprintf(stderr, "zk %s: cannot convert %dx%d pictures\n", command, width, height);
    return 1;
  }

  // The whole sound track is loaded first (that reads the input to its end),
  // then the pictures are decoded from the start again.
  LoadedAudio sound;
  if (info.audio != ZK_STREAM_NONE && frame_size > 0) {
    sound = LoadAudio(decoder.get(), kSampleRate, kChannels);
    if (Interrupted()) {
      interrupt.Forget(encoder.get());
      FinishEncoder(encoder);  // cancelled: the file is removed
      return InterruptedStatus(command);
    }
    if (sound.samples == nullptr)
      std::fprintf(stderr, "zk %s: %s: the sound could not be loaded: %s\n", command,
                   options.in.c_str(), sound.reason.c_str());
  }
  // The output's sound starts with its first picture. Sound that starts after
  // the source's first picture gets that much silence before it; sound that
  // starts before it loses what lies before.
  const double offset = sound.samples != nullptr ? zk_audio_start_offset(decoder.get()) : 0.0;
  const int64_t lead = std::isfinite(offset) ? std::llround(offset * kSampleRate) : 0;
  const int64_t sound_frames = std::max<int64_t>(sound.frames() + lead, 0);
  // One block of the placed track: silence before the track and after it.
  std::vector<float> block(static_cast<size_t>(std::max(frame_size, 1)) * kChannels, 0.0f);
  auto fill_block = [&](int64_t at) {
    for (int64_t i = 0; i < frame_size; ++i) {
      const int64_t source = at + i - lead;
      const bool inside = source >= 0 && source < sound.frames();
      for (int c = 0; c < kChannels; ++c)
        block[static_cast<size_t>(i * kChannels + c)] =
            inside ? sound.samples[source * kChannels + c] : 0.0f;
    }
  };
  int64_t sound_sent = 0;
  int failures = 0;
  auto send_sound_until = [&](int64_t due) {
    while (sound.samples != nullptr && sound_sent < due && sound_sent < sound_frames) {
      fill_block(sound_sent);
      if (zk_encode_at(encoder.get(), nullptr, 0, block.data(), 1) != 1) ++failures;
      sound_sent += frame_size;
    }
  };

  // Output frame k shows, at k / fps from the first picture (where the sound
  // is placed from too), the last source frame whose time rounds to frame k
  // or before.
  const double origin = clock.video_start;
  const int64_t total =
      std::max<int64_t>(1, std::llround((clock.video_end + clock.start - origin) * fps));
  ProgressBar progress(options.command);
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  uint8_t *const rgba_planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
  const int rgba_strides[4] = {4 * width, 0, 0, 0};
  const int rgb_strides[4] = {3 * width, 0, 0, 0};
  double time = -1.0;
  const uint8_t *next = zk_seek_to(decoder.get(), origin, &time);
  bool have_picture = false, shown = false;
  int64_t written = 0, used = 0, dropped = 0, repeated = 0;
  for (int64_t k = 0; k < total && !Interrupted(); ++k) {
    while (next != nullptr && (!have_picture || std::llround((time - origin) * fps) <= k)) {
      if (have_picture && !shown) ++dropped;
      if (turn == 0) {
        const uint8_t *const rgb_planes[4] = {next, nullptr, nullptr, nullptr};
        sws_scale(to_rgba.get(), rgb_planes, rgb_strides, 0, height, rgba_planes, rgba_strides);
      } else {
        TurnIntoRgba(next, width, height, turn, rgba.data());
      }
      if (options.each_picture && !options.each_picture(rgba.data(), out_width, out_height))
        ++failures;
      have_picture = true;
      shown = false;
      ++used;
      next = zk_next_frame(decoder.get(), ZK_TIME_NEXT, 1, &time);
    }
    if (!have_picture) break;
    if (shown) ++repeated;
    shown = true;
    if (zk_encode_at(encoder.get(), rgba.data(), k, nullptr, 0) != 1) ++failures;
    ++written;
    // The sound keeps up with the pictures: blocks until the samples sent
    // reach the end of this picture.
    send_sound_until(static_cast<int64_t>(std::llround((k + 1) * kSampleRate / fps)));
    progress.Update(static_cast<double>(k + 1) / total,
                    std::to_string(k + 1) + "/" + std::to_string(total) + " frames");
  }
  // Frames after the last output frame (a source longer than its time stamps
  // say) are not shown.
  while (next != nullptr && !Interrupted()) {
    ++dropped;
    ++used;
    next = zk_next_frame(decoder.get(), ZK_TIME_NEXT, 1, &time);
  }
  if (have_picture && !shown) ++dropped;
  send_sound_until(sound_frames);  // a track longer than the pictures
  progress.Finish();
  // After a Ctrl-C the finish is cancelled (the request waits for it) and
  // removes the file.
  interrupt.Forget(encoder.get());
  if (Interrupted()) zk_cancel(encoder.get());
  if (FinishEncoder(encoder) != 1) ++failures;
  if (Interrupted()) return InterruptedStatus(command);
  if (failures != 0) {
    std::fprintf(stderr, "zk %s: %d call(s) of the encoder failed; %s not written\n", command,
                 failures, options.out.c_str());
    return 1;
  }
  if (written == 0) {
    std::fprintf(stderr, "zk %s: no picture of %s could be decoded; %s not written\n", command,
                 options.in.c_str(), options.out.c_str());
    return 1;
  }
  if (!file.Commit(command)) return 1;
  std::printf("%s: %lld frames, %dx%d at %.3f fps, %s crf %ld preset %s%s\n", options.out.c_str(),
              static_cast<long long>(written), out_width, out_height, fps,
              options.hevc ? "hevc" : "h264", options.crf, options.preset.c_str(),
              sound.samples != nullptr ? ", AAC sound" : "");
  if (dropped != 0 || repeated != 0 || turn != 0)
    std::printf(
        "  %lld source frames: %lld repeated, %lld dropped to keep them at their times%s\n",
        static_cast<long long>(used), static_cast<long long>(repeated),
        static_cast<long long>(dropped),
        turn != 0 ? (", turned " + std::to_string(turn) + " degrees clockwise").c_str() : "");
  return 0;
}

}  // namespace zk::tool
