#include "common/export_media.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/audio_track.h"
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

// The extension of `path` (".mp4"), or empty.
std::string ExtensionOf(const std::string &path) {
  const size_t dot = path.rfind('.'), slash = path.rfind('/');
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string()
                                                                                 : path.substr(dot);
}

// "WxH" of the pictures the encoder writes for width x height ones: a
// subsampled pixel format counts in pairs of pixels, so an odd side grows by
// one (the last column or row repeated), which is said.
std::string WrittenSize(zk_encoder *encoder, int width, int height) {
  auto coded = [&](const char *key, int given) {
    const char *value = zk_encoder_get(encoder, key);
    return value != nullptr && *value != '\0' ? std::atoi(value) : given;
  };
  const int coded_width = coded("coded_width", width), coded_height = coded("coded_height", height);
  std::string size = std::to_string(coded_width) + "x" + std::to_string(coded_height);
  if (coded_width != width || coded_height != height)
    size += " (" + std::to_string(width) + "x" + std::to_string(height) +
            " padded to whole pairs of pixels)";
  return size;
}

// The colour description of the source's video stream `stream` as encoder
// settings, so the export says of its pictures what the source said: the
// matrix and range they were decoded with (and will be encoded with), and
// the primaries and transfer. BT.2020 video is delivered in BT.709 (tone-mapped
// where it is PQ or HLG), untagged video leaves the encoder its defaults,
// and so does a matrix the encoder does not apply; ProRes is limited range
// only.
EncoderOptions SourceColour(const std::string &in, int stream, const std::string &codec) {
  EncoderOptions colour;
  std::unique_ptr<char, ReleaseWith<zk_free_text>> text(zk_describe_media(in.c_str()));
  if (!text) return colour;
  const nlohmann::json description = nlohmann::json::parse(text.get(), nullptr, false);
  if (description.is_discarded() || !description.contains("streams")) return colour;
  for (const nlohmann::json &s : description["streams"]) {
    if (!s.is_object() || s.value("index", -1) != stream || !s.contains("color")) continue;
    const nlohmann::json &c = s["color"];
    auto name = [&](const char *key) {
      return c.contains(key) && c[key].is_string() ? c[key].get<std::string>() : std::string();
    };
    const std::string matrix = name("matrix"), primaries = name("primaries"),
                      transfer = name("transfer"), range = name("range");
    if (primaries == "bt2020" || matrix == "bt2020nc" || matrix == "bt2020c")
      return {{"color", "bt709"}};
    for (const char *known : {"bt709", "smpte170m", "bt470bg", "fcc", "smpte240m"})
      if (matrix == known) colour.emplace_back("matrix", matrix);
    if (colour.empty()) return colour;
    if (!primaries.empty()) colour.emplace_back("primaries", primaries);
    if (!transfer.empty()) colour.emplace_back("transfer", transfer);
    if ((range == "tv" || range == "pc") && !(codec == "prores" && range == "pc"))
      colour.emplace_back("range", range);
  }
  return colour;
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

WriterOptions ExportWriterDefaults() {
  WriterOptions writer;
  writer.preset = "medium";
  return writer;
}

std::string ExportProblem(const ExportOptions &options) {
  if (SameFile(options.in, options.out))
    return options.out + " is the input file " + options.in + "; choose another output";
  const WriterOptions &w = options.writer;
  const std::string hint = "; use .mp4, .mkv, .mov or .ts, or name one with --format";
  if (w.format.empty() && !NamesContainer(options.out)) {
    const std::string extension = ExtensionOf(options.out);
    return options.out + ": FFmpeg has no container for " +
           (extension.empty() ? std::string("a name without an extension")
                              : "'" + extension + "'") +
           hint;
  }
  const std::string problem = SettingsProblem(options.out, WriterSettings(w, true));
  if (problem.empty()) return "";
  return w.format.empty() ? options.out + ": " + problem + hint
                          : "--format " + w.format + ": " + problem;
}

int ExportMedia(const ExportOptions &options) {
  // FFmpeg's own chatter (the encoders' statistics) stays out of the way;
  // errors still show.
  zk_set_log_stderr_level(ZK_LOG_ERROR);
  const char *command = options.command.c_str();
  OutputFile file(options.out);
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
  std::string rate = options.writer.fps;
  double fps = 0;
  int64_t num = 0, den = 1;
  const bool fps_given = !rate.empty() && ParseFrameRate(rate, &num, &den);
  if (fps_given) {
    fps = static_cast<double>(num) / static_cast<double>(den);
  } else {
    fps = clock.rate > 0 ? clock.rate : info.frame_rate;
    if (fps > 0) rate = FrameRateText(fps);
  }
  if (!(fps > 0)) {
    std::fprintf(stderr, "zk %s: %s has no frame rate to keep; give --fps\n", command,
                 options.in.c_str());
    return 1;
  }
  const int turn = UprightTurn(command, info.rotation);
  const int width = info.width, height = info.height;
  // A source with alpha (ProRes 4444, VP9 or PNG with alpha) is read and
  // written in RGBA, so that an output format with alpha keeps it; the
  // pictures handed to a step (a colour table's) stay RGB.
  MediaFacts facts;
  const StreamFacts *video = DescribeFile(options.in, &facts) ? facts.Read("video") : nullptr;
  const bool alpha = !options.each_picture && video != nullptr && HasAlpha(video->pixel_format);
  const int channels = alpha ? 4 : 3;
  if (alpha && zk_set_output(decoder.get(), width, height, ZK_PIXEL_RGBA, ZK_SCALE_NEAREST) != 1)
    return LibraryFailure(command, "cannot read the pictures of " + options.in + " with alpha");
  int out_width = 0, out_height = 0;
  TurnedSize(turn, width, height, &out_width, &out_height);

  const bool with_sound = info.audio != ZK_STREAM_NONE && !options.writer.no_audio;
  EncoderOptions settings = WriterSettings(options.writer, with_sound);
  settings.insert(settings.end(), {{"width", std::to_string(out_width)},
                                   {"height", std::to_string(out_height)},
                                   {"frame_rate", rate},
                                   {"input_format", alpha ? "rgba" : "rgb24"}});
  const EncoderOptions colour = SourceColour(options.in, info.video, options.writer.codec);
  settings.insert(settings.end(), colour.begin(), colour.end());
  EncoderHandle encoder = StartWriter(file.path(), settings);
  if (!encoder)
    return LibraryFailure(command,
                          "the encoder could not be set up; " + options.out + " not written");
  interrupt.Watch(encoder.get());
  const char *audio_codec = zk_encoder_get(encoder.get(), "audio_codec");
  if (with_sound && audio_codec != nullptr && std::string(audio_codec) == "none") {
    const char *container = zk_encoder_get(encoder.get(), "container");
    std::fprintf(stderr,
                 "zk %s: %s: the '%s' container holds none of the sound codecs; give "
                 "--audio-codec, --no-audio or another container\n",
                 command, options.out.c_str(), container != nullptr ? container : "?");
    return 2;
  }

  // The sound is read by range as the pictures go, one block at a time.
  const char *frame_size_text = zk_encoder_get(encoder.get(), "audio_frame_size");
  const int frame_size = with_sound && frame_size_text != nullptr ? std::atoi(frame_size_text) : 0;
  PlacedSound sound(decoder.get(), frame_size, command, options.in);
  int failures = 0;
  auto send_sound_until = [&](int64_t due) {
    if (frame_size <= 0) return;
    const float *block = nullptr;
    while ((block = sound.NextBlock(due)) != nullptr)
      if (zk_encode_audio(encoder.get(), block, frame_size) != 1) ++failures;
  };

  // Output frame k shows, at k / fps from the first picture (where the sound
  // is placed from too), the last source frame whose time rounds to frame k
  // or before. Jittery times are put on the even grid that fits them (its
  // start within half a frame of the first picture).
  const double origin = fps_given ? clock.video_start : clock.grid_start;
  const int64_t total =
      std::max<int64_t>(1, std::llround((clock.video_end + clock.start - origin) * fps));
  if (frame_size > 0) sound.Start(clock.video_start - origin);
  ProgressBar progress(options.command);
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * channels);
  double time = -1.0;
  const uint8_t *next = zk_seek_to(decoder.get(), std::min(origin, clock.video_start), &time);
  bool have_picture = false, shown = false;
  int64_t written = 0, used = 0, dropped = 0, repeated = 0;
  for (int64_t k = 0; k < total && !Interrupted(); ++k) {
    while (next != nullptr && (!have_picture || std::llround((time - origin) * fps) <= k)) {
      if (have_picture && !shown) ++dropped;
      if (turn == 0)
        std::copy(next, next + picture.size(), picture.begin());
      else
        TurnPicture(next, width, height, channels, turn, picture.data(), channels);
      if (options.each_picture && !options.each_picture(picture.data(), out_width, out_height))
        ++failures;
      have_picture = true;
      shown = false;
      ++used;
      next = zk_next_frame(decoder.get(), ZK_TIME_NEXT, 1, &time);
    }
    if (!have_picture) break;
    if (shown) ++repeated;
    shown = true;
    if (zk_encode_picture(encoder.get(), picture.data(), out_width * channels, k) != 1) ++failures;
    ++written;
    // The sound keeps up with the pictures: frames until the end of this
    // picture.
    send_sound_until(std::llround((k + 1) * kSampleRate / fps));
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
  const std::string streams = DescribeWriter(encoder.get(), options.writer);
  const std::string size = WrittenSize(encoder.get(), out_width, out_height);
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
  std::printf("%s: %lld frames, %s at %.3f fps, %s\n", options.out.c_str(),
              static_cast<long long>(written), size.c_str(), fps, streams.c_str());
  if (dropped != 0 || repeated != 0 || turn != 0)
    std::printf(
        "  %lld source frames: %lld repeated, %lld dropped to keep them at their times%s\n",
        static_cast<long long>(used), static_cast<long long>(repeated),
        static_cast<long long>(dropped),
        turn != 0 ? (", turned " + std::to_string(turn) + " degrees clockwise").c_str() : "");
  return 0;
}

}  // namespace zk::tool
