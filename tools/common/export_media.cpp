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
#include "common/picture_turn.h"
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

// "WxH" of the pictures the encoder writes for width x height ones: H.264
// and HEVC count in pairs of pixels, so an odd side grows by one (the last
// column or row repeated), which is said.
std::string WrittenSize(int width, int height) {
  const int even_width = width + (width & 1), even_height = height + (height & 1);
  std::string size = std::to_string(even_width) + "x" + std::to_string(even_height);
  if (even_width != width || even_height != height)
    size += " (" + std::to_string(width) + "x" + std::to_string(height) +
            " padded to whole pairs of pixels)";
  return size;
}

// The source's sound placed on the output's timeline, which starts with the
// first picture, in the encoder's blocks: sound that starts after the first
// picture gets that much silence before it, sound that starts before it
// loses what lies before. Read by range (the memory of one block).
class PlacedSound {
 public:
  PlacedSound(zk_decoder *decoder, int frame_size, const char *command, const std::string &in)
      : reader_(decoder, kSampleRate, kChannels),
        frame_size_(frame_size),
        block_(static_cast<size_t>(std::max(frame_size, 1)) * kChannels, 0.0f),
        command_(command),
        in_(in) {}

  // Places the track, the output's start `shift` seconds before the first
  // picture; without a track to place the output stays silent.
  void Start(double shift) {
    const double offset = reader_.StartOffset() + shift;
    if (!std::isfinite(offset)) {
      std::fprintf(stderr, "zk %s: %s: the sound could not be read (the lines above say why)\n",
                   command_, in_.c_str());
      return;
    }
    lead_ = std::llround(offset * kSampleRate);
    started_ = true;
  }
  bool started() const { return started_; }

  // The next block while the frames sent are before `due` and the track goes
  // on; null when none is due.
  const float *NextBlock(int64_t due) {
    if (!started_ || sent_ >= due || reader_.EndsBy(sent_ - lead_)) return nullptr;
    if (!reader_.Fill(sent_ - lead_, block_.data(), frame_size_) && !reported_) {
      std::fprintf(stderr,
                   "zk %s: %s: the sound could not be read after %.3f s (the lines above say "
                   "why); it ends there\n",
                   command_, in_.c_str(), static_cast<double>(sent_) / kSampleRate);
      reported_ = true;
    }
    sent_ += frame_size_;
    return block_.data();
  }

 private:
  SoundReader reader_;
  int frame_size_;
  std::vector<float> block_;
  const char *command_;
  const std::string &in_;
  int64_t lead_ = 0, sent_ = 0;
  bool started_ = false, reported_ = false;
};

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
                                         NeededStream::kVideo, &info);
  if (!decoder) return 1;
  // Ctrl-C stops the index, the sound's reading, the pictures and the
  // encoder's finish (which then removes the file); nothing is written.
  InterruptScope interrupt;
  interrupt.Watch(decoder.get());
  MediaClock clock;
  const bool scanned = ScanVideoFrames(decoder.get(), options.in, &clock);
  if (Interrupted()) return InterruptedStatus(command);
  if (!scanned || clock.frames == 0) {
    std::fprintf(stderr, "zk %s: %s: no video frames with time stamps\n", command,
                 options.in.c_str());
    return 1;
  }
  double fps = options.fps;
  if (fps <= 0) fps = clock.rate > 0 ? clock.rate : info.frame_rate;
  if (!(fps > 0)) {
    std::fprintf(stderr, "zk %s: %s has no frame rate to keep; give --fps\n", command,
                 options.in.c_str());
    return 1;
  }
  const int turn = UprightTurn(command, info.rotation);
  const int width = info.width, height = info.height;
  int out_width = 0, out_height = 0;
  TurnedSize(turn, width, height, &out_width, &out_height);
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

  // The sound is read by range as the pictures go, one block at a time.
  const bool with_sound = info.audio != ZK_STREAM_NONE && frame_size > 0;
  PlacedSound sound(decoder.get(), frame_size, command, options.in);
  int failures = 0;
  auto send_sound_until = [&](int64_t due) {
    const float *block = nullptr;
    while ((block = sound.NextBlock(due)) != nullptr)
      if (zk_encode_at(encoder.get(), nullptr, 0, block, 1) != 1) ++failures;
  };

  // Output frame k shows, at k / fps from the first picture (where the sound
  // is placed from too), the last source frame whose time rounds to frame k
  // or before. Jittery times are put on the even grid that fits them (its
  // start within half a frame of the first picture).
  const double origin = options.fps > 0 ? clock.video_start : clock.grid_start;
  const int64_t total =
      std::max<int64_t>(1, std::llround((clock.video_end + clock.start - origin) * fps));
  if (with_sound) sound.Start(clock.video_start - origin);
  ProgressBar progress(options.command);
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  uint8_t *const rgba_planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
  const int rgba_strides[4] = {4 * width, 0, 0, 0};
  const int rgb_strides[4] = {3 * width, 0, 0, 0};
  double time = -1.0;
  const uint8_t *next = zk_seek_to(decoder.get(), std::min(origin, clock.video_start), &time);
  bool have_picture = false, shown = false;
  int64_t written = 0, used = 0, dropped = 0, repeated = 0;
  for (int64_t k = 0; k < total && !Interrupted(); ++k) {
    while (next != nullptr && (!have_picture || std::llround((time - origin) * fps) <= k)) {
      if (have_picture && !shown) ++dropped;
      if (turn == 0) {
        const uint8_t *const rgb_planes[4] = {next, nullptr, nullptr, nullptr};
        sws_scale(to_rgba.get(), rgb_planes, rgb_strides, 0, height, rgba_planes, rgba_strides);
      } else {
        TurnPicture(next, width, height, 3, turn, rgba.data(), 4);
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
  if (!Interrupted()) send_sound_until(INT64_MAX);  // a track longer than the pictures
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
  std::printf("%s: %lld frames, %s at %.3f fps, %s crf %ld preset %s%s\n", options.out.c_str(),
              static_cast<long long>(written), WrittenSize(out_width, out_height).c_str(), fps,
              options.hevc ? "hevc" : "h264", options.crf, options.preset.c_str(),
              sound.started() ? ", AAC sound" : "");
  if (dropped != 0 || repeated != 0 || turn != 0)
    std::printf(
        "  %lld source frames: %lld repeated, %lld dropped to keep them at their times%s\n",
        static_cast<long long>(used), static_cast<long long>(repeated),
        static_cast<long long>(dropped),
        turn != 0 ? (", turned " + std::to_string(turn) + " degrees clockwise").c_str() : "");
  return 0;
}

}  // namespace zk::tool
