/*
 * Describes the effects' parameter blocks as data and renders the same data as JSON. Small builder
 * functions place Param elements at the indices given in param_blocks.h, Layout verifies each
 * block, and BuildTable gathers the blocks into one list. The list and its JSON texts are each
 * built once, on the first call that needs them, and stay unchanged afterwards, which is why the
 * two lookup functions can return plain pointers. A block that disagrees with param_blocks.h shows
 * up as an exception from the first lookup, not at compile time.
 */
#include "audio_effects/effect_descriptions.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "audio_effects/param_blocks.h"

namespace zk::audio_effects {
namespace {

// Sample rates every effect is described for. Frequencies that must stay
// below half the rate carry at most half the highest one.
constexpr double kMinRate = 8000.0;
constexpr double kMaxRate = 192000.0;
constexpr double kDefaultRate = 48000.0;
// 192000 / 2 = 96000 Hz. This fixed maximum ignores the rate in use: at 48000 Hz the real limit is
// 24000, which only the at_most_half_rate mark conveys.
constexpr double kHighestFrequency = kMaxRate / 2.0;

// One element, built up from a plain linear setting that updates take.
struct Param : ParamDescription {
  // The base is initialised by position, so the values must follow the member order of
  // ParamDescription; neighbours of the same type would swap without a compile error.
  Param(const char *id_, const char *name_, const char *unit_, double min_, double max_,
        double default_)
      : ParamDescription{id_,      name_,   unit_, min_, max_,
                         default_, false,   false, true, ParamRole::kValue,
                         false,    nullptr, {}} {}
  // Each setter returns the element itself, so calls chain on a temporary, which is copied before
  // it dies. A log scale needs a range above zero: the elements marked so start at 0.0625, 0.1,
  // 0.25 or 10, while ranges that reach 0 stay linear.
  Param &Log() {
    log_scale = true;
    return *this;
  }
  Param &Integer() {
    integer = true;
    return *this;
  }
  Param &InitOnly() {
    taken_by_update = false;
    return *this;
  }
  Param &HalfRate() {
    at_most_half_rate = true;
    return *this;
  }
  // Takes the id, not the index, of an element in the same block whose value must stay below this
  // one. The two texts have to be renamed together.
  Param &Above(const char *other) {
    above = other;
    return *this;
  }
  Param &Role(ParamRole r) {
    role = r;
    return *this;
  }
  // Choice values are whole numbers, hence the integer mark. The lists in this table name each
  // value from min to max, so a changed range needs a changed list: voices runs from -1 to 3 and
  // has five names.
  Param &Choices(std::vector<ParamChoice> list) {
    choices = std::move(list);
    integer = true;
    return *this;
  }
};

// An element with its index in the block (param_blocks.h).
using Placed = std::pair<int32_t, Param>;

// The block of `count` elements, each at its index. Throws std::logic_error
// when an index lies outside the block, two elements share one or an index
// is left without an element: the table and param_blocks.h then disagree.
std::vector<ParamDescription> Layout(int32_t count, const std::vector<Placed> &elements) {
  // Fresh elements have a null id, which marks an index as not yet filled; a placed element
  // therefore needs an id that is not null.
  std::vector<ParamDescription> block(static_cast<size_t>(count));
  for (const auto &[index, param] : elements) {
    // The range test must come first, since the last test already indexes the block. A second
    // element for the same index finds the id of the first and throws.
    if (index < 0 || index >= count || block[static_cast<size_t>(index)].id != nullptr)
      throw std::logic_error(std::string("parameter element out of place: ") + param.id);
    // Param adds no data members to ParamDescription, so copying just the base part loses nothing.
    block[static_cast<size_t>(index)] = param;
  }
  for (const ParamDescription &p : block)
    if (p.id == nullptr) throw std::logic_error("parameter block with an element missing");
  return block;
}

// The sample-rate element; `update` tells whether a later block's rate is
// taken (effects that size delay lines or design bands in init keep theirs).
Param Rate(bool update) {
  Param p("rate", "Sample rate", "Hz", kMinRate, kMaxRate, kDefaultRate);
  // Lets a reader find the rate by role instead of by position or id.
  p.Role(ParamRole::kSampleRate);
  if (!update) p.InitOnly();
  return p;
}

Param Frequency(const char *id, const char *name, double default_hz) {
  // Defaults need the half-rate limit as well as user settings do: the delay's feedback cut-off of
  // 5000 Hz is too high at a rate of 8000, where the limit is 4000.
  return Param(id, name, "Hz", 10.0, kHighestFrequency, default_hz).Log().HalfRate();
}

// Effects 0 to 3: the type element receives the section type from the
// effect.
std::vector<ParamDescription> ShelfBlock(double frequency) {
  using namespace biquads_params;
  return Layout(
      kCount,
      {{kType,
        Param("type", "Section type (set by the effect)", "index", 0, 3, 0)
            .Role(ParamRole::kSetByEffect)
            .Choices({{0, "low-pass"}, {1, "high-pass"}, {2, "low shelf"}, {3, "high shelf"}})},
       {kRate, Rate(true)},
       {kFrequency, Frequency("frequency", "Frequency", frequency)},
       {kSlope, Param("slope", "Shelf slope", "ratio", 0.1, 1, 1)},
       {kGain, Param("gain", "Gain", "dB", -24, 24, 6)}});
}

// The log scale from 0.25 to 4 covers two octaves down to two octaves up and puts the neutral
// factor 1 at its midpoint. Of all the blocks, this one alone asks for a whole-number sample rate.
std::vector<ParamDescription> PitchRawBlock() {
  using namespace pitch_shift_params;
  return Layout(kCount, {{kRate, Rate(true).Integer()},
                         {kFactor, Param("factor", "Pitch factor", "ratio", 0.25, 4, 1.5).Log()}});
}

// The one block without a sample-rate element, so code that searches for ParamRole::kSampleRate
// must cope with finding none.
std::vector<ParamDescription> ClassicReverbBlock() {
  using namespace revmodel_params;
  return Layout(kCount, {{kRoom, Param("room", "Room size", "ratio", 0, 1, 0.5)},
                         {kWidth, Param("width", "Width", "ratio", 0, 1, 1)},
                         {kDamping, Param("damping", "Damping", "ratio", 0, 1, 0.5)},
                         {kWet, Param("wet", "Wet level", "ratio", 0, 1, 0.33)},
                         {kDry, Param("dry", "Dry level (0.5 is unity)", "ratio", 0, 1, 0.5)}});
}

// Effects 6 to 13: `frequency` and `q` are the elements at kFrequency and kQ
// (for effect 8, the edges at kUpperEdge and kLowerEdge). The gain element
// only acts on the peaking filter and the shelves.
std::vector<ParamDescription> FilterBlock(Param frequency, Param q, double gain, bool gain_used) {
  using namespace filter_params;
  // A linear factor, not decibels: 0.0625 to 16 is about -24 to +24 dB, with unity in the middle
  // of the log scale.
  Param gain_param = Param("gain", "Gain", "ratio", 0.0625, 16, gain).Log();
  // The element stays in the block even where the filter ignores it, because Layout rejects a
  // block with a gap; only its role tells a caller that setting it has no effect.
  if (!gain_used) gain_param.Role(ParamRole::kUnused);
  return Layout(
      kCount,
      {{kRate, Rate(true)},
       {kFrequency, frequency},
       {kQ, q},
       {kGain, gain_param},
       {kOrder,
        Param("order", "Stages", "index", 0, 3, 0)
            .Choices({{0, "1 stage"}, {1, "2 stages"}, {2, "3 stages"}, {3, "4 stages"}})}});
}

// The filters' Q element.
Param FilterQ(double q) { return Param("q", "Q", "ratio", 0.1, 20, q).Log(); }

// Effects 14 to 16: the sample rate, then one gain per band, lowest first.
std::vector<ParamDescription> EqBlock(const std::vector<std::array<const char *, 2>> &bands) {
  // The block size follows from the list: 6 bands and the rate make 7 elements. eq_params::Count
  // has to agree, or Layout throws.
  const int32_t count = static_cast<int32_t>(bands.size());
  std::vector<Placed> elements = {{eq_params::kRate, Rate(false)}};
  // The list itself is gone once the block is built, but the elements keep only the text pointers,
  // and those point to string literals, which live as long as the program. At -120 dB a band's
  // factor is 0.000001, in effect silence.
  for (int32_t b = 0; b < count; ++b)
    elements.push_back({eq_params::Band(b), Param(bands[b][0], bands[b][1], "dB", -120, 24, 0)});
  return Layout(eq_params::Count(count), elements);
}

std::vector<ParamDescription> ChorusBlock() {
  using namespace chorus_params;
  // The voices value is the index of the last voice rather than a count: the default 2 gives three
  // voices and -1 gives none.
  std::vector<Placed> elements = {
      {kRate, Rate(false)},
      {kVoices,
       Param("voices", "Voices", "index", -1, 3, 2)
           .Choices(
               {{-1, "none"}, {0, "1 voice"}, {1, "2 voices"}, {2, "3 voices"}, {3, "4 voices"}})},
      {kDry, Param("dry", "Dry level", "ratio", 0, 1, 1)},
      {kWet, Param("wet", "Wet level", "ratio", 0, 1, 0.5)}};
  // Both tables use the column order delay, rate, depth, level, cut-off, pan, which the loop below
  // relies on through the fixed column numbers 0 to 5. The texts are literals because Param stores
  // just the pointer; an id composed in the loop would dangle once its string was destroyed.
  static const char *const kIds[kMaxVoices][6] = {
      {"delay1", "rate1", "depth1", "level1", "cutoff1", "pan1"},
      {"delay2", "rate2", "depth2", "level2", "cutoff2", "pan2"},
      {"delay3", "rate3", "depth3", "level3", "cutoff3", "pan3"},
      {"delay4", "rate4", "depth4", "level4", "cutoff4", "pan4"}};
  static const char *const kNames[kMaxVoices][6] = {
      {"Voice 1 delay", "Voice 1 sweep rate", "Voice 1 sweep depth", "Voice 1 level",
       "Voice 1 cut-off", "Voice 1 pan"},
      {"Voice 2 delay", "Voice 2 sweep rate", "Voice 2 sweep depth", "Voice 2 level",
       "Voice 2 cut-off", "Voice 2 pan"},
      {"Voice 3 delay", "Voice 3 sweep rate", "Voice 3 sweep depth", "Voice 3 level",
       "Voice 3 cut-off", "Voice 3 pan"},
      {"Voice 4 delay", "Voice 4 sweep rate", "Voice 4 sweep depth", "Voice 4 level",
       "Voice 4 cut-off", "Voice 4 pan"}};
  const double delays[kMaxVoices] = {12, 17, 23, 29};
  const double rates[kMaxVoices] = {0.4, 0.55, 0.7, 0.9};
  const double pans[kMaxVoices] = {-0.6, 0.6, -0.2, 0.2};
  for (int32_t v = 0; v < kMaxVoices; ++v) {
    // The ring holds at least 240 ms: delay plus depth stay well inside it.
    elements.push_back(
        {Voice(v, kVoiceDelay), Param(kIds[v][0], kNames[v][0], "ms", 0, 100, delays[v])});
    elements.push_back(
        {Voice(v, kVoiceRate), Param(kIds[v][1], kNames[v][1], "Hz", 0, 10, rates[v])});
    // The largest delay and depth add up to 120 ms, half of what the ring is sure to hold. Check
    // that sum again before raising either maximum.
    elements.push_back({Voice(v, kVoiceDepth), Param(kIds[v][2], kNames[v][2], "ms", 0, 20, 2)});
    elements.push_back({Voice(v, kVoiceLevel), Param(kIds[v][3], kNames[v][3], "dB", -60, 6, -3)});
    // 0 mutes the voice; 16000 and above switch its low-pass off.
    elements.push_back(
        {Voice(v, kVoiceCutoff), Param(kIds[v][4], kNames[v][4], "Hz", 0, 16000, 8000)});
    elements.push_back(
        {Voice(v, kVoicePan), Param(kIds[v][5], kNames[v][5], "pan", -1, 1, pans[v])});
  }
  // Four shared elements plus six for each of four voices make 28, in whatever order they were
  // pushed; Layout sorts them into place by index.
  return Layout(kCount, elements);
}

std::vector<ParamDescription> StereoBlock() {
  using namespace stereo_enhance_params;
  return Layout(
      kCount,
      {{kRate, Rate(false)},
       {kWidth, Param("width", "Width (1 unchanged)", "ratio", 0, 4, 1.5)},
       // The ring holds at least 52 ms.
       {kDelay, Param("delay", "Delay", "ms", 0, 50, 0)},
       {kCross, Param("cross", "Cross-feed (0: delay the right channel)", "ratio", 0, 1, 0)}});
}

// Filled during static initialisation and copied into each switch element when the table is built,
// so the first lookup must come after this file's static objects exist.
const std::vector<ParamChoice> kOnOff = {{0, "off"}, {1, "on"}};

// Delays stop at 3000 ms to stay inside the rings that AudioEffectDelay::init sizes: at 48000 Hz
// that is 144000 frames in a ring of 262144. The highest feedback level, -1 dB, is a factor of
// about 0.891, so the loop loses level on each pass. By PanLaw, tap 1's default pan of -0.5 gives
// left 1 and right 0.5, and tap 2 mirrors it.
std::vector<ParamDescription> DelayBlock() {
  using namespace delay_params;
  return Layout(kCount,
                {{kRate, Rate(false)},
                 {kDry, Param("dry", "Dry level", "ratio", 0, 2, 1)},
                 {Tap(0, kTapOn), Param("tap1", "Tap 1", "index", 0, 1, 1).Choices(kOnOff)},
                 {Tap(0, kTapDelay), Param("delay1", "Tap 1 delay", "ms", 0, 3000, 250)},
                 {Tap(0, kTapLevel), Param("level1", "Tap 1 level", "dB", -60, 6, -6)},
                 {Tap(0, kTapPan), Param("pan1", "Tap 1 pan", "pan", -1, 1, -0.5)},
                 {Tap(1, kTapOn), Param("tap2", "Tap 2", "index", 0, 1, 1).Choices(kOnOff)},
                 {Tap(1, kTapDelay), Param("delay2", "Tap 2 delay", "ms", 0, 3000, 500)},
                 {Tap(1, kTapLevel), Param("level2", "Tap 2 level", "dB", -60, 6, -9)},
                 {Tap(1, kTapPan), Param("pan2", "Tap 2 pan", "pan", -1, 1, 0.5)},
                 {kFeedback, Param("feedback", "Feedback echo", "index", 0, 1, 1).Choices(kOnOff)},
                 // The rings hold at least 3.1 s.
                 {kFeedbackDelay, Param("fbdelay", "Feedback delay", "ms", 0, 3000, 750)},
                 // Below 0 dB the echo dies away.
                 {kFeedbackLevel, Param("fblevel", "Feedback level", "dB", -60, -1, -6)},
                 {kFeedbackCutoff, Frequency("fbcutoff", "Feedback cut-off", 5000)}});
}

// The size value n stands for 256 * 2^n samples, so the default 2 selects 1024. Oversampling is a
// plain count and needs no list of choices.
std::vector<ParamDescription> PitchBlock() {
  using namespace pitch_shift_vocoder_params;
  return Layout(
      kCount, {{kRate, Rate(true)},
               {kFactor, Param("factor", "Pitch factor", "ratio", 0.25, 4, 1.5).Log()},
               {kOversampling, Param("oversampling", "Oversampling", "count", 1, 32, 4).Integer()},
               {kSize, Param("size", "Frame size", "index", 0, 4, 2)
                           .Choices({{0, "256 samples"},
                                     {1, "512 samples"},
                                     {2, "1024 samples"},
                                     {3, "2048 samples"},
                                     {4, "4096 samples"}})}});
}

std::vector<ParamDescription> PannerBlock() {
  using namespace panner_params;
  return Layout(kCount, {{kRate, Rate(true)}, {kPan, Param("pan", "Pan", "pan", -1, 1, -0.5)}});
}

// The curve values must match AudioEffectDistortion::Curve, since process compares the truncated
// element with that enum; the default 1 is the arctangent. The default drive of 12 dB multiplies
// the low band by about 3.98 before the curve, and the output level of -6 dB scales it by about
// 0.5 after.
std::vector<ParamDescription> DistortionBlock() {
  using namespace distortion_params;
  return Layout(kCount, {{kRate, Rate(true)},
                         {kCurve, Param("curve", "Curve", "index", 0, 4, 1)
                                      .Choices({{0, "power"},
                                                {1, "arctangent"},
                                                {2, "quantise"},
                                                {3, "asymmetric exponential"},
                                                {4, "rational"}})},
                         {kDrive, Param("drive", "Drive", "dB", -24, 48, 12)},
                         {kCutoff, Frequency("cutoff", "Cut-off", 2000)},
                         {kAmount, Param("amount", "Amount", "ratio", 0, 1, 0.5)},
                         {kOutput, Param("output", "Output level", "dB", -48, 12, -6)}});
}

// Feedback stops at 0.95 in either direction: all-passes have unit gain, so a factor of 1 would
// keep the loop ringing without decay.
std::vector<ParamDescription> PhaserBlock() {
  using namespace phaser_params;
  return Layout(kCount, {{kRate, Rate(true)},
                         {kMinFrequency, Frequency("min", "Lowest frequency", 300)},
                         {kMaxFrequency, Frequency("max", "Highest frequency", 3000)},
                         {kSweepRate, Param("lfo", "Sweep rate", "Hz", 0, 20, 0.5)},
                         {kFeedback, Param("feedback", "Feedback", "ratio", -0.95, 0.95, 0.5)},
                         {kDepth, Param("depth", "Depth", "ratio", -1, 1, 1)}});
}

std::vector<ParamDescription> AmplifyBlock() {
  using namespace amplify_params;
  return Layout(kCount, {{kRate, Rate(true)}, {kGain, Param("gain", "Gain", "dB", -60, 24, 6)}});
}

// The longest pre-delay equals the length of its line, so this range has no room to grow unless
// the line does.
std::vector<ParamDescription> ReverbBlock() {
  using namespace reverb_params;
  return Layout(kCount, {{kRate, Rate(false)},
                         {kRoom, Param("room", "Room size", "ratio", 0, 1, 0.6)},
                         {kDamping, Param("damping", "Damping", "ratio", 0, 1, 0.5)},
                         {kSpread, Param("spread", "Spread", "ratio", 0, 1, 1)},
                         {kLowCut, Param("lowcut", "Low cut (times 6000 Hz)", "ratio", 0, 1, 0)},
                         {kDry, Param("dry", "Dry level", "ratio", 0, 1, 0.8)},
                         {kWet, Param("wet", "Wet level", "ratio", 0, 1, 0.4)},
                         // The pre-delay line holds half a second.
                         {kPreDelay, Param("predelay", "Pre-delay", "ms", 0, 500, 20)},
                         {kPreDelayFeedback,
                          Param("predelayfb", "Pre-delay feedback", "ratio", 0, 0.9, 0.2)}});
}

// Both lookup functions use the effect number as the position in this list, so entries must be
// pushed in number order without gaps. The last is 25, which makes 26 the next free number.
std::vector<EffectDescription> BuildTable() {
  std::vector<EffectDescription> t;
  t.push_back({0, "shelf-lowpass", "Low shelf and low-pass",
               "Low shelf followed by a low-pass at the same frequency (double precision, output "
               "clamped to [-1, 1]).",
               ShelfBlock(1000)});
  t.push_back({1, "shelf-highpass", "High shelf and high-pass",
               "High shelf followed by a high-pass at the same frequency (double precision, output "
               "clamped to [-1, 1]).",
               ShelfBlock(1000)});
  t.push_back({2, "lowshelf", "Low shelf",
               "Low shelf (double precision, output clamped to [-1, 1]).", ShelfBlock(200)});
  t.push_back({3, "highshelf", "High shelf",
               "High shelf (double precision, output clamped to [-1, 1]).", ShelfBlock(4000)});
  t.push_back({4, "pitch-raw", "Pitch shift (interleaved)",
               "Phase-vocoder pitch shift with 1024-sample frames and oversampling 32 that walks "
               "the interleaved samples as one signal.",
               PitchRawBlock()});
  t.push_back({5, "reverb-classic", "Classic reverb",
               "Eight damped combs and four all-passes per channel on the mono sum, cross-mixed "
               "by the width; line lengths tuned for 44.1 kHz.",
               ClassicReverbBlock()});
  t.push_back({6, "lowpass", "Low-pass", "Low-pass of one to four identical stages.",
               FilterBlock(Frequency("cutoff", "Cut-off", 1000), FilterQ(0.7071), 1, false)});
  t.push_back({7, "highpass", "High-pass", "High-pass of one to four identical stages.",
               FilterBlock(Frequency("cutoff", "Cut-off", 1000), FilterQ(0.7071), 1, false)});
  // Here the Q slot holds a frequency: the lower edge goes in at kQ with the id that Above names
  // on the upper edge. The default edges, 500 and 2000 Hz, have a geometric mean of 1000 Hz, the
  // default centre of effect 9.
  t.push_back({8, "bandpass-edges", "Band-pass by edges",
               "Band-pass between a lower and an upper edge frequency.",
               FilterBlock(Frequency("upper", "Upper edge", 2000).Above("lower"),
                           Frequency("lower", "Lower edge", 500), 1, false)});
  t.push_back(
      {9, "bandpass", "Band-pass", "Band-pass around a centre frequency.",
       FilterBlock(Frequency("frequency", "Centre frequency", 1000), FilterQ(1), 1, false)});
  t.push_back(
      {10, "notch", "Notch", "Notch at a centre frequency.",
       FilterBlock(Frequency("frequency", "Centre frequency", 1000), FilterQ(1), 1, false)});
  t.push_back({11, "peaking", "Peaking", "Peaking filter: a linear gain around a frequency.",
               FilterBlock(Frequency("frequency", "Centre frequency", 1000), FilterQ(1), 2, true)});
  t.push_back(
      {12, "filter-lowshelf", "Low shelf (stages)",
       "Low shelf of one to four identical stages, linear gain.",
       FilterBlock(Frequency("frequency", "Corner frequency", 200), FilterQ(0.7071), 2, true)});
  t.push_back(
      {13, "filter-highshelf", "High shelf (stages)",
       "High shelf of one to four identical stages, linear gain.",
       FilterBlock(Frequency("frequency", "Corner frequency", 4000), FilterQ(0.7071), 2, true)});
  // The band texts are labels and set no frequency; their order decides which gain each one
  // describes, so it must follow the order of the gains in the block.
  t.push_back({14, "eq6", "6-band equaliser",
               "Graphic equaliser: the sum of 6 band-passes, each with its gain (no dry path); "
               "bands designed for the first block's sample rate.",
               EqBlock({{"32Hz", "32 Hz"},
                        {"100Hz", "100 Hz"},
                        {"320Hz", "320 Hz"},
                        {"1000Hz", "1 kHz"},
                        {"3200Hz", "3.2 kHz"},
                        {"10000Hz", "10 kHz"}})});
  t.push_back({15, "eq10", "10-band equaliser",
               "Graphic equaliser: the sum of 10 band-passes, each with its gain (no dry path); "
               "bands designed for the first block's sample rate.",
               EqBlock({{"31.25Hz", "31.25 Hz"},
                        {"62.5Hz", "62.5 Hz"},
                        {"125Hz", "125 Hz"},
                        {"250Hz", "250 Hz"},
                        {"500Hz", "500 Hz"},
                        {"1000Hz", "1 kHz"},
                        {"2000Hz", "2 kHz"},
                        {"4000Hz", "4 kHz"},
                        {"8000Hz", "8 kHz"},
                        {"16000Hz", "16 kHz"}})});
  t.push_back({16, "eq21", "21-band equaliser",
               "Graphic equaliser: the sum of 21 band-passes, each with its gain (no dry path); "
               "bands designed for the first block's sample rate.",
               EqBlock({{"22Hz", "22 Hz"},     {"32Hz", "32 Hz"},     {"44Hz", "44 Hz"},
                        {"63Hz", "63 Hz"},     {"90Hz", "90 Hz"},     {"125Hz", "125 Hz"},
                        {"175Hz", "175 Hz"},   {"250Hz", "250 Hz"},   {"350Hz", "350 Hz"},
                        {"500Hz", "500 Hz"},   {"700Hz", "700 Hz"},   {"1000Hz", "1 kHz"},
                        {"1400Hz", "1.4 kHz"}, {"2000Hz", "2 kHz"},   {"2800Hz", "2.8 kHz"},
                        {"4000Hz", "4 kHz"},   {"5600Hz", "5.6 kHz"}, {"8000Hz", "8 kHz"},
                        {"11000Hz", "11 kHz"}, {"16000Hz", "16 kHz"}, {"22000Hz", "22 kHz"}})});
  t.push_back({17, "stereo", "Stereo enhance",
               "Widens or narrows the image around the mid signal; a delayed component adds "
               "pseudo-stereo.",
               StereoBlock()});
  t.push_back({18, "delay", "Delay", "Two panned echo taps plus a low-passed feedback echo.",
               DelayBlock()});
  t.push_back({19, "chorus", "Chorus",
               "The dry signal plus up to four voices, each a swept, low-passed, panned delayed "
               "copy.",
               ChorusBlock()});
  t.push_back({20, "pitch", "Pitch shift",
               "Phase-vocoder pitch shift per channel with a selectable frame size.",
               PitchBlock()});
  t.push_back({21, "pan", "Panner", "Balance: the attenuated side is fed into the kept side.",
               PannerBlock()});
  t.push_back({22, "distortion", "Distortion",
               "Splits each channel at a cut-off and shapes the low band with one of five curves; "
               "the high band passes unchanged.",
               DistortionBlock()});
  t.push_back({23, "phaser", "Phaser",
               "Six first-order all-passes per channel swept by a sine, with feedback; the chain "
               "output is added to the input.",
               PhaserBlock()});
  t.push_back({24, "amplify", "Amplify", "Gain that ramps across each block to a new setting.",
               AmplifyBlock()});
  t.push_back({25, "reverb", "Reverb",
               "Stereo reverb with pre-delay, low cut and width, its lines scaled to the sample "
               "rate.",
               ReverbBlock()});
  return t;
}

const std::vector<EffectDescription> &Table() {
  // Initialisation of a local static runs once even when threads race to the first call. If
  // BuildTable throws, the static stays uninitialised and the next call tries again.
  static const std::vector<EffectDescription> table = BuildTable();
  return table;
}

// The shortest decimal text that reads back as `value`; whole numbers
// without an exponent.
std::string Number(double value) {
  char text[32];
  // Without this branch the loop below would write 96000 as 9.6e+04, since two digits already read
  // back exactly. The bound of 1e15 keeps the text well within the 32-byte buffer.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  // Tries more digits until the text parses back to the same double: 0.7071 fails as 0.7, 0.71 and
  // 0.707 and succeeds with four digits. 17 significant digits identify any finite double, so the
  // last pass is exact even without the break.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// Escapes just the double quote and the backslash. Table texts must therefore be free of newlines
// and other control characters, which JSON does not allow unescaped in a string, and must not be
// null.
std::string Quoted(const char *text) {
  std::string out = "\"";
  for (const char *c = text; *c != '\0'; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    out += *c;
  }
  return out + "\"";
}

// These strings are part of the JSON that readers see. A role added to the enum without a case
// here would be reported as an ordinary value.
const char *RoleName(ParamRole role) {
  switch (role) {
    case ParamRole::kSampleRate:
      return "sample_rate";
    case ParamRole::kSetByEffect:
      return "set_by_effect";
    case ParamRole::kUnused:
      return "unused";
    default:
      return "value";
  }
}

// Writes one parameter per line. The index written is the element's position in the parameter
// block, which holds because Layout has already put the elements in index order.
std::string ToJson(const EffectDescription &effect) {
  std::string json = "{\"number\": " + std::to_string(effect.number) +
                     ", \"id\": " + Quoted(effect.id) + ", \"name\": " + Quoted(effect.name) +
                     ", \"summary\": " + Quoted(effect.summary) + ", \"params\": [";
  for (size_t i = 0; i < effect.params.size(); ++i) {
    const ParamDescription &p = effect.params[i];
    json += i == 0 ? "\n  " : ",\n  ";
    json += "{\"index\": " + std::to_string(i) + ", \"id\": " + Quoted(p.id) +
            ", \"name\": " + Quoted(p.name) + ", \"unit\": " + Quoted(p.unit) +
            ", \"min\": " + Number(p.min) + ", \"max\": " + Number(p.max) +
            ", \"default\": " + Number(p.default_value) +
            ", \"scale\": " + (p.log_scale ? "\"log\"" : "\"linear\"") +
            ", \"integer\": " + (p.integer ? "true" : "false") +
            ", \"update\": " + (p.taken_by_update ? "true" : "false") +
            ", \"role\": " + Quoted(RoleName(p.role)) +
            ", \"at_most_half_rate\": " + (p.at_most_half_rate ? "true" : "false");
    // The keys above and choices appear only where they apply, unlike the others, so a reader must
    // take their absence as no such restriction.
    if (p.above != nullptr) json += ", \"above\": " + Quoted(p.above);
    if (!p.choices.empty()) {
      json += ", \"choices\": [";
      for (size_t c = 0; c < p.choices.size(); ++c) {
        if (c > 0) json += ", ";
        json += "{\"value\": " + std::to_string(p.choices[c].value) +
                ", \"name\": " + Quoted(p.choices[c].name) + "}";
      }
      json += "]";
    }
    json += "}";
  }
  return json + "\n]}\n";
}

}  // namespace

// Returns null for a number outside the table. The pointer refers to the shared static table, so
// the caller must not free it, and it stays valid until static objects are destroyed at exit.
const EffectDescription *DescribeEffect(int32_t number) {
  const std::vector<EffectDescription> &table = Table();
  if (number < 0 || number >= static_cast<int32_t>(table.size())) return nullptr;
  return &table[static_cast<size_t>(number)];
}

const char *EffectDescriptionJson(int32_t number) {
  // The first call renders the texts of all effects, whichever number was asked for. The pointers
  // are taken from the finished vector, which is const from then on, so no later call can move or
  // change a text already handed out.
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (const EffectDescription &effect : Table()) all.push_back(ToJson(effect));
    return all;
  }();
  // The negative test has to precede the cast: -1 as a size_t would be a huge index.
  if (number < 0 || number >= static_cast<int32_t>(texts.size())) return nullptr;
  return texts[static_cast<size_t>(number)].c_str();
}

}  // namespace zk::audio_effects
