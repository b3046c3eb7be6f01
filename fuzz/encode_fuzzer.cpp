// The encoder's settings over arbitrary text: lines of KEY=VALUE handed to
// the parser and to zk_encoder_set, the settings that are taken checked to
// make a combination the parser itself accepts, and (when the first byte
// asks and the pictures are small) the encoder started and given a few
// pictures and samples. Nothing may crash; a start may refuse.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "encode/encoder_plan.h"
#include "encode/encoder_settings.h"
#include "support/files.h"
#include "zk.hpp"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The KEY=VALUE lines of the input (a line without '=' is a key with an
// empty value).
std::vector<std::pair<std::string, std::string>> Lines(const uint8_t *data, size_t size) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::string line;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != '\n') {
      line += static_cast<char>(data[i]);
      continue;
    }
    const size_t equals = line.find('=');
    lines.emplace_back(line.substr(0, equals),
                       equals == std::string::npos ? std::string() : line.substr(equals + 1));
    line.clear();
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zk_set_log_callback(nullptr, -8);
  if (size < 1 || size > 4096) return 0;
  const bool start = (data[0] & 1) != 0;
  const auto lines = Lines(data + 1, size - 1);
  if (lines.size() > 64) return 0;

  // The parser alone: what it takes it can list, and no combination it took
  // is one it would refuse.
  zk::encode::EncoderSettings settings;
  for (const auto &line : lines) {
    std::string why;
    const zk::encode::EncoderSettings before = settings;
    if (zk::encode::ApplySetting(&settings, line.first.c_str(), line.second.c_str(), &why)) {
      Check(why.empty());
      Check(zk::encode::CombinationProblem(settings, settings.container.value).empty());
      Check(zk::encode::IsSettingKey(line.first.c_str()));
    } else {
      Check(!why.empty());
      Check(before.given == settings.given);
    }
  }
  Check(!zk::encode::ListSettings(settings.given).empty());
  zk::encode::OutputPlan plan;
  std::string why;
  const std::string path = zk::test::WorkPath("encode-fuzz.mkv");
  const bool resolved = zk::encode::ResolvePlan(settings, path, &plan, &why);
  Check(resolved || !why.empty());
  if (resolved && plan.has_video) {
    Check(plan.video.coded_width >= plan.video.width);
    Check(plan.video.coded_height >= plan.video.height);
    Check(plan.video.time_base.num > 0 && plan.video.time_base.den > 0);
  }

  // The exports: the same lines, then a start for small pictures only.
  zk::EncoderHandle encoder(zk_encoder_create(path.c_str()));
  Check(encoder != nullptr);
  for (const auto &line : lines)
    zk_encoder_set(encoder.get(), line.first.c_str(), line.second.c_str());
  for (const auto &line : lines) zk_encoder_get(encoder.get(), line.first.c_str());
  const bool small =
      resolved && (!plan.has_video || (plan.video.width <= 64 && plan.video.height <= 64));
  if (start && small && zk_encoder_start(encoder.get()) == 1) {
    const char *format = zk_encoder_get(encoder.get(), "input_format");
    const int width = plan.has_video ? plan.video.width : 0;
    const int height = plan.has_video ? plan.video.height : 0;
    const int bpp = format == nullptr                 ? 4
                    : std::string(format) == "rgb24"  ? 3
                    : std::string(format) == "rgb48"  ? 6
                    : std::string(format) == "rgba64" ? 8
                                                      : 4;
    std::vector<uint8_t> picture(
        static_cast<size_t>(std::max(width, 1)) * std::max(height, 1) * bpp, 0x80);
    std::vector<float> sound(2000 * 8, 0.25f);
    for (int64_t k = 0; k < 2; ++k) {
      zk_encode_picture(encoder.get(), picture.data(), width * bpp, k);
      zk_encode_audio(encoder.get(), sound.data(), 1000);
    }
  }
  zk::FinishEncoder(encoder);
  std::remove(path.c_str());
  return 0;
}
