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
#include "common/decoder_open.h"
#include "common/progress.h"
#include "zk.h"

namespace zktool {
namespace {

constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;

}  // namespace

int ExportMedia(const ExportOptions &options) {
  // FFmpeg's own chatter (the output description, the encoders' statistics)
  // stays out of the way; errors still show.
  av_log_set_level(AV_LOG_ERROR);
  DecoderInfo info;
  const char *command = options.command.c_str();
  DecoderHandle decoder = OpenForCommand(command, options.in, static_cast<float>(options.scale),
                                         NeededStream::kAny, &info);
  if (!decoder) return 1;
  if (info.video < 0 || info.frame_rate <= 0) {
    std::fprintf(stderr, "zk %s: %s has no video stream with a frame rate\n", command,
                 options.in.c_str());
    return 1;
  }
  int32_t frame_size = 0;
  EncoderHandle encoder(zk_init_encoder(options.out.c_str(), options.hevc ? 1 : 0, info.width,
                                        info.height, info.frame_rate, kChannels, kSampleRate,
                                        128000, 0, static_cast<int32_t>(options.crf),
                                        options.profile.empty() ? nullptr : options.profile.c_str(),
                                        nullptr, options.preset.c_str(), &frame_size));
  if (!encoder) {
    std::fprintf(stderr, "zk %s: cannot create %s\n", command, options.out.c_str());
    return 1;
  }
  // The decoder's packed RGB pictures become the encoder's RGBA ones.
  const int width = info.width, height = info.height;
  ScalerHandle to_rgba(sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height,
                                      AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr));
  if (!to_rgba) {
    std::fprintf(stderr, "zk %s: cannot convert %dx%d pictures\n", command, width, height);
    return 1;
  }

  // The whole sound track is loaded first (that reads the input to its end),
  // then the pictures are decoded from the start again.
  LoadedAudio sound;
  if (info.audio >= 0 && frame_size > 0) {
    sound = LoadAudio(decoder.get(), kSampleRate, kChannels);
    if (sound.samples == nullptr)
      std::fprintf(stderr, "zk %s: %s: the sound could not be loaded\n", command,
                   options.in.c_str());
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

  const int64_t total =
      info.duration > 0 ? static_cast<int64_t>(std::llround(info.duration * info.frame_rate)) : 0;
  ProgressBar progress(options.command);
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  uint8_t *const rgba_planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
  const int rgba_strides[4] = {4 * width, 0, 0, 0};
  const int rgb_strides[4] = {3 * width, 0, 0, 0};
  int64_t frames = 0;
  double time = -1.0;
  const uint8_t *rgb = sound.samples != nullptr ? zk_seek_to(decoder.get(), 0.0, &time)
                                                : zk_next_frame(decoder.get(), -1.0, 1, &time);
  for (; rgb != nullptr; rgb = zk_next_frame(decoder.get(), -1.0, 1, &time)) {
    const uint8_t *const rgb_planes[4] = {rgb, nullptr, nullptr, nullptr};
    sws_scale(to_rgba.get(), rgb_planes, rgb_strides, 0, height, rgba_planes, rgba_strides);
    if (options.each_picture && !options.each_picture(rgba.data(), width, height)) ++failures;
    if (zk_encode_at(encoder.get(), rgba.data(), frames, nullptr, 0) != 1) ++failures;
    ++frames;
    // The sound keeps up with the pictures: blocks until the samples sent
    // reach the end of this picture.
    send_sound_until(static_cast<int64_t>(std::llround(frames * kSampleRate / info.frame_rate)));
    if (total > 0)
      progress.Update(static_cast<double>(frames) / total,
                      std::to_string(frames) + "/" + std::to_string(total) + " frames");
  }
  send_sound_until(sound_frames);  // a track longer than the pictures
  progress.Finish();
  if (FinishEncoder(encoder) != 1) ++failures;
  std::printf("%s: %lld frames, %dx%d at %.3f fps, %s crf %ld preset %s%s\n", options.out.c_str(),
              static_cast<long long>(frames), info.width, info.height, info.frame_rate,
              options.hevc ? "hevc" : "h264", options.crf, options.preset.c_str(),
              sound.samples != nullptr ? ", AAC sound" : "");
  if (failures != 0) std::fprintf(stderr, "zk %s: %d call(s) failed\n", command, failures);
  return frames > 0 && failures == 0 ? 0 : 1;
}

}  // namespace zktool
