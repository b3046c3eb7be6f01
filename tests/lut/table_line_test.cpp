// The direct table-line conversion against sscanf("%f %f %f").
#include "lut/table_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Both parsers read the same text, and their counts must match before values are compared.
// ASSERT_EQ returns only from this helper, so a mismatch still lets the caller go on to its next
// line.
void ExpectSameAsScanf(const std::string &text) {
  // Equal starting values keep the two arrays comparable even at an element that neither parser
  // writes.
  float fast[3] = {-7, -7, -7}, plain[3] = {-7, -7, -7};
  int fast_count = zk::lut::ReadTableLine(text.c_str(), fast);
  int plain_count = zk::lut::ReadTableLineScanf(text.c_str(), plain);
  ASSERT_EQ(fast_count, plain_count) << '"' << text << '"';
  // A count of zero or below, such as the EOF sscanf gives for empty input, compares nothing.
  for (int k = 0; k < plain_count && k < 3; ++k)  // bit for bit, signed zeros included
    EXPECT_EQ(std::memcmp(&fast[k], &plain[k], sizeof(float)), 0)
        << '"' << text << "\" value " << k << ": " << fast[k] << " vs " << plain[k];
}

TEST(TableLine, AgreesWithScanfOnUnusualLines) {
  // Short or malformed lines test where parsing stops; 16777217 is 2^24 + 1, which a float cannot
  // hold, so it tests rounding.
  const char *lines[] = {
      "0 0 0\n",
      "1 1 1",
      "0.5 0.25 0.125\r\n",
      "  .5\t+.25  -0.\n",
      "-0 -0.0 +0\n",
      "1e-3 2E2 3\n",
      "1e 2 3\n",
      "1e+ 2 3\n",
      "0x1p-2 1 1\n",
      "inf nan -INF\n",
      "0.1 0.2 0.3abc\n",
      "0.1 0.2 0.3e\n",
      "0.1,0.2,0.3\n",
      "0.1 0.2\n",
      ". . .\n",
      "- + .\n",
      "16777215 16777216 16777217\n",
      "0.12345678901 1 1\n",
      "0.1234567890 1 1\n",
      "000000000000000000001 1 1\n",
      "1 2 3 4\n",
      "1\v2\f3\n",
      "",
      "\n",
      "# 1 2 3\n",
      "0.333333343267 0.1 0.7\n",
      "99999999999999999999 1 1\n",
      "5. 6. 7.\n",
      "1..2 3 4\n",
  };
  for (const char *line : lines) ExpectSameAsScanf(line);
}

TEST(TableLine, AgreesWithScanfOnRandomDecimals) {
  // The fixed seed makes a failing line reproducible.
  std::mt19937 engine(42);
  std::uniform_int_distribution<int> places(0, 11), digits(1, 9), sign(0, 3);
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    for (int field = 0; field < 3; ++field) {
      // The remainder turns 1..9 into 0..3 whole digits: 4 and 8 give none, 9 gives one.
      int whole = digits(engine) % 4, fraction = places(engine);
      std::string number = sign(engine) == 0 ? "-" : (sign(engine) == 1 ? "+" : "");
      for (int d = 0; d < whole; ++d) number += static_cast<char>('0' + engine() % 10);
      if (fraction > 0 || whole == 0) number += '.';
      // With no whole digits and a fraction of 0, one digit is still written, giving ".4" rather
      // than a bare point.
      for (int d = 0; d < fraction || (whole == 0 && d == 0); ++d)
        number += static_cast<char>('0' + engine() % 10);
      line += number + (field < 2 ? " " : "\n");
    }
    ExpectSameAsScanf(line);
  }
}

}  // namespace
