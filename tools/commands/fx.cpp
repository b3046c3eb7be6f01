// zk fx: runs the library's audio effects, one or a chain, over a media file's
// audio, and lists or describes them as the library describes itself.
#include <cstdio>
#include <string>
#include <vector>

#include "common/audio_track.h"
#include "common/cli.h"
#include "common/file_checks.h"
#include "common/fx_chain.h"
#include "common/fx_description.h"
#include "common/open_media.h"
#include "common/output_file.h"
#include "common/wav_io.h"
#include "registry.h"

namespace {

// Uses %g, which keeps six significant digits and drops trailing zeros: 0.50 becomes 0.5, 48000
// stays 48000 and 1000000 becomes 1e+06. The longest result fits the 32 characters easily.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// One parameter's notes: its role, update and half-rate limits.
std::string Notes(const zk::tool::FxParam &p) {
  std::string notes;
  // Puts the separator before every note but the first, so a parameter without notes gives an
  // empty string and two notes read as "init only; log scale".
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

// The largest magnitude of the samples. Out of line: inlined into RunFx, the
// running maximum was kept on the stack, which made the loop several times
// slower.
__attribute__((noinline)) float Peak(const std::vector<float> &samples) {
  // Starting from 0 makes an empty output report a peak of 0.
  float peak = 0.0f;
  for (float v : samples) {
    const float magnitude = v < 0.0f ? -v : v;
    if (magnitude > peak) peak = magnitude;
  }
  return peak;
}

// Prints each effect's number, id and summary, then its parameters as ID=DEFAULT, packed into
// indented lines. The ids are the ones that --set and --chain take.
void PrintList() {
  for (const zk::tool::FxEffect &effect : zk::tool::FxEffects()) {
    std::printf("%2d  %-17s %s\n", effect.number, effect.id.c_str(), effect.summary.c_str());
    std::string line;
    for (const zk::tool::FxParam &p : effect.params) {
      // Left out because the user does not choose them: one is the input's sample rate, the other
      // is written by the effect. PrintDescription still shows both, with a note.
      if (p.role == "sample_rate" || p.role == "set_by_effect") continue;
      std::string item = p.id + "=" + Number(p.default_value);
      // The line is broken before the item that would take it past 90. The joining space is not
      // counted: 60 characters and an item of 30 stay together, while an item of 31 starts a new
      // line.
      if (line.size() + item.size() > 90) {
        std::printf("      %s\n", line.c_str());
        line.clear();
      }
      line += (line.empty() ? "" : " ") + item;
    }
    // Prints the last, partly filled line, which the loop leaves behind; an effect with nothing to
    // list prints none.
    if (!line.empty()) std::printf("      %s\n", line.c_str());
  }
}

// Prints a table with one row per parameter. The column widths in the heading and in the rows must
// match, so change them together.
void PrintDescription(const zk::tool::FxEffect &effect) {
  std::printf("%s (effect %d): %s\n%s\n", effect.id.c_str(), effect.number, effect.name.c_str(),
              effect.summary.c_str());
  std::printf("  %-4s %-12s %-34s %-6s %8s %8s %8s  %s\n", "elem", "id", "name", "unit", "min",
              "max", "default", "notes");
  for (const zk::tool::FxParam &p : effect.params) {
    std::printf("  %-4zu %-12s %-34s %-6s %8s %8s %8s  %s\n", p.index, p.id.c_str(), p.name.c_str(),
                p.unit.c_str(), Number(p.min).c_str(), Number(p.max).c_str(),
                Number(p.default_value).c_str(), Notes(p).c_str());
    // A parameter with named values gets a second row that pairs each number with its name,
    // indented to start under the id column.
    if (!p.choices.empty()) {
      std::string choices;
      for (const zk::tool::FxChoice &c : p.choices)
        choices += (choices.empty() ? "" : ", ") + std::to_string(c.value) + " " + c.name;
      std::printf("  %4s %-12s choices: %s\n", "", "", choices.c_str());
    }
  }
}

}  // namespace

// Brings both argument forms down to the same things, an input path, an output path and a list of
// stages, so that loading, running and writing need no knowledge of the form used. A single effect
// is simply a chain of one stage.
ZK_TOOL_COMMAND(RunFx, "fx",
                "IN OUT.wav --effect NAME [--set ID=VALUE ...] [--block N] [--keep-latency] | "
                "IN OUT.wav --chain CHAIN [--block N] [--keep-latency] | "
                "EFFECT IN OUT.wav [--param ID=VALUE ...] [--block N] | --list | --describe NAME",
                "Run an audio effect, or a chain of them (CHAIN: 'NAME ID=VALUE ... | NAME ...'), "
                "over a file's audio at its own sample rate and write a float WAV; the effects' "
                "latency is taken out unless --keep-latency. --list shows every effect, --describe "
                "one effect's parameters.") {
  std::string first, second, third, effect_name, chain, describe;
  std::vector<std::string> sets, params;
  long block_frames = 512;
  bool list = false, keep_latency = false;
  cli.OptionalPositional("IN", "media file whose audio is run (the older form: EFFECT first)",
                         &first);
  cli.OptionalPositional("OUT.wav", "float WAV to write, as long as the input", &second);
  cli.OptionalPositional("OUT", "OUT.wav of the older form EFFECT IN OUT.wav", &third);
  cli.Text("--effect", "NAME", "effect to run, by id or number (see --list)", &effect_name);
  cli.Repeated("--set", "ID=VALUE", "a parameter of the effect, by its id", &sets);
  cli.Text("--chain", "CHAIN", "effects in order: 'NAME ID=VALUE ... | NAME ...'", &chain);
  cli.Integer("--block", "N", zk::tool::Range::Between(1, 1000000),
              "frames handed to the effect per call", &block_frames);
  cli.Flag("--keep-latency", "keep the effects' latency in the written file", &keep_latency);
  cli.Repeated("--param", "ID=VALUE", "--set of the older form", &params);
  cli.Flag("--list", "list every effect and its parameters' defaults", &list);
  cli.Text("--describe", "NAME", "describe one effect's parameters", &describe);
  zk::tool::DeclareStreamOptions(cli);
  if (!cli.Ready()) return cli.status();
  // Without a table of effects nothing can be listed, described or run, so this comes before all
  // three.
  if (zk::tool::FxEffects().empty()) return 1;
  if (list) {
    PrintList();
    return 0;
  }
  if (cli.Has("--describe")) {
    const zk::tool::FxEffect *effect = zk::tool::FindFxEffect(describe);
    if (effect == nullptr)
      return cli.Problem("unknown effect '" + describe + "' (see zk fx --list)");
    PrintDescription(*effect);
    return 0;
  }

  // IN OUT --effect NAME / --chain CHAIN, or the older EFFECT IN OUT.
  const bool is_chain = cli.Has("--chain");
  if (is_chain && cli.Has("--effect")) return cli.Problem("give --effect or --chain, not both");
  // For a single effect, words holds its name followed by its ID=VALUE settings, the order in
  // which ParseFxStage is given them. A chain leaves it empty.
  std::vector<std::string> words;
  std::string in_path = first, out_path = second;
  // The options decide what the positionals mean. With --effect or --chain they are IN OUT and a
  // third is an error; without them a third is required, and each path moves along by one because
  // the effect's name comes first.
  if (is_chain || cli.Has("--effect")) {
    if (!third.empty()) return cli.Problem("unexpected argument '" + third + "'");
    if (is_chain && (!sets.empty() || !params.empty()))
      return cli.Problem("settings of a chain go inside --chain, after each effect's name");
    if (!is_chain) words.push_back(effect_name);
  } else {
    if (third.empty())
      return cli.Problem("give --effect NAME, --chain CHAIN, --list or --describe");
    words.push_back(first);
    in_path = second;
    out_path = third;
  }
  // Reached when --effect or --chain came with fewer than two positionals; the older form has
  // already made sure of three.
  if (out_path.empty()) return cli.Problem("missing OUT.wav (float WAV to write)");
  if (!zk::tool::CheckOutputIsNotInput("fx", out_path, {in_path})) return 2;

  std::vector<zk::tool::FxStage> stages;
  std::string error;
  if (is_chain) {
    if (!zk::tool::ParseFxChain(chain, &stages, &error)) return cli.Problem(error);
  } else {
    // --set and --param are both accepted for a single effect in either form. All the --set values
    // come first, then the --param values, each group in its stored order.
    for (const std::vector<std::string> *given : {&sets, &params})
      for (const std::string &setting : *given) words.push_back(setting);
    stages.emplace_back();
    if (!zk::tool::ParseFxStage(words, "", &stages.back(), &error)) return cli.Problem(error);
  }

  zk::tool::OutputFile file(out_path);
  if (!zk::tool::CheckWritable("fx", file)) return 1;
  std::vector<float> in;
  int rate = 0;
  if (!zk::tool::LoadStereoAudio(in_path, &in, &rate, &error)) {
    std::fprintf(stderr, "zk fx: %s\n", error.c_str());
    return 1;
  }
  // Limits that depend on the input's sample rate are usage errors too.
  for (const zk::tool::FxStage &stage : stages) {
    // The block is thrown away; the call is made for its error alone. It has to wait for the audio
    // to be loaded, since the rate is not known before, and it runs for every stage before any
    // audio is processed.
    std::vector<float> block;
    if (!zk::tool::FxStageBlock(stage, rate, &block, &error)) return cli.Problem(error);
  }
  std::vector<float> out;
  int32_t latency = 0;
  if (!zk::tool::RunFxChain(stages, rate, in, static_cast<int>(block_frames), keep_latency, &out,
                            &latency, &error)) {
    std::fprintf(stderr, "zk fx: %s\n", error.c_str());
    return 1;
  }
  const std::string &path = out_path;
  // The samples are interleaved stereo, so the frame count is half the vector's size: 96000 floats
  // are 48000 frames, one second at 48 kHz.
  if (!zk::tool::WriteWavFloat(file.path(), out.data(), static_cast<int64_t>(out.size() / 2), 2,
                               rate) ||
      !file.Commit("fx"))
    return 1;
  // Measured on the output samples as floats, so it can be above 1.0.
  const float peak = Peak(out);
  std::string names;
  // Names the stages in the order they ran, each as its id with its number in brackets, joined by
  // a bar as in the --chain syntax.
  for (const zk::tool::FxStage &stage : stages)
    names += (names.empty() ? "" : " | ") + stage.effect->id + " (" +
             std::to_string(stage.effect->number) + ")";
  std::printf(
      "%s: %zu frames at %d Hz through %s in %ld-frame blocks, latency %d frames %s, "
      "peak %.3f\n",
      path.c_str(), out.size() / 2, rate, names.c_str(), block_frames, latency,
      keep_latency ? "kept" : "compensated", peak);
  return 0;
}
