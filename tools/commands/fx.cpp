// zk fx: runs the library's audio effects, one or a chain, over a media file's
// audio, and lists or describes them as the library describes itself.
#include <cstdio>
#include <string>
#include <vector>

#include "common/audio_track.h"
#include "common/cli.h"
#include "common/fx_chain.h"
#include "common/fx_description.h"
#include "common/wav_io.h"
#include "registry.h"

ZK_TOOL_COMMAND(RunFx, "fx",
                "IN OUT.wav --effect NAME [--set ID=VALUE ...] | IN OUT.wav --chain 'NAME "
                "ID=VALUE ... | NAME ...' [--block N] [--keep-latency] | --list | --describe NAME",
                "Run an audio effect, or a chain of them, over a file's audio at its own sample "
                "rate and write a float WAV; the effects' latency is taken out unless "
                "--keep-latency. --list shows every effect, --describe one effect's parameters. "
                "The older form EFFECT IN OUT.wav [--param ID=VALUE ...] still works.");

namespace {

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// One parameter's notes: its role, update and half-rate limits.
std::string Notes(const zktool::FxParam &p) {
  std::string notes;
  auto add = [&](const std::string &note) { notes += (notes.empty() ? "" : "; ") + note; };
  if (p.role == "sample_rate") add("the input's sample rate");
  if (p.role == "set_by_effect") add("written by the effect");
  if (p.role == "unused") add("no effect here");
  if (p.at_most_half_rate) add("at most half the sample rate");
  if (!p.above.empty()) add("above " + p.above);
  if (!p.update) add("init only");
  if (p.log_scale) add("log scale");
  return notes;
}

void PrintList() {
  for (const zktool::FxEffect &effect : zktool::FxEffects()) {
    std::printf("%2d  %-17s %s\n", effect.number, effect.id.c_str(), effect.summary.c_str());
    std::string line;
    for (const zktool::FxParam &p : effect.params) {
      if (p.role == "sample_rate" || p.role == "set_by_effect") continue;
      std::string item = p.id + "=" + Number(p.default_value);
      if (line.size() + item.size() > 90) {
        std::printf("      %s\n", line.c_str());
        line.clear();
      }
      line += (line.empty() ? "" : " ") + item;
    }
    if (!line.empty()) std::printf("      %s\n", line.c_str());
  }
}

void PrintDescription(const zktool::FxEffect &effect) {
  std::printf("%s (effect %d): %s\n%s\n", effect.id.c_str(), effect.number, effect.name.c_str(),
              effect.summary.c_str());
  std::printf("  %-4s %-12s %-34s %-6s %8s %8s %8s  %s\n", "elem", "id", "name", "unit", "min",
              "max", "default", "notes");
  for (const zktool::FxParam &p : effect.params) {
    std::printf("  %-4zu %-12s %-34s %-6s %8s %8s %8s  %s\n", p.index, p.id.c_str(), p.name.c_str(),
                p.unit.c_str(), Number(p.min).c_str(), Number(p.max).c_str(),
                Number(p.default_value).c_str(), Notes(p).c_str());
    if (!p.choices.empty()) {
      std::string choices;
      for (const zktool::FxChoice &c : p.choices)
        choices += (choices.empty() ? "" : ", ") + std::to_string(c.value) + " " + c.name;
      std::printf("  %4s %-12s choices: %s\n", "", "", choices.c_str());
    }
  }
}

int Usage(const std::string &message) {
  std::fprintf(stderr, "zk fx: %s\n", message.c_str());
  return 2;
}

}  // namespace

static int RunFx(int argc, char **argv) {
  zktool::Args args(argc, argv,
                    {"--effect", "--set", "--param", "--chain", "--block", "--describe"},
                    {"--list", "--keep-latency"});
  if (!args.ok()) return Usage(args.error());
  if (zktool::FxEffects().empty()) return 1;
  if (args.Has("--list")) {
    PrintList();
    return 0;
  }
  if (args.Has("--describe")) {
    const zktool::FxEffect *effect = zktool::FindFxEffect(args.Get("--describe"));
    if (effect == nullptr)
      return Usage("unknown effect '" + args.Get("--describe") + "' (see zk fx --list)");
    PrintDescription(*effect);
    return 0;
  }

  // IN OUT --effect NAME / --chain SPEC, or the older EFFECT IN OUT.
  std::vector<std::string> positional = args.positional();
  const bool chain = args.Has("--chain");
  if (chain && args.Has("--effect")) return Usage("give --effect or --chain, not both");
  std::vector<std::string> words;
  if (chain) {
    if (!args.GetAll("--set").empty() || !args.GetAll("--param").empty())
      return Usage("settings of a chain go inside --chain, after each effect's name");
  } else if (args.Has("--effect")) {
    words.push_back(args.Get("--effect"));
  } else if (positional.size() == 3) {
    words.push_back(positional[0]);
    positional.erase(positional.begin());
  } else {
    return zktool::UsageError("fx");
  }
  if (positional.size() != 2) return zktool::UsageError("fx");
  long block_frames = args.Integer("--block", 512);
  if (!args.ok() || block_frames < 1 || block_frames > (1 << 24))
    return Usage("--block needs a frame count from 1 to 16777216");

  std::vector<zktool::FxStage> stages;
  std::string error;
  if (chain) {
    if (!zktool::ParseFxChain(args.Get("--chain"), &stages, &error)) return Usage(error);
  } else {
    for (const char *option : {"--set", "--param"})
      for (const std::string &setting : args.GetAll(option)) words.push_back(setting);
    stages.emplace_back();
    if (!zktool::ParseFxStage(words, "", &stages.back(), &error)) return Usage(error);
  }

  std::vector<float> in;
  int rate = 0;
  if (!zktool::LoadStereoAudio(positional[0], &in, &rate, &error)) {
    std::fprintf(stderr, "zk fx: %s\n", error.c_str());
    return 1;
  }
  // Limits that depend on the input's sample rate are usage errors too.
  for (const zktool::FxStage &stage : stages) {
    std::vector<float> block;
    if (!zktool::FxStageBlock(stage, rate, &block, &error)) return Usage(error);
  }
  std::vector<float> out;
  int32_t latency = 0;
  const bool keep_latency = args.Has("--keep-latency");
  if (!zktool::RunFxChain(stages, rate, in, static_cast<int>(block_frames), keep_latency, &out,
                          &latency, &error)) {
    std::fprintf(stderr, "zk fx: %s\n", error.c_str());
    return 1;
  }
  const std::string &path = positional[1];
  if (!zktool::WriteWavFloat(path, out.data(), static_cast<int64_t>(out.size() / 2), 2, rate))
    return 1;
  float peak = 0.0f;
  for (float v : out) {
    float magnitude = v < 0.0f ? -v : v;
    if (magnitude > peak) peak = magnitude;
  }
  std::string names;
  for (const zktool::FxStage &stage : stages)
    names += (names.empty() ? "" : " | ") + stage.effect->id + " (" +
             std::to_string(stage.effect->number) + ")";
  std::printf(
      "%s: %zu frames at %d Hz through %s in %ld-frame blocks, latency %d frames %s, "
      "peak %.3f\n",
      path.c_str(), out.size() / 2, rate, names.c_str(), block_frames, latency,
      keep_latency ? "kept" : "compensated", peak);
  return 0;
}
