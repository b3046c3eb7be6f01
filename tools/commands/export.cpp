// zk export: decode a file with the library's decoder and encode it again
// with the library's encoder.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "common/cli.h"
#include "common/decoder_open.h"
#include "common/progress.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunExport, "export",
                "IN OUT [--codec h264|hevc] [--crf N] [--preset P] [--profile P] [--scale F]",
                "Decode IN and encode its pictures and sound into OUT (H.264 or HEVC with AAC).");

namespace {

constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;

// Packed RGB to packed RGBA with an opaque alpha, four bytes at a time
// (little-endian word order: red in the lowest byte).
void RgbToRgba(const uint8_t *rgb, size_t pixels, uint8_t *rgba) {
  static_assert(sizeof(uint32_t) == 4, "32-bit words");
  size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; i + 1 < pixels; ++i) {
    uint32_t word;
    std::memcpy(&word, rgb + 3 * i, 4);  // r g b and the next pixel's red
    word |= 0xff000000u;
    std::memcpy(rgba + 4 * i, &word, 4);
  }
#endif
  for (; i < pixels; ++i) {
    rgba[4 * i] = rgb[3 * i];
    rgba[4 * i + 1] = rgb[3 * i + 1];
    rgba[4 * i + 2] = rgb[3 * i + 2];
    rgba[4 * i + 3] = 255;
  }
}

// A small ring of pictures between one producer and one consumer thread.
class PictureQueue {
 public:
  explicit PictureQueue(size_t bytes) {
    for (auto &slot : slots_) slot.resize(bytes);
  }
  // A free slot to fill, or null once the queue is shut.
  uint8_t *BeginPut() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return count_ < kSlots || shut_; });
    return shut_ ? nullptr : slots_[(head_ + count_) % kSlots].data();
  }
  void EndPut() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  // No more pictures will come.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  // The oldest filled picture, or null when the producer is done and all
  // pictures were taken.
  const uint8_t *BeginTake() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return count_ > 0 || closed_; });
    return count_ > 0 ? slots_[head_].data() : nullptr;
  }
  void EndTake() {
    std::lock_guard<std::mutex> lock(mutex_);
    head_ = (head_ + 1) % kSlots;
    --count_;
    changed_.notify_all();
  }
  ~PictureQueue() {
    std::lock_guard<std::mutex> lock(mutex_);
    shut_ = true;
  }

 private:
  static constexpr int kSlots = 4;
  std::vector<uint8_t> slots_[kSlots];
  std::mutex mutex_;
  std::condition_variable changed_;
  int head_ = 0, count_ = 0;
  bool closed_ = false, shut_ = false;
};

}  // namespace

static int RunExport(int argc, char **argv) {
  zktool::Args args(argc, argv, {"--codec", "--crf", "--preset", "--profile", "--scale"}, {});
  long crf = args.Integer("--crf", 23);
  double scale = args.Number("--scale", 1.0);
  if (!args.ok() || args.positional().size() != 2) {
    std::fprintf(stderr,
                 "zk export: %s\nusage: zk export IN OUT [--codec h264|hevc] [--crf N] "
                 "[--preset P] [--profile P] [--scale F]\n",
                 args.ok() ? "expected IN and OUT" : args.error().c_str());
    return 2;
  }
  std::string codec = args.Get("--codec", "h264");
  if (codec != "h264" && codec != "hevc") {
    std::fprintf(stderr, "zk export: --codec must be h264 or hevc, not '%s'\n", codec.c_str());
    return 2;
  }
  const std::string &in = args.positional()[0];
  const std::string &out = args.positional()[1];
  std::string preset = args.Get("--preset", "medium");
  std::string profile = args.Get("--profile");

  // FFmpeg's own chatter (the output description, the encoders' statistics)
  // stays out of the way; errors still show.
  av_log_set_level(AV_LOG_ERROR);
  zktool::DecoderInfo info;
  void *decoder = zktool::OpenForCommand("export", in, static_cast<float>(scale),
                                         zktool::NeededStream::kAny, &info);
  if (decoder == nullptr) return 1;
  if (info.video < 0 || info.frame_rate <= 0) {
    std::fprintf(stderr, "zk export: %s has no video stream with a frame rate\n", in.c_str());
    zk_free_decoder(decoder);
    return 1;
  }
  int32_t frame_size = 0;
  void *encoder = zk_init_encoder(
      out.c_str(), codec == "hevc" ? 1 : 0, info.width, info.height, info.frame_rate, kChannels,
      kSampleRate, 128000, 0, static_cast<int32_t>(crf),
      profile.empty() ? nullptr : profile.c_str(), nullptr, preset.c_str(), &frame_size);
  if (encoder == nullptr) {
    std::fprintf(stderr, "zk export: cannot create %s\n", out.c_str());
    zk_free_decoder(decoder);
    return 1;
  }

  // The whole sound track is loaded first (that reads the input to its end),
  // then the pictures are decoded from the start again.
  const float *sound = nullptr;
  int64_t sound_frames = 0;
  if (info.audio >= 0 && frame_size > 0) {
    int32_t bytes = 0;
    sound = zk_load_audio(decoder, &bytes, kSampleRate, kChannels);
    if (sound == nullptr)
      std::fprintf(stderr, "zk export: %s: the sound could not be loaded\n", in.c_str());
    sound_frames = bytes / static_cast<int64_t>(sizeof(float) * kChannels);
  }
  // Blocks of the track, the last one padded with silence.
  std::vector<float> padded(static_cast<size_t>(std::max(frame_size, 1)) * kChannels, 0.0f);
  int64_t sound_sent = 0;
  int failures = 0;
  auto send_sound_until = [&](int64_t due) {
    while (sound != nullptr && sound_sent < due && sound_sent < sound_frames) {
      const float *block = sound + sound_sent * kChannels;
      if (sound_frames - sound_sent < frame_size) {
        std::fill(padded.begin(), padded.end(), 0.0f);
        std::copy(block, sound + sound_frames * kChannels, padded.begin());
        block = padded.data();
      }
      if (zk_encode_at(encoder, nullptr, 0, block, 1) != 1) ++failures;
      sound_sent += frame_size;
    }
  };

  const size_t pixels = static_cast<size_t>(info.width) * info.height;
  const int64_t total =
      info.duration > 0 ? static_cast<int64_t>(std::llround(info.duration * info.frame_rate)) : 0;
  zktool::ProgressBar progress("export");
  int64_t frames = 0;
  // Decoding and the RGB to RGBA step run on a second thread, a few pictures
  // ahead of the encoder, so that they overlap the encoding. The decoder is
  // used by that thread only from here on.
  PictureQueue queue(pixels * 4);
  std::thread producer([&] {
    double time = -1.0;
    const uint8_t *rgb =
        sound != nullptr ? zk_seek_to(decoder, 0.0, &time) : zk_next_frame(decoder, -1.0, 1, &time);
    for (; rgb != nullptr; rgb = zk_next_frame(decoder, -1.0, 1, &time)) {
      uint8_t *slot = queue.BeginPut();
      if (slot == nullptr) return;  // the consumer stopped
      RgbToRgba(rgb, pixels, slot);
      queue.EndPut();
    }
    queue.Close();
  });
  for (const uint8_t *rgba = queue.BeginTake(); rgba != nullptr; rgba = queue.BeginTake()) {
    if (zk_encode_at(encoder, rgba, frames, nullptr, 0) != 1) ++failures;
    queue.EndTake();
    ++frames;
    // The sound keeps up with the pictures: blocks until the samples sent
    // reach the end of this picture.
    send_sound_until(static_cast<int64_t>(std::llround(frames * kSampleRate / info.frame_rate)));
    if (total > 0)
      progress.Update(static_cast<double>(frames) / total,
                      std::to_string(frames) + "/" + std::to_string(total) + " frames");
  }
  producer.join();
  send_sound_until(sound_frames);  // a track longer than the pictures
  progress.Finish();
  if (zk_finish_encode(encoder) != 1) ++failures;
  zk_free_decoder(decoder);
  std::printf("%s: %lld frames, %dx%d at %.3f fps, %s crf %ld preset %s%s\n", out.c_str(),
              static_cast<long long>(frames), info.width, info.height, info.frame_rate,
              codec.c_str(), crf, preset.c_str(), sound != nullptr ? ", AAC sound" : "");
  if (failures != 0) std::fprintf(stderr, "zk export: %d call(s) failed\n", failures);
  return frames > 0 && failures == 0 ? 0 : 1;
}
