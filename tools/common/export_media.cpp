#include "common/export_media.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/audio_track.h"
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

// The extension of `path` (".mp4"), or empty.
std::string ExtensionOf(const std::string &path) {
  const size_t dot = path.rfind('.'), slash = path.rfind('/');
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string()
                                                                                 : path.substr(dot);
}

// The decoder's packed RGB picture turned clockwise by `turn` degrees (90,
// 180 or 270) into `out`.
void Turn(const uint8_t *rgb, int width, int height, int turn, uint8_t *out) {
  const int out_width = turn == 90 || turn == 270 ? height : width;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int dx = y, dy = width - 1 - x;  // 270
      if (turn == 90) dx = height - 1 - y, dy = x;
      if (turn == 180) dx = width - 1 - x, dy = height - 1 - y;
      std::copy(rgb + (static_cast<size_t>(y) * width + x) * 3,
                rgb + (static_cast<size_t>(y) * width + x) * 3 + 3,
                out + (static_cast<size_t>(dy) * out_width + dx) * 3);
    }
}

// The source's sound placed against its first picture: `lead` frames of
// silence before the track when it starts later (negative: the track's first
// frames fall before the first picture and are left out).
struct PlacedSound {
  LoadedAudio track;
  int64_t lead = 0;
  int64_t frames() const { return std::max<int64_t>(track.frames() + lead, 0); }
};

// Sends the placed sound's frames [*sent, due) to the encoder, silence where
// the track is not; 1, or -1 when a call failed.
int SendSound(zk_encoder *encoder, const PlacedSound &sound, int64_t due, int64_t *sent) {
  static const std::vector<float> silence(4096 * kChannels, 0.0f);
  int result = 1;
  due = std::min(due, sound.frames());
  while (*sent < due) {
    const int64_t source = *sent - sound.lead;
    int64_t count = 0;
    const float *from = nullptr;
    if (source < 0) {
      count = std::min<int64_t>({-source, due - *sent, 4096});
      from = silence.data();
    } else {
      count = std::min<int64_t>(due - *sent, 1 << 20);
      from = sound.track.samples + source * kChannels;
    }
    if (zk_encode_audio(encoder, from, static_cast<int32_t>(count)) != 1) result = -1;
    *sent += count;
  }
  return result;
}

// Loads the whole track of an opened decoder and places it against the first
// picture (zk_audio_start_offset). Without sound, or when it cannot be loaded
// (said on standard error), the track is empty.
PlacedSound LoadPlacedSound(zk_decoder *decoder, const DecoderInfo &info, const char *command,
                            const std::string &in) {
  PlacedSound sound;
  if (info.audio == ZK_STREAM_NONE) return sound;
  sound.track = LoadAudio(decoder, kSampleRate, kChannels);
  if (sound.track.samples == nullptr) {
    std::fprintf(stderr, "zk %s: %s: the sound could not be loaded\n", command, in.c_str());
    return sound;
  }
  // Sound that starts after the source's first picture gets that much silence
  // before it; sound that starts before it loses what lies before.
  const double offset = zk_audio_start_offset(decoder);
  sound.lead = std::isfinite(offset) ? std::llround(offset * kSampleRate) : 0;
  return sound;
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
  zk_set_log_callback(nullptr, ZK_LOG_ERROR);
  const char *command = options.command.c_str();
  OutputFile file(options.out);
  if (!CheckWritable(command, file)) return 1;
  DecoderInfo info;
  DecoderHandle decoder = OpenForCommand(command, options.in, static_cast<float>(options.scale),
                                         NeededStream::kAny, &info);
  if (!decoder) return 1;
  if (info.video == ZK_STREAM_NONE) {
    std::fprintf(stderr, "zk %s: %s has no video stream\n", command, options.in.c_str());
    return 1;
  }
  MediaClock clock;
  if (!ScanVideoFrames(decoder.get(), options.in, &clock) || clock.frames == 0) {
    std::fprintf(stderr, "zk %s: %s: no video frames with time stamps\n", command,
                 options.in.c_str());
    return 1;
  }
  std::string rate = options.writer.fps;
  double fps = 0;
  int64_t num = 0, den = 1;
  if (!rate.empty() && ParseFrameRate(rate, &num, &den)) {
    fps = static_cast<double>(num) / static_cast<double>(den);
  } else {
    fps = clock.common_rate > 0 ? clock.common_rate : info.frame_rate;
    if (fps > 0) rate = FrameRateText(fps);
  }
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

  const bool with_sound = info.audio != ZK_STREAM_NONE && !options.writer.no_audio;
  EncoderOptions settings = WriterSettings(options.writer, with_sound);
  settings.insert(settings.end(), {{"width", std::to_string(out_width)},
                                   {"height", std::to_string(out_height)},
                                   {"frame_rate", rate},
                                   {"input_format", "rgb24"}});
  const EncoderOptions colour = SourceColour(options.in, info.video, options.writer.codec);
  settings.insert(settings.end(), colour.begin(), colour.end());
  EncoderHandle encoder = StartWriter(file.path(), settings);
  if (!encoder) {
    std::fprintf(stderr,
                 "zk %s: the encoder could not be set up (the lines above say why); %s not "
                 "written\n",
                 command, options.out.c_str());
    return 1;
  }
  const char *audio_codec = zk_encoder_get(encoder.get(), "audio_codec");
  if (with_sound && audio_codec != nullptr && std::string(audio_codec) == "none") {
    const char *container = zk_encoder_get(encoder.get(), "container");
    std::fprintf(stderr,
                 "zk %s: %s: the '%s' container holds none of the sound codecs; give "
                 "--audio-codec, --no-audio or another container\n",
                 command, options.out.c_str(), container != nullptr ? container : "?");
    return 2;
  }

  // The whole sound track is loaded first (that reads the input to its end),
  // then the pictures are decoded from the start again.
  const PlacedSound sound =
      with_sound ? LoadPlacedSound(decoder.get(), info, command, options.in) : PlacedSound();
  int64_t sound_sent = 0;
  int failures = 0;

  // Output frame k shows, at k / fps from the first picture (where the sound
  // is placed from too), the last source frame whose time rounds to frame k
  // or before.
  const double origin = clock.video_start;
  const int64_t total =
      std::max<int64_t>(1, std::llround((clock.video_end + clock.start - origin) * fps));
  ProgressBar progress(options.command);
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3);
  double time = -1.0;
  const uint8_t *next = zk_seek_to(decoder.get(), origin, &time);
  bool have_picture = false, shown = false;
  int64_t written = 0, used = 0, dropped = 0, repeated = 0;
  for (int64_t k = 0; k < total; ++k) {
    while (next != nullptr && (!have_picture || std::llround((time - origin) * fps) <= k)) {
      if (have_picture && !shown) ++dropped;
      if (turn == 0)
        std::copy(next, next + picture.size(), picture.begin());
      else
        Turn(next, width, height, turn, picture.data());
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
    if (zk_encode_picture(encoder.get(), picture.data(), out_width * 3, k) != 1) ++failures;
    ++written;
    // The sound keeps up with the pictures: frames until the end of this
    // picture.
    if (SendSound(encoder.get(), sound, std::llround((k + 1) * kSampleRate / fps), &sound_sent) !=
        1)
      ++failures;
    progress.Update(static_cast<double>(k + 1) / total,
                    std::to_string(k + 1) + "/" + std::to_string(total) + " frames");
  }
  // Frames after the last output frame (a source longer than its time stamps
  // say) are not shown.
  while (next != nullptr) {
    ++dropped;
    ++used;
    next = zk_next_frame(decoder.get(), ZK_TIME_NEXT, 1, &time);
  }
  if (have_picture && !shown) ++dropped;
  // A track longer than the pictures.
  if (SendSound(encoder.get(), sound, sound.frames(), &sound_sent) != 1) ++failures;
  progress.Finish();
  const std::string streams = DescribeWriter(encoder.get(), options.writer);
  if (FinishEncoder(encoder) != 1) ++failures;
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
  std::printf("%s: %lld frames, %dx%d at %.3f fps, %s\n", options.out.c_str(),
              static_cast<long long>(written), out_width, out_height, fps, streams.c_str());
  if (dropped != 0 || repeated != 0 || turn != 0)
    std::printf(
        "  %lld source frames: %lld repeated, %lld dropped to keep them at their times%s\n",
        static_cast<long long>(used), static_cast<long long>(repeated),
        static_cast<long long>(dropped),
        turn != 0 ? (", turned " + std::to_string(turn) + " degrees clockwise").c_str() : "");
  return 0;
}

}  // namespace zk::tool
