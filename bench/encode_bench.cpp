// The encoder from a host's point of view:
// - a one-thread host transcode of $ZK_ENCODE_CLIP: the library decodes each
//   picture and the host hands it to the encoder at once, with the sound
//   alongside (x264 "medium" crf 23, AAC 128 kb/s), through zk_encode_at
//   (pictures delivered as RGBA) or zk_encode_picture (as RGB24); one
//   iteration is the whole clip;
// - the encoder per call: one 1920x1080 picture (x264 ultrafast, so that the
//   library's conversion and muxing weigh as much as they can) through both
//   calls, and one block of 1024 stereo samples.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "support/files.h"
#include "zk.hpp"

namespace {

// Three benchmarks drive the encoder, two of them through either of its calls, with the benchmark
// argument choosing zk_encode_at (0) or zk_encode_picture (1). The transcode pulls pictures from a
// decoder, numbers them from zero and, after each one, sends the sound that has fallen due by its
// end. The other two feed synthetic data to an encoder opened before the timed loop, so opening it
// is not measured. An encoder must be finished after its last picture or block.
constexpr int kSampleRate = 48000;

// Decodes the whole clip and encodes it as it comes; the pictures encoded.
int64_t HostTranscode(const char *clip, bool named_settings, const std::string &out) {
  int32_t width = 0, height = 0, video = 0, audio = 0, rotation = 0, format = 0;
  float duration = 0, rate = 0, kbps = 0;
  zk::DecoderHandle decoder(zk_init_decoder(clip, 1.0f, &width, &height, &duration, &video, &audio,
                                            &rotation, &rate, &kbps, &format));
  if (!decoder) return -1;
  int32_t bytes = 0;
  const float *sound = zk_load_audio(decoder.get(), &bytes, kSampleRate, 2);
  // One stereo frame of floats takes 8 bytes. Without sound the count is 0, which keeps `due` at 0
  // below, so the null pointer is never read.
  const int64_t sound_frames = sound != nullptr ? bytes / 8 : 0;
  zk::EncoderHandle encoder;
  int32_t block = 0;
  if (named_settings) {
    encoder = zk::StartEncoder(out, {{"width", std::to_string(width)},
                                     {"height", std::to_string(height)},
                                     {"frame_rate", "25"},
                                     {"input_format", "rgb24"},
                                     {"preset", "medium"},
                                     {"crf", "23"},
                                     {"audio_bitrate", "128k"}});
  } else {
    // `block` receives the number of stereo frames that each later zk_encode_at sound call takes.
    encoder.reset(zk_init_encoder(out.c_str(), ZK_CODEC_H264, width, height, rate, 2, kSampleRate,
                                  128000, 0, 23, nullptr, nullptr, "medium", &block));
    // The decoder delivers the RGBA pictures zk_encode_at takes.
    if (zk_set_output(decoder.get(), width, height, ZK_PIXEL_RGBA, ZK_SCALE_NEAREST) != 1)
      return -1;
  }
  if (!encoder) return -1;
  double time = 0;
  int64_t pictures = 0, sent = 0;
  // `pictures` is both the timestamp of the picture in hand and, once the loop ends, the count
  // returned.
  for (const uint8_t *picture = zk_seek_to(decoder.get(), 0.0, &time); picture != nullptr;
       picture = zk_next_frame(decoder.get(), ZK_TIME_NEXT, 1, &time), ++pictures) {
    // Sound is due up to the end of this picture at 25 pictures a second, 1920 frames each, capped
    // at the track's length: 1920 after picture 0, 3840 after picture 1.
    const int64_t due = std::min(sound_frames, (pictures + 1) * kSampleRate / 25);
    if (named_settings) {
      zk_encode_picture(encoder.get(), picture, width * 3, pictures);
      if (due > sent)
        zk_encode_audio(encoder.get(), sound + 2 * sent, static_cast<int32_t>(due - sent));
      // `due` stops growing once the track is used up, and `sent` must never move back.
      sent = std::max(sent, due);
    } else {
      zk_encode_at(encoder.get(), picture, pictures, nullptr, 0);
      // This call takes whole blocks only, so a remainder waits for the next picture. With blocks
      // of 1024, picture 0 sends one (1920 due) and picture 1 two more, reaching 3072 of 3840. A
      // last part shorter than a block is not sent.
      for (; sent + block <= due; sent += block)
        zk_encode_at(encoder.get(), nullptr, 0, sound + 2 * sent, 1);
    }
  }
  // Finishing happens inside the timed call, so its cost counts towards the transcode.
  zk::FinishEncoder(encoder);
  return pictures;
}

void BM_HostTranscode(benchmark::State &state) {
  av_log_set_level(AV_LOG_ERROR);
  const char *clip = std::getenv("ZK_ENCODE_CLIP");
  if (clip == nullptr) {
    state.SkipWithError("ZK_ENCODE_CLIP names no clip");
    return;
  }
  const bool named = state.range(0) == 1;
  const std::string out =
      zk::test::WorkPath(named ? "encode-host-picture.mp4" : "encode-host-at.mp4");
  int64_t pictures = 0;
  for (auto _ : state) {
    pictures = HostTranscode(clip, named, out);
    if (pictures < 0) {
      state.SkipWithError("the clip could not be transcoded");
      return;
    }
  }
  // The rate divides by wall time because of UseRealTime: 250 pictures in one iteration of 2 s
  // give 125.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures) * state.iterations(),
                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HostTranscode)
    ->ArgName("encode_picture")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EncodePicture1080p(benchmark::State &state) {
  av_log_set_level(AV_LOG_ERROR);
  const bool named = state.range(0) == 1;
  const std::string path = zk::test::WorkPath("encode-bench-video.mp4");
  zk::EncoderHandle encoder =
      named
          ? zk::StartEncoder(path, {{"width", "1920"},
                                    {"height", "1080"},
                                    {"preset", "ultrafast"},
                                    {"audio_codec", "none"}})
          : zk::EncoderHandle(zk_init_encoder(path.c_str(), 0, 1920, 1080, 25.0f, 0, 48000, 128000,
                                              0, 23, nullptr, nullptr, "ultrafast", nullptr));
  if (!encoder) {
    state.SkipWithError("no encoder");
    return;
  }
  std::vector<uint8_t> rgba(size_t{1920} * 1080 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>((i * 7) >> 5);
  int64_t pts = 0;
  for (auto _ : state) {
    // The flips accumulate, and the position wraps at the buffer's 8294400 bytes: picture 1
    // changes byte 4099, picture 2024 byte 1976.
    rgba[(pts * 4099) % rgba.size()] ^= 0xff;  // no two pictures alike
    benchmark::DoNotOptimize(named ? zk_encode_picture(encoder.get(), rgba.data(), 1920 * 4, pts)
                                   : zk_encode_at(encoder.get(), rgba.data(), pts, nullptr, 0));
    ++pts;
  }
  zk::FinishEncoder(encoder);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodePicture1080p)
    ->ArgName("encode_picture")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EncodeAudioBlock(benchmark::State &state) {
  av_log_set_level(AV_LOG_ERROR);
  std::string path = zk::test::WorkPath("encode-bench-audio.mp4");
  int32_t frame_size = 0;
  void *encoder = zk_init_encoder(path.c_str(), 0, 64, 64, 25.0f, 2, 48000, 128000, 0, 23, nullptr,
                                  nullptr, "ultrafast", &frame_size);
  // The frame size sets the buffer's length below, so zero is refused as well.
  if (encoder == nullptr || frame_size <= 0) {
    state.SkipWithError("no encoder");
    return;
  }
  std::vector<float> block(static_cast<size_t>(frame_size) * 2);
  int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // `n` runs on across iterations, so the sine, about 440 Hz at 48 kHz, continues smoothly from
    // one block to the next. Filling the buffer is kept out of the timing.
    for (size_t i = 0; i < block.size() / 2; ++i, ++n)
      block[2 * i] = block[2 * i + 1] = static_cast<float>(0.5 * std::sin(0.0576 * n));
    state.ResumeTiming();
    benchmark::DoNotOptimize(zk_encode_at(encoder, nullptr, 0, block.data(), 1));
  }
  // This encoder is a raw pointer, not a zk::EncoderHandle, so it has to be finished by hand.
  zk_finish_encode(encoder);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeAudioBlock)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
