#include "common/retime_clip.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "common/audio_stretch.h"
#include "common/audio_track.h"
#include "common/media_writer.h"
#include "common/open_media.h"
#include "common/output_file.h"
#include "common/progress.h"
#include "zk.h"
#include "zk.hpp"

namespace zk::tool {
namespace {

constexpr int kSampleRate = 48000;

// The flow settings: the tool's defaults for a pair solved from zero, and
// the warm start from the previous pair's flow for the pairs after it.
constexpr float kAlpha = 0.012f, kRatio = 0.75f, kEpsilon = 0.001f;
constexpr int kOuter = 7, kInner = 1, kSor = 30;
constexpr int kWarmLevel = 2, kWarmOuter = 3, kWarmSor = 20;

// Times within this fraction of a frame interval of a source frame take
// that frame as it is.
constexpr double kOnFrame = 1e-4;

// A decoded source picture, padded by repeating its last column and row to
// the size the flow divides.
struct Picture {
  std::vector<uint8_t> rgb;
  double time = 0;
};

void Pad(const uint8_t *rgb, int width, int height, int padded_width, int padded_height,
         std::vector<uint8_t> *out) {
  out->resize(static_cast<size_t>(padded_width) * padded_height * 3);
  for (int y = 0; y < padded_height; ++y) {
    const uint8_t *row = rgb + static_cast<size_t>(std::min(y, height - 1)) * width * 3;
    uint8_t *to = out->data() + static_cast<size_t>(y) * padded_width * 3;
    std::copy(row, row + static_cast<size_t>(width) * 3, to);
    for (int x = width; x < padded_width; ++x)
      std::copy(row + (width - 1) * 3, row + width * 3, to + x * 3);
  }
}

void Crop(const uint8_t *padded, int padded_width, int width, int height, uint8_t *out) {
  for (int y = 0; y < height; ++y)
    std::copy(padded + static_cast<size_t>(y) * padded_width * 3,
              padded + static_cast<size_t>(y) * padded_width * 3 + static_cast<size_t>(width) * 3,
              out + static_cast<size_t>(y) * width * 3);
}

// The flows each way between the current pair, computed when first needed;
// each solve after the first starts from the previous pair's field.
class PairFlows {
 public:
  PairFlows(int width, int height, int flow_width, int flow_height)
      : width_(width), height_(height), flow_width_(flow_width), flow_height_(flow_height) {}

  // The pair moved on by one frame. The flows of the pair just before seed
  // the next ones; older ones do not.
  void Advance() {
    ready_ = false;
    ++advanced_;
  }

  bool Compute(const uint8_t *a, const uint8_t *b) {
    if (ready_) return true;
    const bool warm = advanced_ == 1;
    forward_ = Solve(a, b, warm ? forward_.get() : nullptr);
    backward_ = Solve(b, a, warm ? backward_.get() : nullptr);
    ready_ = forward_ && backward_;
    advanced_ = 0;
    ++pairs_;
    return ready_;
  }
  const float *forward() const { return forward_.get(); }
  const float *backward() const { return backward_.get(); }
  int pairs() const { return pairs_; }

 private:
  FlowBuffer Solve(const uint8_t *a, const uint8_t *b, const float *previous) const {
    const int min_width = std::min(20, flow_width_ - 1);
    if (previous != nullptr)
      return FlowBuffer(zk_compute_of_warm(width_, height_, flow_width_, flow_height_, a, b, 1,
                                           kAlpha, kRatio, min_width, kWarmOuter, kInner, kWarmSor,
                                           kEpsilon, previous, kWarmLevel));
    return FlowBuffer(zk_compute_of(width_, height_, flow_width_, flow_height_, a, b, 1, kAlpha,
                                    kRatio, min_width, kOuter, kInner, kSor, kEpsilon));
  }

  int width_, height_, flow_width_, flow_height_;
  FlowBuffer forward_, backward_;
  bool ready_ = false;
  int advanced_ = 0, pairs_ = 0;
};

// Sends the sound's frames [*sent, due) to the encoder; 1, or -1 when a call
// failed.
int SendSound(zk_encoder *encoder, const std::vector<float> &sound, int64_t due, int64_t *sent) {
  due = std::min<int64_t>(due, static_cast<int64_t>(sound.size() / 2));
  int result = 1;
  while (*sent < due) {
    const int64_t count = std::min<int64_t>(due - *sent, 1 << 20);
    if (zk_encode_audio(encoder, sound.data() + 2 * *sent, static_cast<int32_t>(count)) != 1)
      result = -1;
    *sent += count;
  }
  return result;
}

}  // namespace

WriterOptions RetimeWriterDefaults() {
  WriterOptions writer;
  writer.crf = 18;
  writer.preset = "veryfast";
  return writer;
}

int RetimeClip(const RetimeOptions &options) {
  zk_set_log_callback(nullptr, ZK_LOG_ERROR);
  const auto started = std::chrono::steady_clock::now();
  DecoderInfo info;
  DecoderHandle decoder = OpenForCommand("retime", options.in, 1.0f, NeededStream::kVideo, &info);
  if (!decoder) return 1;
  if (info.frame_rate <= 0) {
    std::fprintf(stderr, "zk retime: %s has no frame rate\n", options.in.c_str());
    return 1;
  }
  const int width = info.width, height = info.height;
  const int divisor = std::max(1, static_cast<int>(std::lround(1 / options.flow_scale)));
  const int padded_width = (width + divisor - 1) / divisor * divisor;
  const int padded_height = (height + divisor - 1) / divisor * divisor;
  const int flow_width = padded_width / divisor, flow_height = padded_height / divisor;
  if (flow_width < 2 || flow_height < 1) {
    std::fprintf(stderr, "zk retime: a flow of 1/%d of %dx%d is too small; raise --flow-scale\n",
                 divisor, width, height);
    return 1;
  }
  const bool slow_motion = options.factor > 0;
  const double source_rate = info.frame_rate;
  int64_t rate_num = 0, rate_den = 1;
  if (!slow_motion && !ParseFrameRate(options.fps, &rate_num, &rate_den)) {
    std::fprintf(stderr, "zk retime: --fps %s is not a frame rate\n", options.fps.c_str());
    return 1;
  }
  const double out_rate =
      slow_motion ? source_rate : static_cast<double>(rate_num) / static_cast<double>(rate_den);
  const std::string rate_text = slow_motion ? FrameRateText(source_rate) : options.fps;
  // Source seconds per output frame.
  const double step = slow_motion ? 1 / (source_rate * options.factor) : 1 / out_rate;
  const double end = options.duration >= 0 ? options.start + options.duration
                                           : std::numeric_limits<double>::infinity();

  // The sound of the span, stretched by the factor, before the pictures
  // (loading reads the input to its end).
  std::vector<float> sound;
  bool with_sound = false;
  if (!options.writer.no_audio && info.audio != ZK_STREAM_NONE) {
    LoadedAudio loaded = LoadAudio(decoder.get(), kSampleRate, 2);
    if (loaded.samples == nullptr) {
      std::fprintf(stderr, "zk retime: %s: the sound could not be loaded; none is written\n",
                   options.in.c_str());
    } else {
      const int64_t total = loaded.frames();
      const int64_t from = std::min<int64_t>(total, std::llround(options.start * kSampleRate));
      const int64_t to =
          std::isfinite(end) ? std::min<int64_t>(total, std::llround(end * kSampleRate)) : total;
      const float *span = loaded.samples + 2 * from;
      if (!slow_motion || std::fabs(options.factor - 1) < 1e-9) {
        sound.assign(span, span + 2 * (to - from));
        with_sound = true;
      } else {
        with_sound = StretchSound(span, to - from, kSampleRate, options.factor, &sound);
        if (!with_sound) sound.clear();
      }
    }
  }

  double time = -1;
  const uint8_t *rgb = zk_seek_to(decoder.get(), options.start, &time);
  std::vector<Picture> pair(2);
  auto take = [&](Picture &picture, const uint8_t *from, double at) {
    Pad(from, width, height, padded_width, padded_height, &picture.rgb);
    picture.time = at;
  };
  if (rgb == nullptr || time >= end) {
    std::fprintf(stderr, "zk retime: %s has no frame in the span\n", options.in.c_str());
    return 1;
  }
  take(pair[0], rgb, time);
  rgb = zk_next_frame(decoder.get(), ZK_TIME_NEXT, 1, &time);
  if (rgb == nullptr || time >= end) {
    std::fprintf(stderr, "zk retime: %s has fewer than two frames in the span; nothing to retime\n",
                 options.in.c_str());
    return 1;
  }
  take(pair[1], rgb, time);

  // Written under a temporary name beside OUT and renamed once complete.
  OutputFile file(options.out);
  if (!CheckWritable("retime", file)) return 1;
  EncoderOptions settings = WriterSettings(options.writer, with_sound);
  settings.insert(settings.end(), {{"width", std::to_string(width)},
                                   {"height", std::to_string(height)},
                                   {"frame_rate", rate_text},
                                   {"input_format", "rgb24"}});
  EncoderHandle writer = StartWriter(file.path(), settings);
  if (!writer) {
    std::fprintf(stderr,
                 "zk retime: the encoder could not be set up (the lines above say why); %s not "
                 "written\n",
                 options.out.c_str());
    return 1;
  }

  // The output's length in source seconds, for the progress bar: the span,
  // or what the file reports.
  const double span_end = std::isfinite(end) ? end : info.duration;
  const int64_t expected =
      span_end > options.start ? std::llround((span_end - options.start) / step) : 0;
  ProgressBar progress("retime");
  PairFlows flows(padded_width, padded_height, flow_width, flow_height);
  std::vector<uint8_t> made(static_cast<size_t>(padded_width) * padded_height * 3);
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3);
  int64_t sound_sent = 0, written = 0, source_frames = 2;
  bool ok = true, at_end = false;
  double flow_seconds = 0, interpolation_seconds = 0;
  // Each source frame lasts until the next; the last one for one interval.
  const double interval = 1 / source_rate;
  // The span starts at --start when the first frame is the one showing
  // that time, else (a file whose first frame comes later) at that frame.
  const double origin = pair[0].time - options.start < interval ? options.start : pair[0].time;
  for (int64_t j = 0;; ++j) {
    const double s = origin + j * step;
    if (s >= end) break;
    // Move the pair on until s lies between its frames.
    while (!at_end && s >= pair[1].time) {
      rgb = zk_next_frame(decoder.get(), ZK_TIME_NEXT, 1, &time);
      if (rgb == nullptr || time >= end) {
        at_end = true;
        break;
      }
      std::swap(pair[0], pair[1]);
      take(pair[1], rgb, time);
      ++source_frames;
      flows.Advance();
    }
    const uint8_t *shown = nullptr;
    if (at_end && s >= pair[1].time) {
      if (s >= pair[1].time + interval - kOnFrame * interval) break;
      shown = pair[1].rgb.data();  // the last frame, held for its interval
    } else {
      const double gap = pair[1].time - pair[0].time;
      const double t = gap > 0 ? std::clamp((s - pair[0].time) / gap, 0.0, 1.0) : 0.0;
      if (t < kOnFrame) {
        shown = pair[0].rgb.data();
      } else if (t > 1 - kOnFrame) {
        shown = pair[1].rgb.data();
      } else {
        const auto before = std::chrono::steady_clock::now();
        const bool flowed = flows.Compute(pair[0].rgb.data(), pair[1].rgb.data());
        const auto between = std::chrono::steady_clock::now();
        const bool interpolated =
            flowed &&
            zk_interpolate_frame(padded_width, padded_height, flow_width, flow_height,
                                 pair[0].rgb.data(), pair[1].rgb.data(), flows.forward(),
                                 flows.backward(), static_cast<float>(t), made.data()) == 1;
        const auto after = std::chrono::steady_clock::now();
        flow_seconds += std::chrono::duration<double>(between - before).count();
        interpolation_seconds += std::chrono::duration<double>(after - between).count();
        if (!interpolated) {
          std::fprintf(stderr, "zk retime: the picture at %.3f s could not be made\n", s);
          ok = false;
          break;
        }
        shown = made.data();
      }
    }
    Crop(shown, padded_width, width, height, picture.data());
    if (zk_encode_picture(writer.get(), picture.data(), width * 3, written) != 1) {
      ok = false;
      break;
    }
    ++written;
    // The sound keeps up with the pictures.
    if (with_sound && SendSound(writer.get(), sound, std::llround(written * kSampleRate / out_rate),
                                &sound_sent) != 1)
      ok = false;
    if (expected > 0)
      progress.Update(static_cast<double>(written) / expected,
                      std::to_string(written) + "/" + std::to_string(expected) + " frames");
  }
  progress.Finish();
  if (ok && with_sound &&
      SendSound(writer.get(), sound, static_cast<int64_t>(sound.size() / 2), &sound_sent) != 1)
    ok = false;
  const std::string streams = DescribeWriter(writer.get(), options.writer);
  if (FinishEncoder(writer) != 1) ok = false;
  if (!ok || written == 0 || !file.Commit("retime")) {
    std::fprintf(stderr, "zk retime: %s not written\n", options.out.c_str());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "%s: %lld frames at %.3f fps from %lld source frames, flow %dx%d (1/%d), %s, %s, in %.2f "
      "s (%.2f frames/s; flow %.2f s for %d pairs, interpolation %.2f s, decoding, sound and "
      "encoding %.2f s)\n",
      options.out.c_str(), static_cast<long long>(written), out_rate,
      static_cast<long long>(source_frames), flow_width, flow_height, divisor, streams.c_str(),
      !with_sound   ? "no sound"
      : slow_motion ? "sound stretched with its pitch kept"
                    : "sound kept",
      seconds, written / std::max(seconds, 1e-9), flow_seconds, flows.pairs(),
      interpolation_seconds, seconds - flow_seconds - interpolation_seconds);
  return 0;
}

}  // namespace zk::tool
