/*
 * Encodes a short test clip picture by picture: each turn of the loop draws one RGBA picture,
 * hands it to the encoder, then adds blocks of a stereo sine tone until the sound has caught up.
 * One picture buffer and one sound block are reused throughout. Failed calls don't stop the loop;
 * they are counted and judged together once the encoder is finished.
 */
#include "common/sample_clip.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "zk.h"
#include "zk.hpp"

namespace zk::tool {
namespace {

constexpr double kPi = 3.14159265358979323846;

void DrawPattern(const SampleClip &clip, int index, std::vector<uint8_t> &rgba) {
  static const uint8_t bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                     {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  const int width = clip.width, height = clip.height;
  const int box = 60;
  // The box moves 8 pixels a picture and wraps before it would leave the right edge: at width 640
  // the modulus is 580, so picture 72 has it at 576 and picture 73 at 4. The width must be above
  // 60.
  const int box_x = (index * 8) % (width - box), box_y = height / 2 - box / 2;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t *p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      // Adding 4 pixels per picture moves the bars left. At width 640, x = 76 in picture 1 gives
      // 80 * 8 / 640 = 1, the second bar.
      const uint8_t *bar = bars[((x + index * 4) % width) * 8 / width];
      bool in_box = x >= box_x && x < box_x + box && y >= box_y && y < box_y + box;
      for (int c = 0; c < 3; ++c)
        p[c] = in_box ? 255 : static_cast<uint8_t>(bar[c] * (0.6 + 0.4 * y / height));
      p[3] = 255;
    }
}

}  // namespace

bool MakeSampleClip(const std::string &path, SampleClip *clip, std::string *error) {
  int32_t frame_size = 0;
  EncoderHandle encoder(zk_init_encoder(path.c_str(), ZK_CODEC_H264, clip->width, clip->height,
                                        clip->frame_rate, 2, clip->sample_rate, 128000, 0, 20,
                                        "high", nullptr, "veryfast", &frame_size));
  if (!encoder || frame_size <= 0) {
    *error = encoder ? "cannot create " + path + " with sound" : std::string(zk_last_error());
    return false;
  }
  clip->audio_frame_size = frame_size;
  std::vector<uint8_t> rgba(static_cast<size_t>(clip->width) * clip->height * 4);
  std::vector<float> block(static_cast<size_t>(frame_size) * 2);
  int64_t samples = 0;
  int failures = 0;
  std::string first_reason;
  auto failed = [&] {
    if (failures++ == 0) first_reason = zk_last_error();
  };
  for (int i = 0; i < clip->frames; ++i) {
    DrawPattern(*clip, i, rgba);
    if (zk_encode_at(encoder.get(), rgba.data(), i, nullptr, 0) != 1) failed();
    // The tone keeps up with the pictures, one block at a time.
    const int64_t due = static_cast<int64_t>((i + 1) * clip->sample_rate / clip->frame_rate);
    // Blocks are whole, so the sound may run ahead by less than one block. With 1024-sample
    // blocks, 1920 samples due after the first picture take two blocks, 2048 samples.
    while (samples < due) {
      for (int n = 0; n < frame_size; ++n) {
        float v = static_cast<float>(
            0.5 * std::sin(2 * kPi * clip->tone_hz * (samples + n) / clip->sample_rate));
        block[2 * n] = v;
        block[2 * n + 1] = v;
      }
      if (zk_encode_at(encoder.get(), nullptr, 0, block.data(), 1) != 1) failed();
      samples += frame_size;
    }
  }
  // Finishing comes before the count is tested, so that a failure here also makes the result
  // false.
  if (FinishEncoder(encoder) != 1) failed();
  if (failures != 0) {
    *error = std::to_string(failures) + " encoder call(s) failed, the first: " + first_reason;
    return false;
  }
  return true;
}

}  // namespace zk::tool
