// The row kernels: the optimised rows give the plain loop's bytes and floats
// bit for bit, and the plain loop interpolates what it should.
#include "lut/table_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lut/colour_table.h"
#include "support/cube_files.h"
#include "support/picture_compare.h"

namespace {

using zk::lut::ColourTable;
using zk::lut::TableContents;

// A table of `kind` with random values from -0.25 to 1.25 and domains that
// are not 0..1 (so the clamping at both ends is used by the test pictures).
TableContents RandomContents(zk::lut::TableKind kind, int32_t size_1d, int32_t size_3d,
                             uint32_t seed) {
  TableContents contents;
  contents.kind = kind;
  contents.size_1d = kind == zk::lut::kTable3D ? 0 : size_1d;
  contents.size_3d = kind == zk::lut::kTable1D ? 0 : size_3d;
  const float low[3] = {0.05f, -0.1f, 0.0f}, high[3] = {0.9f, 1.0f, 1.2f};
  for (int c = 0; c < 3; ++c) {
    contents.domain_1d.low[c] = low[c];
    contents.domain_1d.high[c] = high[c];
    contents.domain_3d.low[c] = low[2 - c];
    contents.domain_3d.high[c] = high[2 - c];
  }
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> value(-0.25f, 1.25f);
  const int64_t n = contents.size_3d;
  const int64_t entries = contents.size_1d + n * n * n;
  for (int64_t i = 0; i < 3 * entries; ++i) contents.values.push_back(value(engine));
  return contents;
}

// Float inputs: ordinary values across and beyond the domains, the domain
// ends, and the values that must not break anything.
std::vector<float> FloatPicture(int width, int height, int channels, uint32_t seed) {
  std::vector<float> pixels(static_cast<size_t>(width) * height * channels);
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> value(-0.5f, 1.5f);
  const float special[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           3e38f,
                           -3e38f,
                           0.0f,
                           1.0f,
                           0.05f,
                           0.9f,
                           -0.1f,
                           1.2f,
                           std::numeric_limits<float>::denorm_min()};
  for (size_t i = 0; i < pixels.size(); ++i) {
    const size_t pick = engine() % 8;
    pixels[i] =
        pick == 0 ? special[engine() % (sizeof special / sizeof special[0])] : value(engine);
  }
  return pixels;
}

// `table` applied to each of the `height` rows of `plain` by the plain loop
// and of `fast` by the optimised rows.
template <typename Sample>
void ApplyBothWays(const ColourTable &table, std::vector<Sample> &plain, std::vector<Sample> &fast,
                   int width, int height, int channels, int interpolation) {
  const auto interp = static_cast<zk::lut::Interpolation>(interpolation);
  for (int y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(y) * width * channels;
    zk::lut::ApplyRowPlain(table, plain.data() + row, width, channels, interp);
    zk::lut::ApplyRow(table, fast.data() + row, width, channels, interp);
  }
}

struct KernelCase {
  zk::lut::TableKind kind;
  int32_t size_1d, size_3d;
};

std::string Name(const KernelCase &k, int channels, int interpolation) {
  return "kind " + std::to_string(k.kind) + " sizes " + std::to_string(k.size_1d) + "/" +
         std::to_string(k.size_3d) + " channels " + std::to_string(channels) + " interpolation " +
         std::to_string(interpolation);
}

const KernelCase kKernelCases[] = {
    {zk::lut::kTable3D, 0, 2},         {zk::lut::kTable3D, 0, 5},
    {zk::lut::kTable3D, 0, 17},        {zk::lut::kTable1D, 2, 0},
    {zk::lut::kTable1D, 1000, 0},      {zk::lut::kTableShaper3D, 7, 9},
    {zk::lut::kTableShaper3D, 4096, 3}};

TEST(TableRows, OptimisedBytesEqualThePlainLoop) {
  // Both 8-bit kernels: two pixels a register where the processor allows it,
  // one pixel a register otherwise.
  for (bool wide : {true, false}) {
    const bool used = zk::lut::AllowWideVectors(wide);
    if (wide && !used) continue;  // no such kernel on this processor
    uint32_t seed = 10;
    for (const KernelCase &k : kKernelCases) {
      const ColourTable table(RandomContents(k.kind, k.size_1d, k.size_3d, ++seed));
      for (int channels : {3, 4})
        for (int interpolation : {0, 1})
          for (int width : {333, 1, 2}) {  // odd, one pixel, one pair
            const int height = 7;
            std::vector<uint8_t> plain = zk::test::TestPicture(width, height, channels, seed);
            std::vector<uint8_t> fast = plain;
            ApplyBothWays(table, plain, fast, width, height, channels, interpolation);
            EXPECT_EQ(fast, plain) << Name(k, channels, interpolation) << " width " << width
                                   << (used ? " wide" : " narrow");
          }
    }
  }
  zk::lut::AllowWideVectors(true);
}

// Tables of a few simple values (halves) put many results within one float
// step of a rounding tie, where any difference in the order of operations
// shows in the bytes. Every byte value on red, a grid on green and blue.
TEST(TableRows, OptimisedBytesEqualThePlainLoopNearRoundingTies) {
  const float halves[] = {-0.5f, 0.0f, 0.5f, 1.0f};
  std::vector<uint8_t> grid;
  for (int b = 0; b < 256; b += 9)
    for (int g = 0; g < 256; g += 7)
      for (int r = 0; r < 256; ++r)
        grid.insert(grid.end(), {uint8_t(r), uint8_t(g), uint8_t(b), 77});
  const int width = 256, height = static_cast<int>(grid.size() / 4 / width);
  for (bool wide : {true, false}) {
    const bool used = zk::lut::AllowWideVectors(wide);
    if (wide && !used) continue;
    for (int size : {2, 3}) {
      TableContents contents;
      contents.kind = zk::lut::kTable3D;
      contents.size_3d = size;
      std::mt19937 engine(static_cast<uint32_t>(size));
      for (int i = 0; i < 3 * size * size * size; ++i)
        contents.values.push_back(halves[engine() % 4]);
      const ColourTable table(contents);
      for (int channels : {3, 4}) {
        std::vector<uint8_t> picture;
        for (size_t p = 0; p < grid.size(); p += 4)
          picture.insert(picture.end(), grid.begin() + p, grid.begin() + p + channels);
        for (int interpolation : {0, 1}) {
          std::vector<uint8_t> plain = picture, fast = picture;
          ApplyBothWays(table, plain, fast, width, height, channels, interpolation);
          EXPECT_EQ(zk::test::CountDifferences(fast.data(), plain.data(), fast.size()), 0u)
              << "size " << size << " channels " << channels << " interpolation " << interpolation
              << (used ? " wide" : " narrow");
        }
      }
    }
  }
  zk::lut::AllowWideVectors(true);
}

TEST(TableRows, OptimisedFloatsEqualThePlainLoopBitForBit) {
  uint32_t seed = 50;
  for (const KernelCase &k : kKernelCases) {
    const ColourTable table(RandomContents(k.kind, k.size_1d, k.size_3d, ++seed));
    for (int channels : {3, 4})
      for (int interpolation : {0, 1}) {
        const int width = 257, height = 5;
        std::vector<float> plain = FloatPicture(width, height, channels, seed);
        std::vector<float> fast = plain;
        ApplyBothWays(table, plain, fast, width, height, channels, interpolation);
        ASSERT_EQ(fast.size(), plain.size());
        EXPECT_EQ(std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(float)), 0)
            << Name(k, channels, interpolation);
        // Every colour is a table value's interpolation, whatever the input;
        // alpha (which may hold anything) is left as it was.
        const std::vector<float> before = FloatPicture(width, height, channels, seed);
        for (size_t i = 0; i < fast.size(); ++i) {
          if (channels == 4 && i % 4 == 3) {
            ASSERT_EQ(std::memcmp(&fast[i], &before[i], sizeof(float)), 0);
          } else {
            ASSERT_TRUE(std::isfinite(fast[i])) << Name(k, channels, interpolation);
          }
        }
      }
  }
}

// An affine table (each output channel a fixed combination of the inputs) is
// reproduced exactly, up to float rounding, by both interpolations: a wrong
// corner, weight or axis order breaks that.
TEST(TableRows, BothInterpolationsReproduceAnAffineTable) {
  auto affine = [](double r, double g, double b, int c) {
    const double m[3][4] = {{0.7, 0.2, -0.1, 0.05}, {-0.3, 0.9, 0.25, 0.0}, {0.1, -0.4, 1.1, 0.2}};
    return m[c][0] * r + m[c][1] * g + m[c][2] * b + m[c][3];
  };
  TableContents contents;
  contents.kind = zk::lut::kTable3D;
  contents.size_3d = 5;
  const float low[3] = {0.0f, -0.5f, 0.25f}, high[3] = {1.0f, 2.0f, 0.75f};
  for (int c = 0; c < 3; ++c) {
    contents.domain_3d.low[c] = low[c];
    contents.domain_3d.high[c] = high[c];
  }
  const int n = contents.size_3d;
  auto at = [&](int i, int c) { return low[c] + i / (n - 1.0) * (high[c] - low[c]); };
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < 3; ++c)
          contents.values.push_back(static_cast<float>(affine(at(r, 0), at(g, 1), at(b, 2), c)));
  const ColourTable table(contents);

  std::mt19937 engine(3);
  std::vector<float> inputs;
  for (int p = 0; p < 500; ++p)
    for (int c = 0; c < 3; ++c)
      inputs.push_back(std::uniform_real_distribution<float>(low[c], high[c])(engine));
  const float kRounding = 2e-6f;  // a few float steps of values near 1
  for (int interpolation : {0, 1}) {
    std::vector<float> pixels = inputs;
    zk::lut::ApplyRowPlain(table, pixels.data(), 500, 3,
                           static_cast<zk::lut::Interpolation>(interpolation));
    for (int p = 0; p < 500; ++p)
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(pixels[3 * p + c],
                    affine(inputs[3 * p], inputs[3 * p + 1], inputs[3 * p + 2], c), kRounding)
            << "pixel " << p << " channel " << c << " interpolation " << interpolation;
  }
}

// Tetrahedral and trilinear interpolation agree on the cell's corners and
// edges and differ inside it, where a non-affine table makes them differ.
TEST(TableRows, TetrahedralDiffersFromTrilinearOnlyInsideCells) {
  TableContents contents;
  contents.kind = zk::lut::kTable3D;
  contents.size_3d = 2;
  for (int e = 0; e < 8; ++e) {  // the product r * g * b on every channel
    const float v = (e & 1) && (e & 2) && (e & 4) ? 1.0f : 0.0f;
    contents.values.insert(contents.values.end(), {v, v, v});
  }
  const ColourTable table(contents);
  float edge[3] = {1.0f, 1.0f, 0.5f}, inside[3] = {0.5f, 0.5f, 0.5f};
  float edge_t[3] = {1.0f, 1.0f, 0.5f}, inside_t[3] = {0.5f, 0.5f, 0.5f};
  zk::lut::ApplyRowPlain(table, edge, 1, 3, zk::lut::kTrilinear);
  zk::lut::ApplyRowPlain(table, edge_t, 1, 3, zk::lut::kTetrahedral);
  zk::lut::ApplyRowPlain(table, inside, 1, 3, zk::lut::kTrilinear);
  zk::lut::ApplyRowPlain(table, inside_t, 1, 3, zk::lut::kTetrahedral);
  EXPECT_FLOAT_EQ(edge[0], 0.5f);
  EXPECT_FLOAT_EQ(edge_t[0], 0.5f);
  EXPECT_FLOAT_EQ(inside[0], 0.125f);  // the product
  EXPECT_FLOAT_EQ(inside_t[0], 0.5f);  // the smallest fraction
}

TEST(TableRows, OneDimensionalTablesInterpolateLinearlyPerChannel) {
  TableContents contents;
  contents.kind = zk::lut::kTable1D;
  contents.size_1d = 3;
  // Channel c of entry i: (i + 1) * (c + 1) / 10.
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) contents.values.push_back((i + 1) * (c + 1) / 10.0f);
  const ColourTable table(contents);
  float pixel[3] = {0.25f, 0.75f, 2.0f};  // the last one clamped to the top
  for (int interpolation : {0, 1}) {
    float p[3] = {pixel[0], pixel[1], pixel[2]};
    zk::lut::ApplyRowPlain(table, p, 1, 3, static_cast<zk::lut::Interpolation>(interpolation));
    EXPECT_FLOAT_EQ(p[0], 0.15f);  // half way from 0.1 to 0.2
    EXPECT_FLOAT_EQ(p[1], 0.5f);   // half way from 0.4 to 0.6
    EXPECT_FLOAT_EQ(p[2], 0.9f);
  }
}

}  // namespace
