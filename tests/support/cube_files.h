// .cube colour tables written at test time from a formula, and pictures to
// put through them: shared by the colour-table tests, benchmarks and fuzz
// seeds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zk::test {

struct Colour {
  double r, g, b;
};

// A mapping from an input colour (each channel within the table's domain) to
// the table's value there.
using ColourMap = std::function<Colour(const Colour &)>;

// The identity, a warm grade that leaves 0..1 a little on both sides, and a
// mapping of everything to one colour.
Colour Identity(const Colour &in);
Colour WarmGrade(const Colour &in);
ColourMap OneColour(Colour colour);

// Table lines of a 3-D table of `size` entries per axis (red varying
// fastest) sampling `map` at low + i / (size - 1) x (high - low) on every
// axis, with `digits` decimal places.
std::string Table3DLines(int size, const ColourMap &map, double low = 0, double high = 1,
                         int digits = 6);
// Table lines of a 1-D table of `size` entries: entry i holds `map` of the
// grey low + i / (size - 1) x (high - low), channel by channel.
std::string Table1DLines(int size, const ColourMap &map, double low = 0, double high = 1,
                         int digits = 6);

// A whole 3-D .cube file: "LUT_3D_SIZE size", then `header` (keyword lines,
// each ending in a line feed), then the table.
std::string Cube3DText(int size, const ColourMap &map, const std::string &header = "");

// Writes `text` to `path`; false when it cannot be written whole.
bool WriteCubeFile(const std::string &path, const std::string &text);

// width x height pixels of `channels` bytes, rows packed: every byte value in
// every channel (a ramp in the first rows), then pseudo-random colours from
// `seed`; a fourth channel holds a pattern of its own (to see that it stays).
std::vector<uint8_t> TestPicture(int width, int height, int channels, uint32_t seed = 1);

}  // namespace zk::test
