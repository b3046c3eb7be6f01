// zk fx: runs one of the library's audio effects over a media file's audio.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/audio_track.h"
#include "common/cli.h"
#include "common/file_checks.h"
#include "common/fx_audio.h"
#include "common/fx_catalog.h"
#include "common/output_file.h"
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
  zktool::CommandLine cli("fx", argc, argv);
  std::string effect_name, in_path, path;
  std::vector<std::string> settings;
  long block_frames = 512;
  bool list = false;
  cli.OptionalPositional("EFFECT", "effect number or name (see --list)", &effect_name);
  cli.OptionalPositional("IN", "media file whose audio is read", &in_path);
  cli.OptionalPositional("OUT.wav", "WAV file to write (32-bit float)", &path);
  cli.Repeated("--param", "NAME=VALUE", "sets one parameter of the effect's block", &settings);
  cli.Integer("--block", "N", zktool::Range::Between(1, 1 << 24), "frames per processing block",
              &block_frames);
  cli.Flag("--list", "list every effect and its parameters", &list);
  if (!cli.Ready()) return cli.status();
  if (list) {
    PrintList();
    return 0;
  }
  if (path.empty())
    return cli.Problem(effect_name.empty() ? "missing EFFECT, IN and OUT.wav"
                       : in_path.empty()   ? "missing IN and OUT.wav"
                                           : "missing OUT.wav");
  const zktool::FxEffect *effect = zktool::FindFxEffect(effect_name);
  if (effect == nullptr) {
    std::fprintf(stderr, "zk fx: unknown effect '%s' (see zk fx --list)\n", effect_name.c_str());
    return 2;
  }
  if (!zktool::CheckOutputIsNotInput("fx", path, {in_path})) return 2;

  std::vector<float> block = zktool::FxDefaultBlock(*effect);
  bool rate_given = false;
  for (const std::string &setting : settings) {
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
  zktool::OutputFile file(path);
  if (!zktool::CheckWritable("fx", file)) return 1;
  if (!zktool::LoadStereoAudio(in_path, &in, &rate, &error)) {
    std::fprintf(stderr, "zk fx: %s\n", error.c_str());
    return 1;
  }
  if (!rate_given) zktool::SetFxRate(*effect, rate, &block);

  std::vector<float> out;
  if (!zktool::RunFxEffect(*effect, block, in, static_cast<int>(block_frames), &out, &error)) {
    std::fprintf(stderr, "zk fx: %s\n", error.c_str());
    return 1;
  }
  if (!zktool::WriteWavFloat(file.path(), out.data(), static_cast<int64_t>(out.size() / 2), 2,
                             rate) ||
      !file.Commit("fx"))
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
