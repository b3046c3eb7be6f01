// zk fx: runs one of the library's audio effects over a media file's audio.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/audio_track.h"
#include "common/cli.h"
#include "common/fx_audio.h"
#include "common/fx_catalog.h"
#include "common/wav_io.h"
#include "registry.h"

ZK_TOOL_COMMAND(RunFx, "fx", "EFFECT IN OUT.wav [--param NAME=VALUE ...] [--block N] | --list",
                "Run an audio effect (by number or name) over a file's audio and write a float "
                "WAV; --list shows every effect and its parameters.");

namespace {

void PrintList() {
  for (const zktool::FxEffect &effect : zktool::FxRegistry::Global().Sorted()) {
    std::printf("%2d  %-18s %s\n", effect.number, effect.name, effect.summary);
    for (size_t i = 0; i < effect.params.size(); ++i) {
      const zktool::FxParam &p = effect.params[i];
      std::printf("      [%2zu] %-14s %-3s %10g  %s\n", i, p.name, p.unit, p.default_value, p.help);
    }
  }
}

}  // namespace

static int RunFx(int argc, char **argv) {
  zktool::Args args(argc, argv, {"--param", "--block"}, {"--list"});
  if (!args.ok()) {
    std::fprintf(stderr, "zk fx: %s\n", args.error().c_str());
    return 2;
  }
  if (args.Has("--list")) {
    PrintList();
    return 0;
  }
  if (args.positional().size() != 3) return zktool::UsageError("fx");
  const zktool::FxEffect *effect = zktool::FindFxEffect(args.positional()[0]);
  if (effect == nullptr) {
    std::fprintf(stderr, "zk fx: unknown effect '%s' (see zk fx --list)\n",
                 args.positional()[0].c_str());
    return 2;
  }
  long block_frames = args.Integer("--block", 512);
  if (!args.ok() || block_frames < 1 || block_frames > (1 << 24)) {
    std::fprintf(stderr, "zk fx: --block needs a frame count from 1 to 16777216\n");
    return 2;
  }

  std::vector<float> block = zktool::FxDefaultBlock(*effect);
  bool rate_given = false;
  for (const std::string &setting : args.GetAll("--param")) {
    size_t equals = setting.find('=');
    std::string name = setting.substr(0, equals);
    char *end = nullptr;
    const char *text = equals == std::string::npos ? "" : setting.c_str() + equals + 1;
    double value = std::strtod(text, &end);
    if (equals == std::string::npos || *text == '\0' || *end != '\0') {
      std::fprintf(stderr, "zk fx: --param needs NAME=NUMBER, not '%s'\n", setting.c_str());
      return 2;
    }
    if (!zktool::SetFxParam(*effect, name, static_cast<float>(value), &block)) {
      std::fprintf(stderr, "zk fx: effect %s has no parameter '%s' (see zk fx --list)\n",
                   effect->name, name.c_str());
      return 2;
    }
    if (effect->rate_element >= 0 && name == effect->params[effect->rate_element].name)
      rate_given = true;
  }

  std::vector<float> in;
  int rate = 0;
  std::string error;
  if (!zktool::LoadStereoAudio(args.positional()[1], &in, &rate, &error)) {
    std::fprintf(stderr, "zk fx: %s\n", error.c_str());
    return 1;
  }
  if (!rate_given) zktool::SetFxRate(*effect, rate, &block);

  std::vector<float> out;
  if (!zktool::RunFxEffect(*effect, block, in, static_cast<int>(block_frames), &out, &error)) {
    std::fprintf(stderr, "zk fx: %s\n", error.c_str());
    return 1;
  }
  const std::string &path = args.positional()[2];
  if (!zktool::WriteWavFloat(path, out.data(), static_cast<int64_t>(out.size() / 2), 2, rate))
    return 1;
  float peak = 0.0f;
  for (float v : out) {
    float magnitude = v < 0.0f ? -v : v;
    if (magnitude > peak) peak = magnitude;
  }
  std::printf("%s: %zu frames at %d Hz through effect %d (%s) in %ld-frame blocks, peak %.3f\n",
              path.c_str(), out.size() / 2, rate, effect->number, effect->name, block_frames, peak);
  return 0;
}
