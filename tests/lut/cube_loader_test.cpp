// zk_load_cube: the shapes of table it accepts, and every way a file is
// refused (null, one error line naming the file and the line).
#include "lut/cube_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "support/cube_files.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/output_capture.h"
#include "zk.hpp"

namespace {

// The name becomes part of the path, so two cases with the same name would write to the same file.
// A failed write is reported but does not stop the test, and the path comes back either way.
std::string WriteCube(const std::string &name, const std::string &contents) {
  std::string path = zk::test::FixturePath("load-" + name + ".cube");
  EXPECT_TRUE(zk::test::WriteCubeFile(path, contents)) << path;
  return path;
}

// `count` table lines of values in 0..1.
std::string Lines(int count, const std::string &end = "\n") {
  // The modulo terms keep the values in range however many lines are asked for, which the
  // 65536-entry cases need. Line k = 9 reads "0.125 0.25 0.4375": 9 % 8 = 1 gives 0.125, 9 % 4 = 1
  // gives 0.25, and 1 - 9/16 gives 0.4375.
  std::string text;
  for (int k = 0; k < count; ++k) {
    char row[64];
    std::snprintf(row, sizeof row, "%g %g %g", (k % 8) * 0.125, (k % 4) * 0.25,
                  1.0 - (k % 16) / 16.0);
    // The line end is added outside snprintf so that a case can ask for "\r\n" with the same
    // values.
    text += row + end;
  }
  return text;
}

// `contents` written as a .cube file and loaded by zk_load_cube, which must
// print nothing on standard output; what it logged is kept.
struct CubeLoad {
  // Members are initialised in the order they are declared: the file is written first, then the
  // log capture starts, and only then does the body load the table. Moving `log` below `table`, or
  // loading in the initialiser list, would change what the capture sees.
  CubeLoad(const char *name, const std::string &contents) : path(WriteCube(name, contents)) {
    zk::test::OutputCapture output(STDOUT_FILENO);
    // The raw handle goes straight into the owning pointer, so it is released with the CubeLoad
    // even when an assertion ends the test early.
    table.reset(zk_load_cube(path.c_str()));
    EXPECT_EQ(output.Finish(), "") << path;
  }
  const std::string path;
  // Declared before `table` and so destroyed after it: the capture is still in place while the
  // handle is being freed.
  const zk::test::LogCapture log;
  zk::LoadedCube table;
};

// One file that must load, with the three numbers zk_cube_info must report for it. In the cases
// below the kind is 1 for a 1D table, 3 for a 3D table and 4 for a shaper followed by a 3D table.
// The size of a table the file does not have is 0.
struct Accepted {
  const char *name;
  std::string contents;
  int32_t kind, size_1d, size_3d;
};

// gtest finds this overload through the namespace of the argument. Without it, a parameter would
// be printed as the raw bytes of the struct.
void PrintTo(const Accepted &c, std::ostream *out) { *out << c.name; }

class LoadAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(LoadAccepts, ReportsTheShapeAndPrintsNothing) {
  const Accepted &c = GetParam();
  const CubeLoad load(c.name, c.contents);
  const auto log = load.log.Lines();
  // Stops here on a null table, since the calls below need a handle. The first log line is shown
  // as the reason, and the test for an empty log keeps log[0] from being read when nothing was
  // logged.
  ASSERT_NE(load.table, nullptr) << (log.empty() ? "" : log[0].second);
  EXPECT_TRUE(log.empty());
  // -7 is neither a kind nor a size, so an output that the call leaves unwritten fails the
  // comparisons below. Starting from 0 would hide that for the absent tables, whose expected size
  // is 0.
  int32_t kind = -7, size_1d = -7, size_3d = -7;
  EXPECT_EQ(zk_cube_info(load.table.get(), &kind, &size_1d, &size_3d), 1);
  EXPECT_EQ(kind, c.kind);
  EXPECT_EQ(size_1d, c.size_1d);
  EXPECT_EQ(size_3d, c.size_3d);
  // Each output pointer may be null: the call still succeeds with none of them given.
  EXPECT_EQ(zk_cube_info(load.table.get(), nullptr, nullptr, nullptr), 1);
}

const std::string k3D2 = "LUT_3D_SIZE 2\n";

// The numbers after the contents are kind, 1D size and 3D size. A 3D size of 2 needs 2 * 2 * 2 = 8
// lines, and a shaper adds its own, so sizes 3 and 2 take 3 + 8 = 11 lines in one run. The two
// size keywords may come in either order, and an input range may stand before its size. The lambda
// turns the case name into the test name, which gtest requires to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cube, LoadAccepts,
    testing::Values(
        Accepted{"three_d", k3D2 + Lines(8), 3, 0, 2},
        Accepted{"one_d", "LUT_1D_SIZE 4\n" + Lines(4), 1, 4, 0},
        Accepted{"shaper", "LUT_1D_SIZE 3\nLUT_3D_SIZE 2\n" + Lines(3 + 8), 4, 3, 2},
        Accepted{"shaper_sizes_reversed", "LUT_3D_SIZE 2\nLUT_1D_SIZE 5\n" + Lines(5 + 8), 4, 5, 2},
        Accepted{"shaper_with_ranges",
                 "TITLE \"log to video\"\nLUT_1D_SIZE 3\nLUT_1D_INPUT_RANGE -0.1 1.5\n"
                 "LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0 1\n" +
                     Lines(11),
                 4, 3, 2},
        Accepted{"input_range_3d", "LUT_3D_INPUT_RANGE 0 4\n" + k3D2 + Lines(8), 3, 0, 2},
        Accepted{"domain_1d", "DOMAIN_MIN -1 0 0\nDOMAIN_MAX 2 1 3\nLUT_1D_SIZE 2\n" + Lines(2), 1,
                 2, 0},
        Accepted{"size_hex", "LUT_3D_SIZE 0x2\n" + Lines(8), 3, 0, 2},
        Accepted{"no_final_line_end", k3D2 + Lines(8).substr(0, Lines(8).size() - 1), 3, 0, 2},
        Accepted{"comments_blank_lines_unknown_words",
                 "# made by hand\n\nTITLE grade\nLUT_IN_VIDEO_RANGE\nLUT_3D_SIZE 2\n\n" + Lines(4) +
                     "# half way\n\n" + Lines(4) + "\n",
                 3, 0, 2},
        Accepted{"windows_line_ends",
                 "TITLE \"Warm\"\r\n\r\nLUT_3D_SIZE 2\r\n\r\n" + Lines(8, "\r\n") + "\r\n", 3, 0,
                 2},
        Accepted{"one_d_largest", "LUT_1D_SIZE 65536\n" + Lines(65536), 1, 65536, 0}),
    [](const testing::TestParamInfo<Accepted> &info) { return std::string(info.param.name); });

struct Refused {
  const char *name;
  std::string contents;
  int32_t line;        // the line the message names
  const char *reason;  // words the message holds
};

void PrintTo(const Refused &c, std::ostream *out) { *out << c.name; }

class LoadRefuses : public testing::TestWithParam<Refused> {};

TEST_P(LoadRefuses, ReturnsNullWithOneErrorLineNamingFileAndLine) {
  const Refused &c = GetParam();
  const CubeLoad load(c.name, c.contents);
  EXPECT_EQ(load.table, nullptr);
  const std::string &path = load.path;
  auto lines = load.log.Lines();
  // An assertion rather than an expectation, because lines[0] is read below. It also means that a
  // refusal must not log a second, follow-up line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, 16);
  // Line 0: the reason concerns the whole file.
  const std::string expected = "zk_load_cube: " + path +
                               (c.line > 0 ? " line " + std::to_string(c.line) : std::string()) +
                               ": ";
  EXPECT_EQ(lines[0].second.find(expected), 0u) << lines[0].second;
  EXPECT_NE(lines[0].second.find(c.reason), std::string::npos) << lines[0].second;
  EXPECT_EQ(lines[0].second.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(
    Cube, LoadRefuses,
    testing::Values(
        Refused{"truncated", k3D2 + Lines(7), 8, "the table ends after 7 of its 8 entries"},
        Refused{"one_line_too_many", k3D2 + Lines(9), 10, "more table lines than the 8 entries"},
        Refused{"header_only", "TITLE x\n" + k3D2, 2, "the table ends after 0 of its 8 entries"},
        Refused{"empty_file", "", 0, "no LUT_1D_SIZE or LUT_3D_SIZE"},
        Refused{"shaper_cut_in_the_3d_part", "LUT_1D_SIZE 3\nLUT_3D_SIZE 2\n" + Lines(10), 12,
                "the table ends after 10 of its 11 entries"},
        Refused{"nan_value", k3D2 + Lines(3) + "0.5 nan 0.5\n" + Lines(4), 5,
                "the green value is not a finite number"},
        Refused{"infinite_value", k3D2 + Lines(5) + "0.5 0.5 -inf\n" + Lines(2), 7,
                "the blue value is not a finite number"},
        Refused{"value_too_large_for_a_float", k3D2 + "1e39 0 0\n" + Lines(7), 2,
                "the red value is not a finite number"},
        Refused{"two_numbers", k3D2 + Lines(2) + "0.5 0.5\n" + Lines(5), 4,
                "Could Not Parse Table Data"},
        Refused{"keyword_inside_the_table", k3D2 + Lines(4) + "LUT_3D_SIZE 2\n" + Lines(4), 6,
                "Could Not Parse Table Data"},
        Refused{"size_1", "LUT_3D_SIZE 1\n" + Lines(1), 1,
                "LUT Size Out Of Range (LUT_3D_SIZE 1: from 2 to 256)"},
        Refused{"size_257", "TITLE big\nLUT_3D_SIZE 257\n" + Lines(2), 2,
                "LUT Size Out Of Range (LUT_3D_SIZE 257: from 2 to 256)"},
        Refused{"size_1d_1", "LUT_1D_SIZE 1\n" + Lines(1), 1,
                "LUT Size Out Of Range (LUT_1D_SIZE 1: from 2 to 65536)"},
        Refused{"size_1d_65537", "LUT_1D_SIZE 65537\n" + Lines(2), 1,
                "LUT Size Out Of Range (LUT_1D_SIZE 65537: from 2 to 65536)"},
        Refused{"one_d_longer_than_65536", "LUT_1D_SIZE 65536\n" + Lines(65537), 65538,
                "more table lines than the 65536 entries"},
        Refused{"size_missing", "LUT_3D_SIZE  \n" + Lines(8), 1,
                "LUT Size Out Of Range (LUT_3D_SIZE 0: from 2 to 256)"},
        Refused{"second_3d_size", k3D2 + "LUT_3D_SIZE 2\n" + Lines(8), 2,
                "a second LUT_3D_SIZE (the first is on line 1)"},
        Refused{"table_before_size", "TITLE x\n" + Lines(8), 2,
                "a table line before LUT_1D_SIZE or LUT_3D_SIZE"},
        Refused{"domain_then_input_range",
                "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\nLUT_3D_INPUT_RANGE 0 1\n" + k3D2 + Lines(8), 3,
                "LUT_3D_INPUT_RANGE in a file with DOMAIN_MIN / DOMAIN_MAX (line 2)"},
        Refused{"input_range_then_domain",
                "LUT_1D_SIZE 2\nLUT_1D_INPUT_RANGE 0 1\nDOMAIN_MAX 1 1 1\n" + Lines(2), 3,
                "DOMAIN_MAX in a file with an input-range keyword (line 2)"},
        Refused{"domain_min_above_max",
                "DOMAIN_MIN 0 0 0.5\nDOMAIN_MAX 1 1 0.2\n" + k3D2 + Lines(8), 2,
                "DOMAIN_MIN 0.5 is not below DOMAIN_MAX 0.2 (blue)"},
        Refused{"domain_of_no_width", "DOMAIN_MIN 0 0.5 0\nDOMAIN_MAX 1 0.5 1\n" + k3D2 + Lines(8),
                2, "(green)"},
        Refused{"domain_not_a_number", "DOMAIN_MAX nan 1 1\n" + k3D2 + Lines(8), 1,
                "not a finite number (red)"},
        Refused{"domain_two_numbers", "DOMAIN_MIN 0 0\n" + k3D2 + Lines(8), 1,
                "Could Not Parse KeyWord (DOMAIN_MIN needs three numbers)"},
        Refused{"input_range_reversed", "LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 1 0\n" + Lines(8), 2,
                "LUT_3D_INPUT_RANGE minimum 1 is not below maximum 0"},
        Refused{"input_range_one_number", "LUT_3D_INPUT_RANGE 0\n" + k3D2 + Lines(8), 1,
                "Could Not Parse KeyWord (LUT_3D_INPUT_RANGE needs two numbers)"},
        Refused{"input_range_infinite", "LUT_1D_SIZE 2\nLUT_1D_INPUT_RANGE 0 inf\n" + Lines(2), 2,
                "not a finite number"},
        Refused{"input_range_for_a_missing_table", "LUT_1D_INPUT_RANGE 0 1\n" + k3D2 + Lines(8), 1,
                "LUT_1D_INPUT_RANGE in a file without LUT_1D_SIZE"},
        Refused{"title_without_word", "TITLE  \n" + k3D2 + Lines(8), 1,
                "Could Not Parse KeyWord (TITLE needs a word)"}),
    [](const testing::TestParamInfo<Refused> &info) { return std::string(info.param.name); });

TEST(CubeLoader, MissingFileOrDirectoryIsRefusedWithTheFileNamed) {
  std::string missing = zk::test::FixturePath("load-does-not-exist.cube");
  std::string directory = zk::test::FixturePath("load-directory");
  // The result is not checked, because the directory may be there from an earlier run, and then
  // mkdir fails harmlessly.
  mkdir(directory.c_str(), 0755);
  zk::test::LogCapture log;
  // The temporary LoadedCube owns whatever comes back, so a table returned by mistake is freed as
  // well as reported.
  EXPECT_EQ(zk::LoadedCube(zk_load_cube(missing.c_str())), nullptr);
  EXPECT_TRUE(log.Contains("zk_load_cube: " + missing + ": cannot open the file", 16));
  EXPECT_EQ(zk::LoadedCube(zk_load_cube(directory.c_str())), nullptr);
  EXPECT_TRUE(log.Contains("zk_load_cube: " + directory + " line 1: the file cannot be read", 16));
  EXPECT_EQ(zk::LoadedCube(zk_load_cube(nullptr)), nullptr);
  // One line for each of the three refusals. This is also what shows that the null path was
  // logged, since no text is compared for it here.
  EXPECT_EQ(log.Lines().size(), 3u);
}

TEST(CubeLoader, LinesLongerThanAPieceCountOnce) {
  // A comment of 600 characters arrives in three pieces but is one line.
  std::string path =
      WriteCube("long_comment", "#" + std::string(600, 'c') + "\n" + k3D2 + Lines(7));
  zk::test::LogCapture log;
  EXPECT_EQ(zk::LoadedCube(zk_load_cube(path.c_str())), nullptr);
  EXPECT_TRUE(log.Contains(path + " line 9: the table ends after 7 of its 8 entries"))
      << [&] { return log.Lines().empty() ? std::string() : log.Lines()[0].second; }();
}

TEST(CubeLoader, ContentsKeepTheFileOrderAndTheDomains) {
  std::string path = WriteCube("contents",
                               "LUT_1D_SIZE 2\nLUT_1D_INPUT_RANGE -0.5 2\nLUT_3D_SIZE 2\n"
                               "0 0.25 0.5\n1 1 1\n" +
                                   Lines(8));
  // The same object is filled twice in this test, so the second read has to replace what the first
  // one left: domain_1d.low[2] goes from -0.5 to 0.2.
  zk::lut::TableContents contents;
  std::string reason;
  int32_t line = -1;
  ASSERT_TRUE(zk::lut::ReadCubeContents(path.c_str(), &contents, &reason, &line)) << reason;
  EXPECT_EQ(contents.kind, zk::lut::kTableShaper3D);
  // Three floats for each entry, the shaper's two entries first and the eight of the 3D table
  // after them: 30 in all. Index 1 is the green of the first shaper entry, index 5 the blue of the
  // second, and the 3D table starts at index 6.
  ASSERT_EQ(contents.values.size(), 3u * (2 + 8));
  EXPECT_EQ(contents.values[1], 0.25f);
  EXPECT_EQ(contents.values[5], 1.0f);
  // An input-range line holds one pair of numbers, which applies to all three channels. The 3D
  // table has no range line here and so gets 0..1.
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(contents.domain_1d.low[c], -0.5f);
    EXPECT_EQ(contents.domain_1d.high[c], 2.0f);
    EXPECT_EQ(contents.domain_3d.low[c], 0.0f);
    EXPECT_EQ(contents.domain_3d.high[c], 1.0f);
  }
  // DOMAIN lines belong to the first table: the shaper.
  path = WriteCube(
      "contents_domain",
      "DOMAIN_MIN 0 0.1 0.2\nDOMAIN_MAX 3 4 5\nLUT_1D_SIZE 2\nLUT_3D_SIZE 2\n" + Lines(10));
  ASSERT_TRUE(zk::lut::ReadCubeContents(path.c_str(), &contents, &reason, &line)) << reason;
  // Channels are picked so that their numbers differ: 0.2 is the blue of DOMAIN_MIN and 4 the
  // green of DOMAIN_MAX. The 3D table's green maximum must stay 1, which shows that the 4 did not
  // reach it.
  EXPECT_EQ(contents.domain_1d.low[2], 0.2f);
  EXPECT_EQ(contents.domain_1d.high[1], 4.0f);
  EXPECT_EQ(contents.domain_3d.high[1], 1.0f);
}

TEST(CubeLoader, InfoRefusesANullHandle) {
  zk::test::LogCapture log;
  int32_t kind = -7;
  EXPECT_EQ(zk_cube_info(nullptr, &kind, nullptr, nullptr), -1);
  // A refused call must leave the output as it was, so a caller cannot take -1 together with a
  // half-written answer.
  EXPECT_EQ(kind, -7);
  EXPECT_TRUE(log.Contains("zk_cube_info: null table handle", 16));
  zk_free_loaded_cube(nullptr);  // accepted
}

}  // namespace
