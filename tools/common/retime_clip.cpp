#include "common/retime_clip.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "common/call_outcome.h"
#include "common/flow_compute.h"
#include "common/media_facts.h"
#include "common/media_writer.h"
#include "common/open_media.h"
#include "common/output_file.h"
#include "common/picture_turn.h"
#include "common/progress.h"
#include "common/retime_sound.h"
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

// The flows each way between the current pair, computed when first needed,
// and whether the pair shows a scene cut. With the exact preset each solve
// after the first starts from the previous pair's field; the other presets
// solve each pair from zero.
class PairFlows {
 public:
  PairFlows(int width, int height, int flow_width, int flow_height, int32_t preset)
      : width_(width),
        height_(height),
        flow_width_(flow_width),
        flow_height_(flow_height),
        preset_(preset) {}

  // The pair moved on by one frame. The flows of the pair just before seed
  // the next ones; older ones do not.
  void Advance() {
    ready_ = false;
    ++advanced_;
  }

  bool Compute(const uint8_t *a, const uint8_t *b) {
    if (ready_) return true;
    const bool warm = advanced_ == 1 && !cut_;
    forward_ = Solve(a, b, warm ? forward_.get() : nullptr);
    backward_ = Solve(b, a, warm ? backward_.get() : nullptr);
    ready_ = forward_ && backward_;
    advanced_ = 0;
    ++pairs_;
    cut_ = ready_ && SceneCut();
    if (cut_) ++cuts_;
    return ready_;
  }
  const float *forward() const { return forward_.get(); }
  const float *backward() const { return backward_.get(); }
  // Whether the pair just computed shows a scene cut.
  bool cut() const { return cut_; }
  int pairs() const { return pairs_; }
  int cuts() const { return cuts_; }

 private:
  FlowBuffer Solve(const uint8_t *a, const uint8_t *b, const float *previous) const {
    if (preset_ != ZK_FLOW_EXACT)
      return FlowBuffer(
          zk_compute_flow(width_, height_, flow_width_, flow_height_, a, b, preset_, nullptr));
    const int min_width = std::min(20, flow_width_ - 1);
    if (previous != nullptr)
      return FlowBuffer(zk_compute_of_warm(width_, height_, flow_width_, flow_height_, a, b, 1,
                                           kAlpha, kRatio, min_width, kWarmOuter, kInner, kWarmSor,
                                           kEpsilon, previous, kWarmLevel));
    return FlowBuffer(zk_compute_of(width_, height_, flow_width_, flow_height_, a, b, 1, kAlpha,
                                    kRatio, min_width, kOuter, kInner, kSor, kEpsilon));
  }

  // Too few pixels that the flows each way agree on: the frames show
  // different scenes.
  bool SceneCut() const {
    const FlowBuffer errors(
        zk_flow_consistency(flow_width_, flow_height_, forward_.get(), backward_.get()));
    if (!errors) return false;
    const int64_t pixels = static_cast<int64_t>(flow_width_) * flow_height_;
    int64_t consistent = 0;
    for (int64_t p = 0; p < pixels; ++p) consistent += errors.get()[p] < 1.0f;
    return static_cast<double>(consistent) < kCutConsistentShare * static_cast<double>(pixels);
  }

  int width_, height_, flow_width_, flow_height_;
  int32_t preset_;
  FlowBuffer forward_, backward_;
  bool ready_ = false, cut_ = false;
  int advanced_ = 0, pairs_ = 0, cuts_ = 0;
};

}  // namespace

WriterOptions RetimeWriterDefaults() {
  WriterOptions writer;
  writer.crf = 18;
  writer.preset = "veryfast";
  return writer;
}

int RetimeClip(const RetimeOptions &options) {
  zk_set_log_stderr_level(ZK_LOG_ERROR);
  const auto started = std::chrono::steady_clock::now();
  DecoderInfo info;
  DecoderHandle decoder = OpenForCommand("retime", options.in, 1.0f, NeededStream::kVideo, &info);
  if (!decoder) return 1;
  // Ctrl-C stops the index, the sound and the pictures; nothing is written
  // then.
  InterruptScope interrupt;
  interrupt.Watch(decoder.get());
  // Frame times, rates and where the file starts, from the frame index.
  MediaClock clock;
  const bool scanned = ScanVideoFrames(decoder.get(), options.in, &clock);
  if (Interrupted()) return InterruptedStatus("retime");
  if (!scanned) {
    std::fprintf(stderr, "zk retime: %s: the frame times cannot be read\n", options.in.c_str());
    return 1;
  }
  const double source_rate = clock.rate > 0 ? clock.rate : info.frame_rate;
  if (!(source_rate > 0)) {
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
  // --start and --duration count from the start of the file; the decoder's
  // times are the streams' own.
  const double span_start = clock.start + options.start;
  const double end = options.duration >= 0 ? span_start + options.duration
                                           : std::numeric_limits<double>::infinity();

  double time = -1;
  const uint8_t *rgb = zk_seek_to(decoder.get(), span_start, &time);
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

  // Each source frame lasts until the next; the last one for one interval.
  const double interval = 1 / source_rate;
  // Half a tick, a time rounded to the time base (an exact half either
  // way) included.
  const double half_tick = clock.video_tick * (0.5 + 1e-6);
  // The span starts at --start when the frame before the first one is
  // showing then; at the first frame when it comes later, or is the video's
  // first (which starts after the file does).
  const bool video_first = pair[0].time < clock.video_start + interval / 2;
  const double origin =
      pair[0].time - span_start < interval && !video_first ? span_start : pair[0].time;
  // The sound of the span, placed where it is heard against the pictures
  // and stretched by the factor; the output's sound starts at the origin
  // and lasts as long as the pictures of a span that ends (the last shown
  // for a whole step).
  RetimeSound sound(decoder.get(), kSampleRate);
  const double sound_end =
      std::isfinite(end) ? origin + std::ceil((end - origin) / step - 1e-9) * step : end;
  const bool with_sound = !options.writer.no_audio && info.audio != ZK_STREAM_NONE &&
                          sound.Start(clock, origin, sound_end, slow_motion ? options.factor : 1.0);
  // Written upright, as a player shows the source.
  const int turn = UprightTurn("retime", info.rotation);
  int out_width = 0, out_height = 0;
  TurnedSize(turn, width, height, &out_width, &out_height);

  // Written under a temporary name beside OUT and renamed once complete.
  OutputFile file(options.out);
  if (!CheckWritable("retime", file)) return 1;
  EncoderOptions settings = WriterSettings(options.writer, with_sound);
  settings.insert(settings.end(), {{"width", std::to_string(out_width)},
                                   {"height", std::to_string(out_height)},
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
  const double span_end = std::isfinite(end) ? end : clock.start + info.duration;
  const int64_t expected = span_end > origin ? std::llround((span_end - origin) / step) : 0;
  ProgressBar progress("retime");
  const int32_t flow_preset = FlowPresetCode(options.flow_preset);
  PairFlows flows(padded_width, padded_height, flow_width, flow_height, flow_preset);
  std::vector<uint8_t> made(static_cast<size_t>(padded_width) * padded_height * 3);
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3);
  std::vector<uint8_t> turned(turn != 0 ? picture.size() : 0);
  int64_t written = 0, source_frames = 2;
  bool ok = true, at_end = false;
  double flow_seconds = 0, interpolation_seconds = 0;
  for (int64_t j = 0;; ++j) {
    if (Interrupted()) return InterruptedStatus("retime");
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
      if (s >= pair[1].time + interval - std::max(kOnFrame * interval, half_tick)) break;
      shown = pair[1].rgb.data();  // the last frame, held for its interval
    } else {
      const double gap = pair[1].time - pair[0].time;
      const double t = gap > 0 ? std::clamp((s - pair[0].time) / gap, 0.0, 1.0) : 0.0;
      // On a frame: within a ten-thousandth of the gap, or half a tick
      // (times rounded to the time base).
      const double on_frame = gap > 0 ? std::max(kOnFrame, half_tick / gap) : kOnFrame;
      if (t < on_frame) {
        shown = pair[0].rgb.data();
      } else if (t > 1 - on_frame) {
        shown = pair[1].rgb.data();
      } else {
        const auto before = std::chrono::steady_clock::now();
        const bool flowed = flows.Compute(pair[0].rgb.data(), pair[1].rgb.data());
        const auto between = std::chrono::steady_clock::now();
        const bool interpolated =
            flowed && !flows.cut() &&
            zk_interpolate_frame(padded_width, padded_height, flow_width, flow_height,
                                 pair[0].rgb.data(), pair[1].rgb.data(), flows.forward(),
                                 flows.backward(), static_cast<float>(t), made.data()) == 1;
        const auto after = std::chrono::steady_clock::now();
        flow_seconds += std::chrono::duration<double>(between - before).count();
        interpolation_seconds += std::chrono::duration<double>(after - between).count();
        // Across a cut the nearer frame is shown, not a blend of two scenes.
        const bool cut = flowed && flows.cut();
        if (!interpolated && !cut) {
          std::fprintf(stderr, "zk retime: the picture at %.3f s could not be made\n", s);
          ok = false;
          break;
        }
        shown = cut ? pair[t < 0.5 ? 0 : 1].rgb.data() : made.data();
      }
    }
    Crop(shown, padded_width, width, height, picture.data());
    if (turn != 0) TurnPicture(picture.data(), width, height, 3, turn, turned.data(), 3);
    if (zk_encode_picture(writer.get(), turn != 0 ? turned.data() : picture.data(), out_width * 3,
                          written) != 1) {
      ok = false;
      break;
    }
    ++written;
    // The sound keeps up with the pictures.
    if (with_sound &&
        !sound.WriteUntil(writer.get(), std::llround(written * kSampleRate / out_rate)))
      ok = false;
    if (expected > 0)
      progress.Update(static_cast<double>(written) / expected,
                      std::to_string(written) + "/" + std::to_string(expected) + " frames");
  }
  progress.Finish();
  if (ok && with_sound) ok = sound.WriteRest(writer.get());
  const std::string streams = DescribeWriter(writer.get(), options.writer);
  if (FinishEncoder(writer) != 1) ok = false;
  if (Interrupted()) return InterruptedStatus("retime");
  if (!ok || written == 0 || !file.Commit("retime")) {
    std::fprintf(stderr, "zk retime: %s not written\n", options.out.c_str());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "%s: %lld frames at %.3f fps from %lld source frames, flow %dx%d (1/%d) by preset %s, %d "
      "scene cut%s, %s%s%s, in %.2f s (%.2f frames/s; flow %.2f s for %d pairs, interpolation "
      "%.2f s, decoding, sound and encoding %.2f s)\n",
      options.out.c_str(), static_cast<long long>(written), out_rate,
      static_cast<long long>(source_frames), flow_width, flow_height, divisor,
      options.flow_preset.c_str(), flows.cuts(), flows.cuts() == 1 ? "" : "s", streams.c_str(),
      // (The writer's description says "no sound" already.)
      !with_sound ? ""
      : slow_motion && std::fabs(options.factor - 1) >= 1e-9
          ? ", sound stretched with its pitch kept"
          : ", sound kept",
      turn != 0 ? (", turned " + std::to_string(turn) + " degrees clockwise").c_str() : "", seconds,
      written / std::max(seconds, 1e-9), flow_seconds, flows.pairs(), interpolation_seconds,
      seconds - flow_seconds - interpolation_seconds);
  return 0;
}

}  // namespace zk::tool
