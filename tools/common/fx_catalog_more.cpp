// Catalogue entries of the chorus, delay, phaser, reverbs, pitch shifters,
// amplify, distortion, panner and stereo enhance (effects 4, 5 and 17 to 25).
#include <string>
#include <vector>

#include "common/fx_catalog.h"

namespace {

using zktool::FxEffect;
using zktool::FxParam;

// The four fields are name, unit, default value and description, so this FxParam of zktool is not
// the zk::tool type that carries limits and a role. It stands ahead of the entries because objects
// at namespace scope in one file are initialised from top to bottom.
const FxParam kRate = {"rate", "Hz", 48000.0f, "sample rate (taken from the input file)"};

// Builds 28 elements: four common ones, then six for each of four voices. An element carries no
// index, so its place in the list is all that fixes it. Voice v starts at 4 + 6v; cutoff3 (v = 2,
// column 4) is therefore element 4 + 12 + 4 = 20.
std::vector<FxParam> ChorusBlock() {
  // The default of 2 means three voices, yet the settings of all four are listed whatever this
  // value is.
  std::vector<FxParam> block = {kRate,
                                {"voices", "", 2.0f, "number of voices minus one (0 to 3)"},
                                {"dry", "x", 1.0f, "gain of the direct signal"},
                                {"wet", "x", 0.5f, "gain of all voices"}};
  // The columns must keep the order of the push_back calls below, which pick them by number. A
  // swapped column would attach a name to another setting's unit and default.
  static const char *const kNames[4][6] = {
      {"delay1", "rate1", "depth1", "level1", "cutoff1", "pan1"},
      {"delay2", "rate2", "depth2", "level2", "cutoff2", "pan2"},
      {"delay3", "rate3", "depth3", "level3", "cutoff3", "pan3"},
      {"delay4", "rate4", "depth4", "level4", "cutoff4", "pan4"}};
  // Voices differ by default just in delay, rate and pan; depth, level and cut-off are the same
  // for all four. The pans form mirrored pairs, 0.6 and 0.2 to either side.
  const float delays[4] = {12, 17, 23, 29};
  const float rates[4] = {0.4f, 0.55f, 0.7f, 0.9f};
  const float pans[4] = {-0.6f, 0.6f, -0.2f, 0.2f};
  for (int v = 0; v < 4; ++v) {
    block.push_back({kNames[v][0], "ms", delays[v], "voice delay"});
    block.push_back({kNames[v][1], "Hz", rates[v], "sweep rate"});
    block.push_back({kNames[v][2], "ms", 2.0f, "sweep depth"});
    block.push_back({kNames[v][3], "dB", -3.0f, "voice level"});
    // Zero does not mean "no filter" here: the filter is out of the way at the top of the scale,
    // from 16000 up, while 0 silences the voice.
    block.push_back(
        {kNames[v][4], "Hz", 8000.0f, "voice low-pass cut-off (0 mutes, 16000 and up: none)"});
    block.push_back({kNames[v][5], "", pans[v], "voice pan, -1 left to 1 right"});
  }
  return block;
}

}  // namespace

// Left and right samples alternate in the one signal this effect sees, whereas effect 20 shifts
// each channel by itself. It also lacks that effect's frame settings.
ZK_FX_EFFECT(pitch_raw, {4,
                         "pitch-raw",
                         "phase-vocoder pitch shift of the interleaved samples as one signal",
                         0,
                         {kRate, {"factor", "x", 1.5f, "pitch factor (2 is an octave up)"}}});

// The one entry here without kRate, and the one with -1 where the others have 0. With no rate to
// scale by, comb lengths tuned for 44.1 kHz last about 8% less time at 48 kHz (44.1 / 48 = 0.92).
// Wet precedes dry, the reverse of effect 25.
ZK_FX_EFFECT(reverb_classic, {5,
                              "reverb-classic",
                              "classic eight-comb stereo reverb (lengths tuned for 44.1 kHz)",
                              -1,
                              {{"room", "", 0.5f, "room size, 0 to 1"},
                               {"width", "", 1.0f, "stereo width, 0 to 1"},
                               {"damping", "", 0.5f, "high-frequency damping, 0 to 1"},
                               {"wet", "", 0.33f, "reverb level, 0 to 1"},
                               {"dry", "", 0.5f, "direct level, 0 to 1 (0.5 is unity)"}}});

// With width 1.5, left 0.8 and right 0.4 have mid 0.6 and side 0.2; the side grows to 0.3, giving
// 0.9 and 0.3. The delay is not heard by default, as cross is 0.
ZK_FX_EFFECT(stereo, {17,
                      "stereo",
                      "stereo width and pseudo-stereo delay",
                      0,
                      {kRate,
                       {"width", "x", 1.5f, "side gain around the mid signal (1 unchanged)"},
                       {"delay", "ms", 0.0f, "delay of the pseudo-stereo component"},
                       {"cross", "x", 0.0f, "above 0: delayed mid mixed into the sides"}}});

// The three switches are floats like the rest, so 0 turns an echo off and its other settings can
// stay as they are. At 48 kHz the default delays of 250, 500 and 750 ms are 12000, 24000 and 36000
// frames.
ZK_FX_EFFECT(delay, {18,
                     "delay",
                     "two panned echo taps plus a low-passed feedback echo",
                     0,
                     {kRate,
                      {"dry", "x", 1.0f, "gain of the direct signal"},
                      {"tap1", "", 1.0f, "first tap on (above 0)"},
                      {"delay1", "ms", 250.0f, "first tap delay"},
                      {"level1", "dB", -6.0f, "first tap level"},
                      {"pan1", "", -0.5f, "first tap pan"},
                      {"tap2", "", 1.0f, "second tap on (above 0)"},
                      {"delay2", "ms", 500.0f, "second tap delay"},
                      {"level2", "dB", -9.0f, "second tap level"},
                      {"pan2", "", 0.5f, "second tap pan"},
                      {"feedback", "", 1.0f, "feedback echo on (above 0)"},
                      {"fbdelay", "ms", 750.0f, "feedback delay (at most 3.1 s)"},
                      {"fblevel", "dB", -6.0f, "feedback level"},
                      {"fbcutoff", "Hz", 5000.0f, "feedback low-pass cut-off"}}});

ZK_FX_EFFECT(chorus, {19, "chorus", "chorus with up to four voices", 0, ChorusBlock()});

// Size is an index, not a length: 2 selects 1024 samples. With oversampling 4 a new frame then
// starts every 1024 / 4 = 256 samples, about 5.3 ms at 48 kHz.
ZK_FX_EFFECT(pitch, {20,
                     "pitch",
                     "phase-vocoder pitch shift per channel",
                     0,
                     {kRate,
                      {"factor", "x", 1.5f, "pitch factor (2 is an octave up)"},
                      {"oversampling", "", 4.0f, "frames per frame length (1 to N)"},
                      {"size", "", 2.0f, "frame size index: 256, 512, 1024, 2048, 4096"}}});

ZK_FX_EFFECT(
    pan,
    {21, "pan", "balance with cross-feed", 0, {kRate, {"pan", "", -0.5f, "-1 left to 1 right"}}});

// The curve is chosen by a number passed as a float. Drive and output act on the band below the
// cut-off alone: +12 dB is a gain of about 4 and -6 dB about 0.5, so changing them also shifts the
// balance with the untouched band above.
ZK_FX_EFFECT(distortion,
             {22,
              "distortion",
              "five-curve distortion of the low band",
              0,
              {kRate,
               {"curve", "", 1.0f, "0 power, 1 arctangent, 2 quantise, 3 exponential, 4 rational"},
               {"drive", "dB", 12.0f, "input gain of the low band"},
               {"cutoff", "Hz", 2000.0f, "split frequency; above it passes unchanged"},
               {"amount", "", 0.5f, "curve amount, 0 to 1"},
               {"output", "dB", -6.0f, "output gain of the shaped band"}}});

// An lfo of 0.5 Hz makes one full sweep every two seconds. Depth 0 adds nothing of the chain to
// the input, which leaves the direct signal.
ZK_FX_EFFECT(phaser, {23,
                      "phaser",
                      "six-stage all-pass phaser",
                      0,
                      {kRate,
                       {"min", "Hz", 300.0f, "lowest sweep frequency"},
                       {"max", "Hz", 3000.0f, "highest sweep frequency"},
                       {"lfo", "Hz", 0.5f, "sweep rate"},
                       {"feedback", "x", 0.5f, "feedback around the chain"},
                       {"depth", "x", 1.0f, "gain of the chain output added to the input"}}});

// The gain is in decibels, so 0 leaves the level unchanged and the default of 6 roughly doubles
// the amplitude.
ZK_FX_EFFECT(
    amplify,
    {24, "amplify", "gain with a per-block ramp", 0, {kRate, {"gain", "dB", 6.0f, "gain"}}});

// Lowcut is a fraction, not a frequency: 0.05 stands for 300 Hz. Dry and wet are plain gains,
// unlike the dry level of effect 5, where 0.5 is unity.
ZK_FX_EFFECT(reverb, {25,
                      "reverb",
                      "stereo reverb with pre-delay, low cut and width",
                      0,
                      {kRate,
                       {"room", "", 0.6f, "room size, 0 to 1"},
                       {"damping", "", 0.5f, "high-frequency damping, 0 to 1"},
                       {"spread", "", 1.0f, "stereo spread, 0 to 1"},
                       {"lowcut", "", 0.0f, "low cut, 0 to 1 (times 6000 Hz)"},
                       {"dry", "x", 0.8f, "direct level"},
                       {"wet", "x", 0.4f, "reverb level"},
                       {"predelay", "ms", 20.0f, "pre-delay"},
                       {"predelayfb", "x", 0.2f, "pre-delay feedback"}}});
