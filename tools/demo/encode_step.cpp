// Demo: the library's encoder makes the demo's sample clip (a moving test
// pattern with a sine tone) that every later step uses.
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/handles.h"
#include "registry.h"
#include "zk.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr float kFrameRate = 25.0f;
constexpr int kFrames = 75;  // three seconds
constexpr int kSampleRate = 48000;
constexpr double kToneHz = 440.0;
constexpr double kPi = 3.14159265358979323846;

// Colour bars scrolling to the left, with a white square moving across them.
void DrawPattern(int index, std::vector<uint8_t> &rgba) {
  static const uint8_t bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                     {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  const int box = 60;
  const int box_x = (index * 8) % (kWidth - box), box_y = kHeight / 2 - box / 2;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t *p = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
      const uint8_t *bar = bars[((x + index * 4) % kWidth) * 8 / kWidth];
      bool in_box = x >= box_x && x < box_x + box && y >= box_y && y < box_y + box;
      for (int c = 0; c < 3; ++c)
        p[c] = in_box ? 255 : static_cast<uint8_t>(bar[c] * (0.6 + 0.4 * y / kHeight));
      p[3] = 255;
    }
}

}  // namespace

ZK_DEMO_STEP(EncodeStep, 20, "encoder: sample clip (test pattern + tone)");

static int EncodeStep(zktool::DemoContext &context) {
  std::string path = context.Path("sample.mp4");
  int32_t frame_size = 0;
  zktool::EncoderHandle encoder(zk_init_encoder(path.c_str(), 0, kWidth, kHeight, kFrameRate, 2,
                                                kSampleRate, 128000, 0, 20, "high", nullptr,
                                                "veryfast", &frame_size));
  if (!encoder || frame_size <= 0) {
    std::printf("   cannot create %s\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  std::vector<float> block(static_cast<size_t>(frame_size) * 2);
  int64_t samples = 0;
  int failures = 0;
  for (int i = 0; i < kFrames; ++i) {
    DrawPattern(i, rgba);
    if (zk_encode_at(encoder.get(), rgba.data(), i, nullptr, 0) != 1) ++failures;
    // The tone keeps up with the pictures, one block at a time.
    const int64_t due = static_cast<int64_t>((i + 1) * kSampleRate / kFrameRate);
    while (samples < due) {
      for (int n = 0; n < frame_size; ++n) {
        float v =
            static_cast<float>(0.5 * std::sin(2 * kPi * kToneHz * (samples + n) / kSampleRate));
        block[2 * n] = v;
        block[2 * n + 1] = v;
      }
      if (zk_encode_at(encoder.get(), nullptr, 0, block.data(), 1) != 1) ++failures;
      samples += frame_size;
    }
  }
  if (zktool::FinishEncoder(encoder) != 1) ++failures;
  if (failures != 0) {
    std::printf("   %d encoder call(s) failed\n", failures);
    return 1;
  }
  std::printf(
      "   %d pictures of %dx%d at %.0f fps (H.264) and a %.0f Hz tone (AAC, %d-sample blocks)\n",
      kFrames, kWidth, kHeight, kFrameRate, kToneHz, frame_size);
  context.clip = path;
  context.Wrote(path, "sample clip made with the library's encoder");
  return 0;
}
