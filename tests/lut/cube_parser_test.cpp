// The .cube parser: what it returns and what it prints on standard output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/fixtures.h"
#include "zk.hpp"

namespace {

// Start value of the count and size outputs. Zero would not do: an empty file really does report a
// count of 0 and a size of 0, so it could not be told from outputs that were never written.
constexpr int32_t kUntouched = -7;

// What one call of the parser left behind. `returned` is kept apart from `values` because a
// non-null array with a count of 0 is a normal outcome for a refused header, while null means that
// the file could not be opened or read.
struct Parsed {
  bool returned = false;
  int32_t count = kUntouched;
  int32_t size = kUntouched;
  std::vector<float> values;
  std::string printed;
};

// The returned path matters beyond opening the file: the parser prints it, so tests that compare
// the whole printout build their expected text from it.
std::string WriteCube(const std::string &name, const std::string &contents) {
  std::string path = zk::test::FixturePath("cube-" + name + ".cube");
  EXPECT_TRUE(zk::test::WriteFile(path, contents)) << path;
  return path;
}

Parsed Parse(const std::string &path) {
  Parsed parsed;
  // Text still waiting in stdio's buffer is sent out before the capture begins, so that it cannot
  // turn up at the start of `printed`.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  // Owns the returned array only until Parse ends, which is why the values are copied into
  // `parsed` before returning.
  const zk::CubeTable array(zk_parse_cube(path.c_str(), &parsed.count, &parsed.size));
  parsed.printed = testing::internal::GetCapturedStdout();
  parsed.returned = array != nullptr;
  // `count` is a number of floats, not of table entries: 8 entries give 24. The test for a
  // positive count keeps an untouched -7 from being used as a length.
  if (array != nullptr && parsed.count > 0)
    parsed.values.assign(array.get(), array.get() + parsed.count);
  return parsed;
}

// The two status lines of the printed status block.
std::string StatusLines(int cube_status, const char *cube_text, int line_status,
                        const char *line_text) {
  // The block is compared as one piece of text, so the order of the two lines and the rows of
  // asterisks have to match too.
  char text[256];
  std::snprintf(text, sizeof text,
                "*******Status*******\np_cubeFile.status = %d : %s\np_line.status = %d : %s\n"
                "********************\n",
                cube_status, cube_text, line_status, line_text);
  return text;
}

std::string Lines(int count, const std::string &end = "\n") {
  // There is no modulo here, so every line differs from the others and a mix-up of lines shows in
  // the values. They may exceed 1: line k = 7 reads "0.875 1.75 0.5625". Multiples of 1/16 of this
  // size survive %g without rounding, which lets the order test compare floats for equality.
  std::string text;
  for (int k = 0; k < count; ++k) {
    char row[64];
    std::snprintf(row, sizeof row, "%g %g %g", k * 0.125, k * 0.25, 1.0 - k * 0.0625);
    text += row + end;
  }
  return text;
}

const char kEnd[] = "End Of File";
// What glibc's printf writes for a null string argument. Here it is ordinary text to compare with,
// expected where a status is printed without a description: 10, 20 and 21 in these tests.
const char kNull[] = "(null)";
const char kKeywords[] = "Parsing Keywords";
const char kDatas[] = "Parsing Datas";

// One file with the outputs and the two status lines it must give.
struct CubeCase {
  const char *name;
  std::string contents;
  // Floats accepted before the parser stopped. Three good lines followed by a bad one give 9, and
  // a fault in the header gives 0.
  int32_t count;
  // The number read from the size line, reported even when it is out of range, as with 257. It is
  // read with C prefixes, so 0x21 is 33 and 010 is 8. 4294967298 is 2^32 + 2 and must come out as
  // 2147483647; wrapping would turn it into an acceptable 2.
  int32_t size;
  int cube_status;
  const char *cube_text;
  // 1 as long as the parser is still among the keywords, 2 once it has begun on the table. An
  // empty file therefore ends with 1, although its first status is the ordinary end of file.
  int line_status;
  const char *line_text;
};

void PrintTo(const CubeCase &c, std::ostream *out) { *out << c.name; }

class CubeCases : public testing::TestWithParam<CubeCase> {};

TEST_P(CubeCases, ReturnsTheAcceptedValuesAndPrintsTheStatus) {
  const CubeCase &c = GetParam();
  Parsed parsed = Parse(WriteCube(c.name, c.contents));
  // Holds for the faulty files as well: an error in the contents still returns an array, and the
  // caller has to look at the count.
  ASSERT_TRUE(parsed.returned) << parsed.printed;
  EXPECT_EQ(parsed.count, c.count) << parsed.printed;
  EXPECT_EQ(parsed.size, c.size);
  // Searches for the status block within the printout and ignores the rest, which differs from
  // case to case.
  EXPECT_NE(
      parsed.printed.find(StatusLines(c.cube_status, c.cube_text, c.line_status, c.line_text)),
      std::string::npos)
      << parsed.printed;
}

const std::string kSize2 = "LUT_3D_SIZE 2\n";

// Unlike zk_load_cube, the parser does not compare the number of table lines with the size: 65536
// entries announced and 3 given end normally with 9 values. Blank lines are skipped in both parts
// of the file, but a line of spaces or an indented comment is tolerated only in the header. Inside
// the table it stops the parsing, so two good lines before it leave 6 values and five leave 15.
INSTANTIATE_TEST_SUITE_P(
    Cube, CubeCases,
    testing::Values(
        CubeCase{"size2", kSize2 + Lines(8), 24, 2, 12, kEnd, 2, kDatas},
        CubeCase{"no_final_line_end", kSize2 + Lines(8).substr(0, Lines(8).size() - 1), 24, 2, 12,
                 kEnd, 2, kDatas},
        CubeCase{"empty_file", "", 0, 0, 12, kEnd, 1, kKeywords},
        CubeCase{"size_257", "LUT_3D_SIZE 257\n" + Lines(2), 0, 257, 22, "LUT Size Out Of Range", 1,
                 kKeywords},
        CubeCase{"size_1d_65536", "LUT_1D_SIZE 65536\n" + Lines(3), 9, 65536, 12, kEnd, 2, kDatas},
        CubeCase{"size_1d_1", "LUT_1D_SIZE 1\n" + Lines(2), 0, 1, 22, "LUT Size Out Of Range", 1,
                 kKeywords},
        CubeCase{"size_1d_65537", "LUT_1D_SIZE 65537\n" + Lines(2), 0, 65537, 22,
                 "LUT Size Out Of Range", 1, kKeywords},
        CubeCase{"size_3d_256", "LUT_3D_SIZE 256\n" + Lines(1), 3, 256, 12, kEnd, 2, kDatas},
        CubeCase{"size_3d_1", "LUT_3D_SIZE 1\n" + Lines(1), 0, 1, 22, "LUT Size Out Of Range", 1,
                 kKeywords},
        CubeCase{"size_hex", "LUT_3D_SIZE 0x21\n" + Lines(1), 3, 33, 12, kEnd, 2, kDatas},
        CubeCase{"size_octal", "LUT_1D_SIZE 010\n" + Lines(1), 3, 8, 12, kEnd, 2, kDatas},
        CubeCase{"size_wrapping", "LUT_3D_SIZE 4294967298\n" + Lines(1), 0, 2147483647, 22,
                 "LUT Size Out Of Range", 1, kKeywords},
        CubeCase{"size_missing", "LUT_3D_SIZE  \n" + Lines(1), 0, 0, 22, "LUT Size Out Of Range", 1,
                 kKeywords},
        CubeCase{"second_size", kSize2 + "LUT_1D_SIZE 4\n" + Lines(8), 0, 2, 20, kNull, 1,
                 kKeywords},
        CubeCase{"table_before_size", "TITLE x\n" + Lines(8), 0, 0, 22, "LUT Size Out Of Range", 1,
                 kKeywords},
        CubeCase{"domain_error", "DOMAIN_MIN 0 0 0.5\nDOMAIN_MAX 1 1 0.2\n" + kSize2 + Lines(8), 0,
                 2, 21, kNull, 1, kKeywords},
        // The table begins at a token whose first character is one of + , - . / or a digit;
        // the characters just outside that range (* and :) are unknown words.
        CubeCase{"table_starts_with_plus", kSize2 + "+0.5 0 1\n" + Lines(7), 24, 2, 12, kEnd, 2,
                 kDatas},
        CubeCase{"table_starts_with_point", kSize2 + ".5 .25 1\n" + Lines(7), 24, 2, 12, kEnd, 2,
                 kDatas},
        CubeCase{"table_starts_with_comma", kSize2 + ",5 0 1\n" + Lines(8), 0, 2, 24,
                 "Could Not Parse Table Data", 2, kDatas},
        CubeCase{"table_starts_with_slash", kSize2 + "/ 0 1\n" + Lines(8), 0, 2, 24,
                 "Could Not Parse Table Data", 2, kDatas},
        CubeCase{"words_next_to_the_table_range", kSize2 + "*x 1 2 3\n:y 1 2 3\n" + Lines(8), 24, 2,
                 12, kEnd, 2, kDatas},
        CubeCase{"two_numbers", kSize2 + Lines(3) + "0.5 0.5\n" + Lines(4), 9, 2, 24,
                 "Could Not Parse Table Data", 2, kDatas},
        CubeCase{"domain_two_numbers", "DOMAIN_MIN 0 0\n" + kSize2 + Lines(8), 0, 0, 23,
                 "Could Not Parse KeyWord", 1, kKeywords},
        CubeCase{"title_without_word", "TITLE  \n" + kSize2 + Lines(8), 0, 0, 23,
                 "Could Not Parse KeyWord", 1, kKeywords},
        // Tokens end at spaces only: a keyword alone on its line keeps its line end and is
        // an unknown word.
        CubeCase{"keyword_with_line_end", "TITLE\n" + kSize2 + Lines(8), 24, 2, 12, kEnd, 2,
                 kDatas},
        CubeCase{"spaces_in_header", kSize2 + "    \n" + Lines(8), 24, 2, 12, kEnd, 2, kDatas},
        CubeCase{"spaces_in_table", kSize2 + Lines(2) + "    \n" + Lines(6), 6, 2, 24,
                 "Could Not Parse Table Data", 2, kDatas},
        CubeCase{"indented_comment_in_header", " # graded\n" + kSize2 + Lines(8), 24, 2, 12, kEnd,
                 2, kDatas},
        CubeCase{"indented_comment_in_table", kSize2 + Lines(5) + " # graded\n" + Lines(3), 15, 2,
                 24, "Could Not Parse Table Data", 2, kDatas},
        CubeCase{"comments_and_empty_lines",
                 "# one\n\n" + kSize2 + "\n" + Lines(4) + "# two\n\n" + Lines(4) + "\n", 24, 2, 12,
                 kEnd, 2, kDatas},
        CubeCase{"windows_line_ends",
                 "TITLE \"Warm\"\r\n\r\nLUT_3D_SIZE 2\r\n\r\n" + Lines(8, "\r\n") + "\r\n", 24, 2,
                 12, kEnd, 2, kDatas}),
    [](const testing::TestParamInfo<CubeCase> &info) { return std::string(info.param.name); });

TEST(CubeParser, ValuesComeBackInFileOrder) {
  Parsed parsed = Parse(WriteCube("order", "LUT_3D_SIZE 2\n" + Lines(8)));
  ASSERT_EQ(parsed.values.size(), 24u);
  for (int k = 0; k < 8; ++k) {  // the values are exact in binary
    EXPECT_EQ(parsed.values[3 * k], k * 0.125f);
    EXPECT_EQ(parsed.values[3 * k + 1], k * 0.25f);
    EXPECT_EQ(parsed.values[3 * k + 2], 1.0f - k * 0.0625f);
  }
  // Cut short by a bad line: the values before it.
  Parsed cut = Parse(WriteCube("order_cut", "LUT_3D_SIZE 2\n0.5 0.25 1\n-1e-3 +2 .5\n1 2\n"));
  // A minus sign, an exponent, a plus sign and a leading point must all be read as numbers. The
  // last line has two numbers where three are needed, and neither of them is kept: six values
  // remain from the two lines before it.
  EXPECT_EQ(cut.values, (std::vector<float>{0.5f, 0.25f, 1.0f, -1e-3f, 2.0f, 0.5f}));
}

TEST(CubeParser, PrintsEveryStepOfAWholeFile) {
  // Each line brings out a different message: a comment, an empty line, a title cut at its first
  // space, an unknown word, a domain, a size, and a blank line with a carriage return inside the
  // table.
  std::string path = WriteCube(
      "printout",
      "# made by test\n\nTITLE \"Warm look\"\nFOO bar\nDOMAIN_MIN 0 0 0\nLUT_1D_SIZE 2\n0 0 0\n"
      "\r\n1 1 1\n");
  Parsed parsed = Parse(path);
  EXPECT_EQ(parsed.count, 6);
  const std::string header_open = "*************** Show LUT Info ***************\n";
  const std::string header_close = "*************** End Stat ***************\n\n";
  // The LUT block appears twice. At FOO no size is known, so the type is 0 and the domains print
  // no components; when the data starts, the type is 1 and one component is printed for each. The
  // first table line is noticed in the keyword stage, so its "0" is reported as an unknown keyword
  // just before the data begins. Later table lines print nothing.
  std::string expected = "Open File: " + path + "  \n" +
                         "comment found : # made by test\n"
                         "jump found\n"
                         "word found : TITLE \n"
                         "word found : FOO \n"
                         "Unknown KeyWord \n" +
                         header_open +
                         "title = \"Warm \n"
                         "type = 0 \n"
                         "size = 0 \n"
                         "domainMin = \n"
                         "domainMax = \n" +
                         header_close +
                         "word found : DOMAIN_MIN \n"
                         "word found : LUT_1D_SIZE \n"
                         "word found : 0 \n"
                         "Unknown KeyWord \n"
                         "Start Parsing Data \n" +
                         header_open +
                         "title = \"Warm \n"
                         "type = 1 \n"
                         "size = 2 \n"
                         "domainMin = 0.000000\t\n"
                         "domainMax = 1.000000\t\n" +
                         header_close + "invalid found : \r\n" + StatusLines(12, kEnd, 2, kDatas) +
                         "Close File: " + path + " \n";
  EXPECT_EQ(parsed.printed, expected);
}

TEST(CubeParser, ThreeDimensionalHeaderPrintsThreeDomainComponents) {
  Parsed parsed = Parse(WriteCube("domain3", "DOMAIN_MAX 2 4 8\nLUT_3D_SIZE 2\n" + Lines(8)));
  EXPECT_EQ(parsed.count, 24);
  // The counterpart of the 1D printout above, which shows one component. DOMAIN_MAX uses three
  // different numbers so that their order is visible, and the absent DOMAIN_MIN prints as zeros.
  EXPECT_NE(parsed.printed.find("domainMin = 0.000000\t0.000000\t0.000000\t\n"
                                "domainMax = 2.000000\t4.000000\t8.000000\t\n"),
            std::string::npos)
      << parsed.printed;
}

TEST(CubeParser, MissingFileReturnsNullAndLeavesTheOutputsAlone) {
  std::string path = zk::test::FixturePath("cube-does-not-exist.cube");
  Parsed parsed = Parse(path);
  EXPECT_FALSE(parsed.returned);
  EXPECT_EQ(parsed.count, kUntouched);
  EXPECT_EQ(parsed.size, kUntouched);
  // The comparison is exact: a file that never opened still gets its closing line, but no status
  // block.
  EXPECT_EQ(parsed.printed, "Open File: " + path + "  \nError Open \nClose File: " + path + " \n");
}

TEST(CubeParser, UnreadableStreamReturnsNullAfterTheReadError) {
  // A directory opens for reading but every read fails.
  std::string path = zk::test::FixturePath("cube-directory");
  mkdir(path.c_str(), 0755);
  Parsed parsed = Parse(path);
  EXPECT_FALSE(parsed.returned);
  EXPECT_EQ(parsed.count, kUntouched);
  EXPECT_EQ(parsed.size, kUntouched);
  // After a failed read, the status block follows the closing line, whereas a file read to its end
  // prints it before that line. A test that fixes this order would notice if the two paths were
  // merged.
  EXPECT_EQ(parsed.printed, "Open File: " + path + "  \nError Read \nClose File: " + path + " \n" +
                                StatusLines(10, kNull, 1, kKeywords));
}

TEST(CubeParser, LongPathTokenAndTitleAreCutToTheirFields) {
  // A path of more than 199 characters in nested directories.
  std::string dir = zk::test::FixturePath("cube-long");
  mkdir(dir.c_str(), 0755);
  // Four levels of 61 characters each add 244, so the path passes 199 wherever the fixtures live.
  // Each name stays at 60 characters, because file systems commonly limit a single name to 255.
  for (int level = 0; level < 4; ++level) {
    dir += "/" + std::string(60, static_cast<char>('a' + level));
    mkdir(dir.c_str(), 0755);
  }
  std::string path = dir + "/table.cube";
  ASSERT_GT(path.size(), 199u);
  // Title and token are both longer than the part the printout may hold: 199 of the title's 300
  // characters and 49 of the token's 120. The token is followed by a space in the file, since only
  // a space ends it.
  std::string title(300, 't');
  std::string token(120, 'K');
  ASSERT_TRUE(zk::test::WriteFile(
      path, "TITLE " + title + "\n" + token + " 1\nLUT_3D_SIZE 2\n" + Lines(8)));

  Parsed parsed = Parse(path);
  ASSERT_TRUE(parsed.returned);
  EXPECT_EQ(parsed.count, 24);  // the whole path was opened
  EXPECT_EQ(parsed.printed.find("Open File: " + path.substr(0, 199) + "  \n"), 0u);
  EXPECT_NE(parsed.printed.find("Close File: " + path.substr(0, 199) + " \n"), std::string::npos);
  EXPECT_NE(parsed.printed.find("word found : " + token.substr(0, 49) + " \n"), std::string::npos);
  EXPECT_NE(parsed.printed.find("title = " + title.substr(0, 199) + " \n"), std::string::npos);
  // The line above finds the first 199 characters; this one makes sure that a run of 200 appears
  // nowhere else in the printout either.
  EXPECT_EQ(parsed.printed.find(title.substr(0, 200)), std::string::npos);
}

TEST(CubeParser, LargeTableGrowsWithoutLimit) {
  // 65 * 65 * 65 is 274625 entries, or 823875 floats, so the array has to grow well past what the
  // small files need.
  const int n = 65;
  std::string contents = "TITLE big\nLUT_3D_SIZE 65\n";
  contents.reserve(static_cast<size_t>(n) * n * n * 24);
  char row[64];
  // Red runs fastest and blue slowest, so the entry for (r, g, b) is number r + 65 * g + 65 * 65 *
  // b.
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        std::snprintf(row, sizeof row, "%.6f %.6f %.6f\n", r / 64.0, g / 64.0, b / 64.0);
        contents += row;
      }
  Parsed parsed = Parse(WriteCube("65", contents));
  // Asserted before the loop below, which indexes `values` up to the last entry.
  ASSERT_EQ(parsed.count, 3 * n * n * n);
  EXPECT_EQ(parsed.size, n);
  const float kSixDigits = 1e-6f;  // the file's decimal places
  for (int at : {0, 1, 65, 65 * 65, 65 * 65 * 65 - 1, 123456}) {
    // Undoes the order in which the file was written. Entry 123456 gives r = 21, g = 14 and b =
    // 29, since 21 + 14 * 65 + 29 * 4225 = 123456.
    int r = at % n, g = at / n % n, b = at / (n * n);
    EXPECT_NEAR(parsed.values[3 * at], r / 64.0f, kSixDigits) << at;
    EXPECT_NEAR(parsed.values[3 * at + 1], g / 64.0f, kSixDigits) << at;
    EXPECT_NEAR(parsed.values[3 * at + 2], b / 64.0f, kSixDigits) << at;
  }
  EXPECT_NE(parsed.printed.find(StatusLines(12, kEnd, 2, kDatas)), std::string::npos);
}

}  // namespace
