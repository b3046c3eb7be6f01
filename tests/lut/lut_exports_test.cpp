// zk_apply_cube and zk_apply_cube_float on tables loaded from files: what
// they do to pictures, compared with FFmpeg's lut3d / lut1d filters, and how
// they refuse bad arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/worker_pool.h"
#include "support/alloc_counter.h"
#include "support/cube_files.h"
#include "support/failure_table.h"
#include "support/ffmpeg_cli.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/output_capture.h"
#include "support/worker_scope.h"
#include "zk.hpp"

namespace {

using Table = zk::LoadedCube;

// Load writes to this path, and the FFmpeg comparison hands the same path to the filter. Both have
// to go through here so that they read one and the same file.
std::string CubePath(const std::string &name) {
  return zk::test::FixturePath("apply-" + name + ".cube");
}

// Writes the table and loads it. A failed load is reported here but still returned as null, so a
// test that goes on to use the table asserts on it first.
Table Load(const std::string &name, const std::string &contents) {
  std::string path = CubePath(name);
  EXPECT_TRUE(zk::test::WriteCubeFile(path, contents));
  Table table(zk_load_cube(path.c_str()));
  EXPECT_NE(table, nullptr) << name;
  return table;
}

// Applies the table to a tightly packed picture. The exported call works in place, so `pixels` is
// taken by value and the caller's picture stays available for comparison. The pixel format is
// channels - 3: 0 for RGB and 1 for RGBA. A picture 64 wide with 4 channels has a stride of 256.
std::vector<uint8_t> Applied(void *table, std::vector<uint8_t> pixels, int width, int height,
                             int channels, int interpolation) {
  EXPECT_EQ(zk_apply_cube(table, pixels.data(), width, height, width * channels, channels - 3,
                          interpolation),
            1);
  return pixels;
}

// The float counterpart of Applied. Its stride is in bytes as well, not in floats: 64 pixels of 4
// channels take 64 * 4 * 4 = 1024.
std::vector<float> AppliedFloat(void *table, std::vector<float> pixels, int width, int height,
                                int channels, int interpolation) {
  EXPECT_EQ(zk_apply_cube_float(table, pixels.data(), width, height,
                                width * channels * static_cast<int>(sizeof(float)), channels - 3,
                                interpolation),
            1);
  return pixels;
}

std::vector<float> AsFloats(const std::vector<uint8_t> &bytes) {
  std::vector<float> floats(bytes.size());
  // Tests that check an untouched alpha compute the same float division again and compare for
  // equality, so the type and the divisor have to stay the same in both places.
  for (size_t i = 0; i < bytes.size(); ++i) floats[i] = static_cast<float>(bytes[i]) / 255.0f;
  return floats;
}

// The largest difference between two byte pictures of the same size.
int LargestDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  // Compares as far as the shorter picture goes, so a missing tail would go unnoticed. The caller
  // has to check that the sizes agree first.
  int largest = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

// Indexed by the interpolation argument of the exported calls. The words also go into the filter
// string, so they have to remain names that FFmpeg's lut3d accepts.
const char *const kInterpolations[2] = {"trilinear", "tetrahedral"};

TEST(LutExports, IdentityTablesLeavePicturesUnchanged) {
  const std::vector<uint8_t> rgb = zk::test::TestPicture(64, 32, 3);
  const std::vector<uint8_t> rgba = zk::test::TestPicture(64, 32, 4);
  // Most byte values fall between grid points: with size 17, the value 100 lies at 100 * 16 / 255
  // = 6.27. An unchanged picture therefore means that interpolating and rounding lead back to the
  // same byte.
  for (int size : {2, 17, 33, 65}) {
    Table table =
        Load("identity" + std::to_string(size), zk::test::Cube3DText(size, zk::test::Identity));
    ASSERT_NE(table, nullptr);
    for (int interpolation : {0, 1}) {
      EXPECT_EQ(Applied(table.get(), rgb, 64, 32, 3, interpolation), rgb)
          << size << " " << kInterpolations[interpolation];
      // The whole buffer is compared, so this covers the alpha bytes too.
      EXPECT_EQ(Applied(table.get(), rgba, 64, 32, 4, interpolation), rgba)
          << size << " " << kInterpolations[interpolation];
    }
  }
  Table one_d =
      Load("identity1d", "LUT_1D_SIZE 1024\n" + zk::test::Table1DLines(1024, zk::test::Identity));
  EXPECT_EQ(Applied(one_d.get(), rgb, 64, 32, 3, 0), rgb);
}

// The ffmpeg CLI's lut3d / lut1d filter applied to `picture` (packed RGB24).
std::vector<uint8_t> FfmpegApplied(const std::vector<uint8_t> &picture, int width, int height,
                                   const std::string &filter) {
  // The same file is written again for every call; it is needed only until the command below has
  // ended.
  std::string in = zk::test::FixturePath("apply-ffmpeg-in.rgb");
  EXPECT_TRUE(zk::test::WriteFile(in, picture));
  std::string out;
  // Raw video has no header, so the format and the size have to be given. The picture comes back
  // on standard output, which leaves only errors to be logged. The double quotes are for the
  // shell, while the single quotes inside the filter protect the path from FFmpeg's own parsing.
  const std::string command = std::string(zk::test::FfmpegCli()) +
                              " -hide_banner -loglevel error -nostdin -f rawvideo -pix_fmt rgb24"
                              " -s " +
                              std::to_string(width) + "x" + std::to_string(height) + " -i '" + in +
                              "' -vf \"" + filter + "\" -f rawvideo -pix_fmt rgb24 -";
  EXPECT_EQ(zk::test::RunCommand(command, &out), 0) << command;
  return std::vector<uint8_t>(out.begin(), out.end());
}

// A table to be applied by both sides. `filter` has to suit the kind of table in `contents`.
struct PeerCase {
  const char *name;
  std::string contents;
  const char *filter;  // lut3d or lut1d
};

TEST(LutExports, WithinOneCodeValueOfFfmpegsFilters) {
  const int width = 128, height = 64;
  const std::vector<uint8_t> picture = zk::test::TestPicture(width, height, 3, 7);
  const PeerCase cases[] = {
      {"warm17", zk::test::Cube3DText(17, zk::test::WarmGrade), "lut3d"},
      {"warm33", zk::test::Cube3DText(33, zk::test::WarmGrade), "lut3d"},
      {"warm2", zk::test::Cube3DText(2, zk::test::WarmGrade), "lut3d"},
      {"warm1d", "LUT_1D_SIZE 200\n" + zk::test::Table1DLines(200, zk::test::WarmGrade), "lut1d"},
  };
  for (const PeerCase &c : cases) {
    Table table = Load(c.name, c.contents);
    ASSERT_NE(table, nullptr);
    for (int interpolation : {0, 1}) {
      // The comparison builds a std::string because comparing two char pointers would compare
      // addresses. For a 1D table, both rounds ask FFmpeg for "linear", so both interpolation
      // arguments are held against the same reference.
      const std::string filter =
          std::string(c.filter) + "=file='" + CubePath(c.name) + "':interp=" +
          (c.filter == std::string("lut1d") ? "linear" : kInterpolations[interpolation]);
      const std::vector<uint8_t> peer = FfmpegApplied(picture, width, height, filter);
      // Catches a command that failed or wrote too little before the pictures are compared byte by
      // byte.
      ASSERT_EQ(peer.size(), picture.size()) << filter;
      const std::vector<uint8_t> ours =
          Applied(table.get(), picture, width, height, 3, interpolation);
      // Leaves room for a different rounding of the same result, but for nothing larger.
      EXPECT_LE(LargestDifference(ours, peer), 1)
          << c.name << " " << kInterpolations[interpolation];
      EXPECT_NE(ours, picture) << c.name;  // the table changes the picture
    }
  }
}

// A table whose entries hold their own input colour, over a domain that is
// not 0..1 on any channel: each input comes out clamped to the domain. (The
// domain is where FFmpeg 5.1's lut3d parts from the format: it does not map
// DOMAIN_MIN / DOMAIN_MAX this way, so it is no reference here.)
TEST(LutExports, DomainLinesMapTheDomainOntoTheTable) {
  // The same numbers as in the DOMAIN lines of the text below. They have to be changed together,
  // since the entries and the expected values are both worked out from these arrays.
  const double low[3] = {0.1, 0.0, -0.2}, high[3] = {0.8, 0.6, 1.4};
  std::string text = "LUT_3D_SIZE 5\nDOMAIN_MIN 0.1 0 -0.2\nDOMAIN_MAX 0.8 0.6 1.4\n";
  for (int b = 0; b < 5; ++b)
    for (int g = 0; g < 5; ++g)
      for (int r = 0; r < 5; ++r) {
        // Each entry holds the input colour of its own grid point. For r = 2, red is 0.1 + 2/4 *
        // 0.7 = 0.45. An input of 0.45 lies halfway through the red domain, lands on grid point 2
        // and comes out as 0.45 again. Using the wrong channel's domain would shift the result.
        char line[96];
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", low[0] + r / 4.0 * (high[0] - low[0]),
                      low[1] + g / 4.0 * (high[1] - low[1]), low[2] + b / 4.0 * (high[2] - low[2]));
        text += line;
      }
  Table table = Load("domain_identity", text);
  ASSERT_NE(table, nullptr);
  const std::vector<uint8_t> picture = zk::test::TestPicture(64, 16, 3, 29);
  std::vector<float> floats = AsFloats(picture);
  // Stretches 0..1 to -0.5..1.5, which reaches beyond both ends of all three domains. The bytes
  // cannot do that for blue, whose domain already contains the whole of 0..1.
  for (float &v : floats) v = v * 2.0f - 0.5f;
  for (int interpolation : {0, 1}) {
    const std::vector<uint8_t> bytes = Applied(table.get(), picture, 64, 16, 3, interpolation);
    const std::vector<float> out = AppliedFloat(table.get(), floats, 64, 16, 3, interpolation);
    for (size_t i = 0; i < bytes.size(); ++i) {
      const int c = static_cast<int>(i % 3);
      const double v = std::min(std::max(picture[i] / 255.0, low[c]), high[c]);
      // The byte has to be the nearest one to the exact value. The extra thousandth accepts either
      // neighbour at a tie and absorbs the float arithmetic and the six decimals of the file.
      ASSERT_LE(std::abs(bytes[i] - v * 255.0), 0.5 + 1e-3) << i;
      const double f = std::min(std::max(static_cast<double>(floats[i]), low[c]), high[c]);
      ASSERT_NEAR(out[i], f, 1e-5) << i;
    }
  }
}

TEST(LutExports, ShaperThenThreeDimensionalTableInOneFileEqualsBothInTurn) {
  // A log-like shaper over -0.1 .. 1.5, then a grade on the shaper's output.
  auto shaper = [](const zk::test::Colour &in) {
    // Rises from 0 at v = -0.1 to log2(5.8) / 2.5, about 1.014, at v = 1.5. The maximum with 0
    // keeps the logarithm's argument at 1 or more. The top end passes 1 slightly, so the 3D table
    // also receives inputs outside its own 0..1 range.
    auto curve = [](double v) { return std::log2(1.0 + 3.0 * std::max(v + 0.1, 0.0)) / 2.5; };
    return zk::test::Colour{curve(in.r), curve(in.g), curve(in.b)};
  };
  // The last two arguments repeat the range in the LUT_1D_INPUT_RANGE lines below; the curve has
  // to be sampled over the range that the file announces.
  const std::string shaper_lines = zk::test::Table1DLines(257, shaper, -0.1, 1.5);
  const std::string grade_lines = zk::test::Table3DLines(17, zk::test::WarmGrade);
  // The shaper's lines come before those of the 3D table, whichever size is named first. Swapping
  // them would still load, because only the total of lines is known to the file.
  Table combined = Load("shaper_combined",
                        "LUT_1D_SIZE 257\nLUT_1D_INPUT_RANGE -0.1 1.5\nLUT_3D_SIZE 17\n"
                        "LUT_3D_INPUT_RANGE 0 1\n" +
                            shaper_lines + grade_lines);
  Table first =
      Load("shaper_alone", "LUT_1D_SIZE 257\nLUT_1D_INPUT_RANGE -0.1 1.5\n" + shaper_lines);
  Table second = Load("shaper_grade_alone", "LUT_3D_SIZE 17\n" + grade_lines);
  ASSERT_TRUE(combined && first && second);
  int32_t kind = 0, size_1d = 0, size_3d = 0;
  zk_cube_info(combined.get(), &kind, &size_1d, &size_3d);
  EXPECT_EQ(kind, 4);
  EXPECT_EQ(size_1d, 257);
  EXPECT_EQ(size_3d, 17);

  std::vector<float> picture = AsFloats(zk::test::TestPicture(96, 40, 4, 3));
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = picture[i] * 1.6f - 0.1f;  // the range
  for (int interpolation : {0, 1}) {
    // The inner call runs the shaper alone and the outer one the grade, which is the order that
    // the combined table has to follow.
    std::vector<float> in_turn =
        AppliedFloat(second.get(), AppliedFloat(first.get(), picture, 96, 40, 4, interpolation), 96,
                     40, 4, interpolation);
    std::vector<float> together = AppliedFloat(combined.get(), picture, 96, 40, 4, interpolation);
    ASSERT_EQ(in_turn.size(), together.size());
    // Compares the bits, not just the values within a tolerance. The combined path may therefore
    // neither round nor clamp differently between the two stages than two separate float calls do.
    EXPECT_EQ(std::memcmp(in_turn.data(), together.data(), in_turn.size() * sizeof(float)), 0)
        << kInterpolations[interpolation];
    EXPECT_NE(together, picture);
  }
}

TEST(LutExports, DomainLinesAndInputRangesOfTheSameContentGiveTheSameResult) {
  const std::vector<uint8_t> bytes = zk::test::TestPicture(80, 30, 3, 5);
  std::vector<float> floats = AsFloats(bytes);
  // Gives inputs from -0.5 to 1.5, so the part below -0.2 tests the lower end of the domain as
  // well.
  for (float &v : floats) v = v * 2.0f - 0.5f;
  const std::string grade3 = zk::test::Table3DLines(9, zk::test::WarmGrade, -0.2, 1.5);
  const std::string grade1 = zk::test::Table1DLines(64, zk::test::WarmGrade, -0.2, 1.5);
  const std::string domain = "DOMAIN_MIN -0.2 -0.2 -0.2\nDOMAIN_MAX 1.5 1.5 1.5\n";
  struct Pair {
    const char *name;
    // `with_range` has to contain "_INPUT_RANGE -0.2 1.5" in exactly this form and once: the table
    // over 0..1 is made further down by replacing that piece. The keywords stand before the size
    // in some texts and after it in others, and in the shaper pair the DOMAIN lines are matched by
    // a range for the 1D table, not the 3D one.
    std::string with_domain, with_range;
  } pairs[] = {
      {"3d", "LUT_3D_SIZE 9\n" + domain + grade3,
       "LUT_3D_SIZE 9\nLUT_3D_INPUT_RANGE -0.2 1.5\n" + grade3},
      {"1d", domain + "LUT_1D_SIZE 64\n" + grade1,
       "LUT_1D_INPUT_RANGE -0.2 1.5\nLUT_1D_SIZE 64\n" + grade1},
      {"shaper",
       domain + "LUT_1D_SIZE 64\nLUT_3D_SIZE 9\n" + grade1 +
           zk::test::Table3DLines(9, zk::test::WarmGrade),
       "LUT_1D_SIZE 64\nLUT_1D_INPUT_RANGE -0.2 1.5\nLUT_3D_SIZE 9\n" + grade1 +
           zk::test::Table3DLines(9, zk::test::WarmGrade)},
  };
  for (const Pair &pair : pairs) {
    Table a = Load(std::string("domain_") + pair.name, pair.with_domain);
    Table b = Load(std::string("range_") + pair.name, pair.with_range);
    ASSERT_TRUE(a && b) << pair.name;
    for (int interpolation : {0, 1}) {
      EXPECT_EQ(Applied(a.get(), bytes, 80, 30, 3, interpolation),
                Applied(b.get(), bytes, 80, 30, 3, interpolation))
          << pair.name;
      std::vector<float> fa = AppliedFloat(a.get(), floats, 80, 30, 3, interpolation);
      std::vector<float> fb = AppliedFloat(b.get(), floats, 80, 30, 3, interpolation);
      // Float results have to agree to the bit, so both spellings must lead to the same stored
      // domain.
      EXPECT_EQ(std::memcmp(fa.data(), fb.data(), fa.size() * sizeof(float)), 0) << pair.name;
    }
    // The domain is used: the same table over 0..1 gives another result.
    Table plain =
        Load(std::string("plain_") + pair.name,
             std::string(pair.with_range)
                 .replace(pair.with_range.find("_INPUT_RANGE"),
                          std::string("_INPUT_RANGE -0.2 1.5").size(), "_INPUT_RANGE 0 1"));
    ASSERT_TRUE(plain);
    EXPECT_NE(Applied(plain.get(), bytes, 80, 30, 3, 0), Applied(b.get(), bytes, 80, 30, 3, 0));
  }
}

TEST(LutExports, ATableOfOneColourMapsEverythingToIt) {
  // 0.2, 0.6 and 0.8 are 51, 153 and 204 exactly: no rounding tie.
  Table table = Load("one_colour", zk::test::Cube3DText(5, zk::test::OneColour({0.2, 0.6, 0.8})));
  ASSERT_NE(table, nullptr);
  const std::vector<uint8_t> picture = zk::test::TestPicture(50, 20, 4, 9);
  // Whatever entries are picked, they all hold the same colour, so the result depends only on the
  // interpolation weights. Weights that do not add up to one would move it away from 51, 153 and
  // 204.
  for (int interpolation : {0, 1}) {
    std::vector<uint8_t> out = Applied(table.get(), picture, 50, 20, 4, interpolation);
    for (size_t p = 0; p < out.size(); p += 4) {
      ASSERT_EQ(out[p], 51) << p;
      ASSERT_EQ(out[p + 1], 153) << p;
      ASSERT_EQ(out[p + 2], 204) << p;
      ASSERT_EQ(out[p + 3], picture[p + 3]) << p;  // alpha untouched
    }
    std::vector<float> floats =
        AppliedFloat(table.get(), AsFloats(picture), 50, 20, 4, interpolation);
    const float kSumOfWeights = 1e-6f;  // four weights that add up to one in float
    for (size_t p = 0; p < floats.size(); p += 4) {
      ASSERT_NEAR(floats[p], 0.2f, kSumOfWeights);
      ASSERT_NEAR(floats[p + 1], 0.6f, kSumOfWeights);
      ASSERT_NEAR(floats[p + 2], 0.8f, kSumOfWeights);
    }
  }
}

TEST(LutExports, FloatResultsRoundToTheEightBitResults) {
  const std::vector<uint8_t> picture = zk::test::TestPicture(100, 40, 4, 11);
  const struct {
    const char *name;
    std::string contents;
  } tables[] = {
      {"float_3d", zk::test::Cube3DText(33, zk::test::WarmGrade)},
      {"float_1d", "LUT_1D_SIZE 100\n" + zk::test::Table1DLines(100, zk::test::WarmGrade)},
      {"float_shaper", "LUT_1D_SIZE 16\nLUT_3D_SIZE 5\n" +
                           zk::test::Table1DLines(16, zk::test::WarmGrade) +
                           zk::test::Table3DLines(5, zk::test::WarmGrade)},
  };
  for (const auto &t : tables) {
    Table table = Load(t.name, t.contents);
    ASSERT_NE(table, nullptr);
    for (int interpolation : {0, 1}) {
      std::vector<uint8_t> bytes = Applied(table.get(), picture, 100, 40, 4, interpolation);
      std::vector<float> floats =
          AppliedFloat(table.get(), AsFloats(picture), 100, 40, 4, interpolation);
      // Starts afresh for each interpolation, so both have to show a value outside 0..1 by
      // themselves.
      bool clamped = false;
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 4 == 3) {
          // Equality is exact because AsFloats made the input with the same division.
          ASSERT_EQ(floats[i], picture[i] / 255.0f);  // alpha untouched
          continue;
        }
        const float scaled = floats[i] * 255.0f;
        clamped = clamped || scaled < 0.0f || scaled > 255.0f;
        // Clamps first and rounds afterwards: -3.2 becomes 0 and 300 becomes 255. lrint follows
        // the current rounding mode, by default the nearest integer with ties going to the even
        // one, so the byte path has to settle ties in the same way.
        const long rounded = std::lrint(std::min(std::max(scaled, 0.0f), 255.0f));
        ASSERT_EQ(bytes[i], rounded) << t.name << " " << i << " " << floats[i];
      }
      // The grade leaves 0..1: the float results keep what the bytes clamp.
      EXPECT_TRUE(clamped) << t.name;
    }
  }
}

TEST(LutExports, ResultsAreIdenticalForOneTwoThreeAndEightWorkerThreads) {
  Table table = Load("threads", zk::test::Cube3DText(33, zk::test::WarmGrade));
  ASSERT_NE(table, nullptr);
  const int width = 640, height = 200;  // 26 chunks of rows
  const std::vector<uint8_t> picture = zk::test::TestPicture(width, height, 4, 13);
  const std::vector<float> floats = AsFloats(picture);
  for (int interpolation : {0, 1}) {
    std::vector<uint8_t> one;
    std::vector<float> one_f;
    {
      // The braces end this scope before the loop below sets counts of its own. The results with
      // one thread are the reference for the others.
      zk::test::WorkerCountScope scope(1);
      one = Applied(table.get(), picture, width, height, 4, interpolation);
      one_f = AppliedFloat(table.get(), floats, width, height, 4, interpolation);
    }
    for (int workers : {2, 3, 8}) {
      zk::test::WorkerCountScope scope(workers);
      EXPECT_EQ(Applied(table.get(), picture, width, height, 4, interpolation), one) << workers;
      std::vector<float> many = AppliedFloat(table.get(), floats, width, height, 4, interpolation);
      // Bitwise, so a result that depends on where the rows are divided fails even when it differs
      // by the last bit of a float.
      EXPECT_EQ(std::memcmp(many.data(), one_f.data(), many.size() * sizeof(float)), 0) << workers;
    }
  }
}

TEST(LutExports, OneHandleAppliedFromSeveralThreadsAtOnce) {
  Table table = Load("shared", zk::test::Cube3DText(17, zk::test::WarmGrade));
  ASSERT_NE(table, nullptr);
  const std::vector<uint8_t> picture = zk::test::TestPicture(300, 60, 3, 17);
  const std::vector<uint8_t> expected = Applied(table.get(), picture, 300, 60, 3, 1);
  // Four separate copies of the picture: the threads share the table handle and nothing they write
  // to.
  std::vector<std::vector<uint8_t>> results(4, picture);
  // The calls are made from inside the pool's own loop, so applying a table must also work there.
  // Their return values are not looked at; a refused call would leave its copy unlike `expected`.
  zk::ParallelFor(4, 1, [&](int64_t begin, int64_t end) {
    for (int64_t k = begin; k < end; ++k)
      zk_apply_cube(table.get(), results[k].data(), 300, 60, 900, 0, 1);
  });
  for (const auto &result : results) EXPECT_EQ(result, expected);
}

TEST(LutExports, ApplyingAllocatesNothing) {
  Table table = Load("allocations", zk::test::Cube3DText(9, zk::test::WarmGrade));
  ASSERT_NE(table, nullptr);
  // Both pictures are made before the counter starts, so their own memory is not counted.
  std::vector<uint8_t> picture = zk::test::TestPicture(200, 120, 4, 31);
  std::vector<float> floats = AsFloats(picture);
  // On one thread, so that every row is applied where the counter looks.
  zk::test::WorkerCountScope scope(1);
  zk::test::AllocationCounter counter;
  for (int interpolation : {0, 1}) {
    // Calls the export directly, because Applied copies the picture and that allocation would be
    // counted. The strides are in bytes: 200 * 4 = 800 here and four times that, 3200, for floats.
    EXPECT_EQ(zk_apply_cube(table.get(), picture.data(), 200, 120, 800, 1, interpolation), 1);
    EXPECT_EQ(zk_apply_cube_float(table.get(), floats.data(), 200, 120, 3200, 1, interpolation), 1);
  }
  EXPECT_EQ(counter.count(), 0u);
}

TEST(LutExports, PaddedRowsKeepTheirPadding) {
  Table table = Load("stride", zk::test::Cube3DText(9, zk::test::WarmGrade));
  ASSERT_NE(table, nullptr);
  // A row holds 37 * 3 = 111 bytes of picture and 13 of padding, so the stride is 124 and not a
  // multiple of the pixel size.
  const int width = 37, height = 11, channels = 3, stride = width * channels + 13;
  const std::vector<uint8_t> packed = zk::test::TestPicture(width, height, channels, 19);
  const std::vector<uint8_t> expected = Applied(table.get(), packed, width, height, channels, 0);
  // Everything is filled with the marker first and the rows are copied over it, so the marker
  // remains in the padding alone.
  std::vector<uint8_t> padded(static_cast<size_t>(stride) * height, 0xA5);
  for (int y = 0; y < height; ++y)
    std::memcpy(&padded[static_cast<size_t>(y) * stride],
                &packed[static_cast<size_t>(y) * width * 3], width * 3);
  ASSERT_EQ(zk_apply_cube(table.get(), padded.data(), width, height, stride, 0, 0), 1);
  for (int y = 0; y < height; ++y) {
    EXPECT_EQ(std::memcmp(&padded[static_cast<size_t>(y) * stride],
                          &expected[static_cast<size_t>(y) * width * 3], width * 3),
              0);
    for (int x = width * 3; x < stride; ++x)
      ASSERT_EQ(padded[static_cast<size_t>(y) * stride + x], 0xA5);
  }
  // Float rows with padding of their own.
  const int float_stride = (width * 4 + 3) * static_cast<int>(sizeof(float));
  std::vector<float> frame(static_cast<size_t>(float_stride / 4) * height, -9.0f);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 4; ++x)
      frame[static_cast<size_t>(y) * (float_stride / 4) + x] = 0.5f;
  ASSERT_EQ(zk_apply_cube_float(table.get(), frame.data(), width, height, float_stride, 1, 1), 1);
  for (int y = 0; y < height; ++y)
    for (int x = width * 4; x < float_stride / 4; ++x)
      ASSERT_EQ(frame[static_cast<size_t>(y) * (float_stride / 4) + x], -9.0f);
}

// One call with a single bad argument. The stride is that of the byte call, and `message` is the
// text that must follow the function's name.
struct BadCall {
  const char *name;
  bool null_handle, null_pixels;
  int32_t width, height, stride, pixel_format, interpolation;
  const char *message;
};

TEST(LutExports, BadArgumentsFailWithALogLineAndLeaveThePictureAlone) {
  Table table = Load("bad_arguments", zk::test::Cube3DText(2, zk::test::WarmGrade));
  ASSERT_NE(table, nullptr);
  // The good values are 8 by 4 pixels, where an RGB row takes 24 bytes and an RGBA row 32. A
  // stride of 23 is one byte short, and 24 is enough for format 0 but not for format 1.
  const BadCall calls[] = {
      {"null handle", true, false, 8, 4, 24, 0, 0, "null table handle"},
      {"null pixels", false, true, 8, 4, 24, 0, 0, "null pixels"},
      {"zero width", false, false, 0, 4, 24, 0, 0, "picture size 0x4 is not positive"},
      {"negative height", false, false, 8, -1, 24, 0, 0, "picture size 8x-1 is not positive"},
      {"stride below a row", false, false, 8, 4, 23, 0, 0, "stride 23 is less than a row of 24"},
      {"stride below an RGBA row", false, false, 8, 4, 24, 1, 0,
       "stride 24 is less than a row of 32"},
      {"negative stride", false, false, 8, 4, -24, 0, 0, "stride -24 is less than a row"},
      {"unknown pixel format", false, false, 8, 4, 32, 2, 0, "unknown pixel format 2"},
      {"unknown interpolation", false, false, 8, 4, 32, 0, 2, "unknown interpolation 2"},
      {"negative interpolation", false, false, 8, 4, 32, 0, -1, "unknown interpolation -1"},
  };
  zk::test::LogCapture log;
  std::vector<uint8_t> picture = zk::test::TestPicture(8, 4, 4, 23);  // room for every layout
  const std::vector<uint8_t> before = picture;
  std::vector<float> floats = AsFloats(picture);
  const std::vector<float> floats_before = floats;
  for (const BadCall &c : calls) {
    // Without this, a line logged by an earlier call could satisfy the check for this one.
    log.Clear();
    EXPECT_EQ(zk_apply_cube(c.null_handle ? nullptr : table.get(),
                            c.null_pixels ? nullptr : picture.data(), c.width, c.height, c.stride,
                            c.pixel_format, c.interpolation),
              -1)
        << c.name;
    EXPECT_TRUE(log.Contains(std::string("zk_apply_cube: ") + c.message, 16)) << c.name;
    // rfind with position 0 tests how the text begins. The same reason has to reach both the log
    // and zk_last_error.
    EXPECT_EQ(std::string(zk_last_error()).rfind(std::string("zk_apply_cube: ") + c.message, 0), 0u)
        << c.name << ": " << zk_last_error();
    EXPECT_EQ(picture, before) << c.name;
    log.Clear();
    // The float call counts the stride in bytes too: four times the values.
    const int32_t float_stride = c.stride * 4;
    EXPECT_EQ(zk_apply_cube_float(c.null_handle ? nullptr : table.get(),
                                  c.null_pixels ? nullptr : floats.data(), c.width, c.height,
                                  float_stride, c.pixel_format, c.interpolation),
              -1)
        << c.name;
    EXPECT_TRUE(log.Contains("zk_apply_cube_float: ", 16)) << c.name;
    EXPECT_EQ(std::string(zk_last_error()).rfind("zk_apply_cube_float: ", 0), 0u) << c.name;
    EXPECT_EQ(floats, floats_before) << c.name;
  }
  log.Clear();
  // 98 bytes are enough for a row of 8 * 3 floats, which takes 96, so the length check lets the
  // stride through and the multiple of 4 is what fails.
  EXPECT_EQ(zk_apply_cube_float(table.get(), floats.data(), 8, 4, 8 * 12 + 2, 0, 0), -1);
  EXPECT_TRUE(log.Contains("zk_apply_cube_float: stride 98 is not a multiple of 4 bytes", 16));
  log.Clear();
  // One byte into the buffer, so the address is no longer a multiple of 4. The call has to refuse
  // the pointer before it reads or writes through it.
  auto *misaligned = reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(floats.data()) + 1);
  EXPECT_EQ(zk_apply_cube_float(table.get(), misaligned, 2, 2, 24, 0, 0), -1);
  EXPECT_TRUE(log.Contains("zk_apply_cube_float: pixels are not aligned to 4 bytes", 16));
  // Compares the whole text, so the stored reason has no line end, whereas the loader's log lines
  // do end with one.
  EXPECT_STREQ(zk_last_error(), "zk_apply_cube_float: pixels are not aligned to 4 bytes");
  EXPECT_EQ(floats, floats_before);
  // Comes after the last comparison with the saved pictures, because this call succeeds and
  // applies the table to `picture`.
  zk::test::CheckSuccessKeepsReason([&] {
    int32_t kind = 0;
    return zk_apply_cube(table.get(), picture.data(), 8, 4, 32, 1, 1) == 1 &&
           zk_cube_info(table.get(), &kind, nullptr, nullptr) == 1;
  });
}

// The files the two readers cannot take, with their reasons in the system's
// words.
TEST(LutExports, FilesThatCannotBeReadSayWhy) {
  const std::string missing = zk::test::FixturePath("reasons-missing.cube");
  const std::string directory = zk::test::FixturePath("reasons-directory");
  mkdir(directory.c_str(), 0755);
  zk::test::LogCapture log(ZK_LOG_QUIET);
  // Shared by all the parser calls below and checked after each of them, so a single write to
  // either output would fail that call and the ones after it.
  int32_t count = -7, size = -7;
  auto parse_fails = [&](const char *path) {
    // Keeps the progress lines that the parser prints, even for a file it cannot open, out of the
    // test's own output.
    zk::test::OutputCapture out(STDOUT_FILENO);
    // The && runs from left to right, so the outputs are looked at after the call has returned.
    return zk_parse_cube(path, &count, &size) == nullptr && count == -7 && size == -7;
  };
  auto load_fails = [](const char *path) { return zk::LoadedCube(zk_load_cube(path)) == nullptr; };
  // Each row holds the function's name, the pieces of text its reason has to contain, and a call
  // that returns true when it fails as expected. The words in the system's language are those for
  // a missing file and for reading a directory, the two errors these paths provoke.
  zk::test::CheckFailures({
      {"zk_parse_cube",
       {"cannot open " + missing, "No such file or directory"},
       [&] { return parse_fails(missing.c_str()); }},
      {"zk_parse_cube",
       {"cannot read " + directory, "Is a directory"},
       [&] { return parse_fails(directory.c_str()); }},
      {"zk_parse_cube", {"null path"}, [&] { return parse_fails(nullptr); }},
      {"zk_load_cube",
       {missing, "cannot open the file (No such file or directory)"},
       [&] { return load_fails(missing.c_str()); }},
      {"zk_load_cube",
       {directory + " line 1: the file cannot be read (Is a directory)"},
       [&] { return load_fails(directory.c_str()); }},
      {"zk_load_cube", {"(null): no path"}, [&] { return load_fails(nullptr); }},
      {"zk_load_cube",
       {"line 2", "Could Not Parse Table Data"},
       [&] {
         const std::string cut = zk::test::FixturePath("reasons-cut.cube");
         return zk::test::WriteFile(cut, "LUT_1D_SIZE 2\n0 0\n1 1 1\n") && load_fails(cut.c_str());
       }},
      {"zk_cube_info",
       {"null table handle"},
       [] { return zk_cube_info(nullptr, nullptr, nullptr, nullptr) == -1; }},
  });
}

}  // namespace
