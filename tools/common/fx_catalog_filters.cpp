// Catalogue entries of the shelves, filters and graphic equalisers (effects
// 0 to 3 and 6 to 16).
#include <string>
#include <vector>

#include "common/fx_catalog.h"

namespace {

using zktool::FxEffect;
using zktool::FxParam;

// Effects 0 to 3: element 0 is overwritten by the effect itself.
std::vector<FxParam> ShelfBlock(float frequency, float gain_db) {
  // The order of these entries is the layout of the block, since SetFxParam writes by position.
  // The rate is element 1, so the shelf entries below pass 1 as their rate element.
  return {{"type", "", 0.0f, "section type, written by the effect"},
          {"rate", "Hz", 48000.0f, "sample rate (taken from the input file)"},
          {"frequency", "Hz", frequency, "corner frequency"},
          {"slope", "", 1.0f, "shelf slope S (1 is the steepest monotone shelf)"},
          {"gain", "dB", gain_db, "shelf gain"}};
}

// Effects 6 to 13.
std::vector<FxParam> FilterBlock(float frequency, float q, float gain) {
  // Here the rate comes first, so the entries using this block pass 0 as their rate element. The
  // gain is a linear factor, unlike the decibels of ShelfBlock: 2.0 is about 6 dB.
  return {{"rate", "Hz", 48000.0f, "sample rate (taken from the input file)"},
          {"frequency", "Hz", frequency, "corner or centre frequency"},
          {"q", "", q, "quality factor"},
          {"gain", "x", gain, "linear gain (peaking and shelves)"},
          {"order", "", 0.0f, "0 to 3: one to four stages"}};
}

// Effects 14 to 16: the sample rate, then one gain per band.
std::vector<FxParam> EqBlock(const std::vector<const char *> &bands) {
  // Six bands make a block of 7 elements, 21 bands one of 22.
  std::vector<FxParam> block = {
      {"rate", "Hz", 48000.0f, "sample rate (taken from the input file)"}};
  // FxParam keeps only the pointer to the band's name, so the names must last as long as the
  // catalogue; string literals do.
  for (const char *band : bands) block.push_back({band, "dB", 0.0f, "band gain"});
  return block;
}

}  // namespace

// The number selects the effect in the library, while the 1 after the summary is the rate's
// position in ShelfBlock.
ZK_FX_EFFECT(shelf_lowpass,
             {0, "shelf-lowpass", "low shelf followed by a low-pass at the same frequency", 1,
              ShelfBlock(1000.0f, 6.0f)});
ZK_FX_EFFECT(shelf_highpass,
             {1, "shelf-highpass", "high shelf followed by a high-pass at the same frequency", 1,
              ShelfBlock(1000.0f, 6.0f)});
// This name and "filter-lowshelf" below are separate effects, 2 and 12, with different blocks: a
// gain of 6 means decibels here but a factor of six there.
ZK_FX_EFFECT(lowshelf, {2, "lowshelf", "low shelf", 1, ShelfBlock(200.0f, 6.0f)});
ZK_FX_EFFECT(highshelf, {3, "highshelf", "high shelf", 1, ShelfBlock(4000.0f, 6.0f)});
// A quality factor of 0.7071, about 1/sqrt(2), is the one at which a second-order low-pass has no
// peak at its corner.
ZK_FX_EFFECT(lowpass,
             {6, "lowpass", "low-pass, 1 to 4 stages", 0, FilterBlock(1000.0f, 0.7071f, 1.0f)});
ZK_FX_EFFECT(highpass,
             {7, "highpass", "high-pass, 1 to 4 stages", 0, FilterBlock(1000.0f, 0.7071f, 1.0f)});
// Written out because elements 1 and 2 are two edges, not a frequency and a quality factor. The
// upper edge comes first, and the gain entry must stay to keep the order at element 4.
ZK_FX_EFFECT(bandpass_edges, {8,
                              "bandpass-edges",
                              "band-pass between two edge frequencies",
                              0,
                              {{"rate", "Hz", 48000.0f, "sample rate (taken from the input file)"},
                               {"upper", "Hz", 2000.0f, "upper band edge"},
                               {"lower", "Hz", 500.0f, "lower band edge"},
                               {"gain", "x", 1.0f, "unused"},
                               {"order", "", 0.0f, "0 to 3: one to four stages"}}});
ZK_FX_EFFECT(bandpass, {9, "bandpass", "band-pass around a centre frequency", 0,
                        FilterBlock(1000.0f, 1.0f, 1.0f)});
ZK_FX_EFFECT(notch, {10, "notch", "notch", 0, FilterBlock(1000.0f, 1.0f, 1.0f)});
// The default factor of 2 is a boost of about 6 dB; a factor of 1 would be 0 dB.
ZK_FX_EFFECT(peaking, {11, "peaking", "peaking filter", 0, FilterBlock(1000.0f, 1.0f, 2.0f)});
ZK_FX_EFFECT(filter_lowshelf, {12, "filter-lowshelf", "low shelf, 1 to 4 stages", 0,
                               FilterBlock(200.0f, 0.7071f, 2.0f)});
ZK_FX_EFFECT(filter_highshelf, {13, "filter-highshelf", "high shelf, 1 to 4 stages", 0,
                                FilterBlock(4000.0f, 0.7071f, 2.0f)});
// The band names double as parameter names: --param 1000Hz=3 sets element 4, after the rate and
// three lower bands.
ZK_FX_EFFECT(eq6, {14, "eq6", "6-band graphic equaliser", 0,
                   EqBlock({"32Hz", "100Hz", "320Hz", "1000Hz", "3200Hz", "10000Hz"})});
// Each band is an octave above the one before, and 1000Hz is element 6 here, so a block made for
// one equaliser does not fit another.
ZK_FX_EFFECT(eq10, {15, "eq10", "10-band graphic equaliser", 0,
                    EqBlock({"31.25Hz", "62.5Hz", "125Hz", "250Hz", "500Hz", "1000Hz", "2000Hz",
                             "4000Hz", "8000Hz", "16000Hz"})});
// The bands lie about half an octave apart. Their order fixes the elements, from 22Hz at 1 through
// 1000Hz at 12 to 22000Hz at 21.
ZK_FX_EFFECT(eq21,
             {16, "eq21", "21-band graphic equaliser", 0,
              EqBlock({"22Hz",   "32Hz",   "44Hz",   "63Hz",   "90Hz",    "125Hz",   "175Hz",
                       "250Hz",  "350Hz",  "500Hz",  "700Hz",  "1000Hz",  "1400Hz",  "2000Hz",
                       "2800Hz", "4000Hz", "5600Hz", "8000Hz", "11000Hz", "16000Hz", "22000Hz"})});
