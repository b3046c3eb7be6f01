// The tool's option parser: strict numbers, range wording, and the checks
// CommandLine makes before a command runs.
#include "common/cli.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

TEST(ParseReal, TakesPlainDecimalsAndRefusesEverythingElse) {
  struct Case {
    const char *text;
    bool ok;
    double value;
  };
  // The refused rows include forms that strtod would accept, such as nan, inf, hexadecimal and a
  // leading space. 1e999 is well formed but overflows a double.
  const Case cases[] = {{"0", true, 0},       {"1.5", true, 1.5}, {"-2", true, -2},
                        {"+.25", true, .25},  {"3.", true, 3},    {"1e3", true, 1000},
                        {"2E-2", true, 0.02}, {"", false, 0},     {"nan", false, 0},
                        {"inf", false, 0},    {"-inf", false, 0}, {"0x10", false, 0},
                        {"1e999", false, 0},  {" 1", false, 0},   {"1 ", false, 0},
                        {"1e", false, 0},     {".", false, 0},    {"1,5", false, 0}};
  for (const Case &c : cases) {
    // No row expects -99, so a parser that reports success without storing a value fails the
    // comparison below.
    double value = -99;
    EXPECT_EQ(zk::tool::ParseReal(c.text, &value), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
  }
}

TEST(ParseWhole, TakesDecimalDigitsOnly) {
  long value = 0;
  EXPECT_TRUE(zk::tool::ParseWhole("010", &value));
  EXPECT_EQ(value, 10);  // never octal
  EXPECT_TRUE(zk::tool::ParseWhole("-5", &value));
  EXPECT_EQ(value, -5);
  // The long run of nines exceeds a 64-bit long, so overflow must be refused and not wrapped or
  // clamped.
  for (const char *bad : {"", "-", "0x10", "2.5", "1e3", "99999999999999999999", "7a"})
    EXPECT_FALSE(zk::tool::ParseWhole(bad, &value)) << bad;
}

TEST(ParseSize, TakesWidthByHeightWithinBounds) {
  int w = 0, h = 0;
  EXPECT_TRUE(zk::tool::ParseSize("640x480", &w, &h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // 65537 is one more than 2^16 and must be refused for its size alone. 0x10 has the shape of a
  // size, but its width is zero.
  for (const char *bad : {"12", "0x10", "10x0", "x10", "10x", "-5x5", "65537x1", "1.5x2"})
    EXPECT_FALSE(zk::tool::ParseSize(bad, &w, &h)) << bad;
}

TEST(Range, DescribesAndContainsItsValues) {
  using zk::tool::Range;
  EXPECT_EQ(Range::AtLeast(0).Describe(), "0 or more");
  EXPECT_EQ(Range::Above(0).Describe(), "above 0");
  EXPECT_EQ(Range::Between(0, 51).Describe(), "from 0 to 51");
  // A limit chained onto a range narrows it and keeps the other end: 8 is inside, while 0 stays
  // outside because Above excludes its bound.
  EXPECT_EQ(Range::Above(0).AtMost(8).Describe(), "above 0 and at most 8");
  EXPECT_TRUE(Range::Above(0).AtMost(8).Contains(8));
  EXPECT_FALSE(Range::Above(0).AtMost(8).Contains(0));
  // Every ordered comparison with NaN is false, so a check written as neither too small nor too
  // large would let it through even here.
  EXPECT_FALSE(Range::Any().Contains(std::numeric_limits<double>::quiet_NaN()));
  // Below makes the upper end exclusive, although Between on its own describes a range up to 1.
  EXPECT_FALSE(Range::Between(0, 1).Below(1).Contains(1));
}

// Runs a CommandLine with the given arguments; returns Ready() and the status.
struct Parsed {
  bool ready = false;
  int status = -1;
  double at = 0;
  // Starts inside the 1 to 9 that Parse allows for --count. The status above starts at -1, which
  // is neither of the values the tests expect, 0 and 2.
  long count = 3;
  bool grey = false;
  std::string file, out;
  std::vector<std::string> moves;
};

// Takes its own copy of the arguments because argv needs writable characters. The strings must
// outlive the parser, which is handed pointers into them.
Parsed Parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "test");
  std::vector<char *> argv;
  // The pointers are taken only after the program name is inserted, since an insertion can move
  // the strings and leave earlier pointers dangling.
  for (std::string &argument : arguments) argv.push_back(argument.data());
  zk::tool::CommandLine cli("test", static_cast<int>(argv.size()), argv.data());
  // The options store through pointers into this object, so it has to exist before they are
  // declared and stay in place until Ready has run.
  Parsed parsed;
  cli.Positional("FILE", "input", &parsed.file);
  cli.Real("--at", "SECONDS", zk::tool::Range::AtLeast(0), "time", &parsed.at).Required();
  cli.Integer("--count", "N", zk::tool::Range::Between(1, 9), "count", &parsed.count);
  cli.Flag("--grey", "grey", &parsed.grey);
  cli.Text("-o", "OUT", "output", &parsed.out);
  cli.Repeated("--move", "M", "a move", &parsed.moves);
  // Every option is declared by now, and the status is read only after Ready has judged the line.
  parsed.ready = cli.Ready();
  parsed.status = cli.status();
  return parsed;
}

TEST(CommandLine, StoresValuesInAnyOrder) {
  // Covers both ways to attach a value, with an equals sign and as the next argument. The output
  // name starts with a dash and must still be taken as the value of -o, not as an unknown option.
  Parsed p = Parse({"--count=4", "--at", "1.5", "in.mp4", "--grey", "--move", "a", "--move", "b",
                    "-o", "-x.png"});
  ASSERT_TRUE(p.ready);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.file, "in.mp4");
  EXPECT_DOUBLE_EQ(p.at, 1.5);
  EXPECT_EQ(p.count, 4);
  EXPECT_TRUE(p.grey);
  EXPECT_EQ(p.out, "-x.png");
  EXPECT_EQ(p.moves, (std::vector<std::string>{"a", "b"}));
  // After a bare -- an argument with a leading dash is positional.
  EXPECT_EQ(Parse({"--at", "0", "--", "-file"}).file, "-file");
}

TEST(CommandLine, RefusesEachProblemWithTheUsageStatus) {
  // Each row breaks one rule: a value out of range or malformed, a missing option, file or value,
  // a surplus argument, an unknown option, or a value given to a flag.
  const std::vector<std::vector<std::string>> bad = {{"in", "--at", "-1"},
                                                     {"in", "--at", "nan"},
                                                     {"in", "--at", "0x10"},
                                                     {"in"},
                                                     {"--at", "1"},
                                                     {"in", "extra", "--at", "1"},
                                                     {"in", "--at", "1", "--x"},
                                                     {"in", "--at", "1", "--count", "0"},
                                                     {"in", "--at", "1", "--count", "2.5"},
                                                     {"in", "--at"},
                                                     {"in", "--at", "1", "--grey=1"}};
  for (const auto &arguments : bad) {
    Parsed p = Parse(arguments);
    EXPECT_FALSE(p.ready) << arguments.back();
    EXPECT_EQ(p.status, 2) << arguments.back();
  }
}

TEST(CommandLine, HelpStopsWithStatusZeroWhateverElseIsWrong) {
  for (const char *help : {"--help", "-h"}) {
    // The line has a bad number ahead of the help option and no input file, yet help must win over
    // both.
    Parsed p = Parse({"--at", "nan", help});
    EXPECT_FALSE(p.ready);
    EXPECT_EQ(p.status, 0);
  }
}

// Declares the shared thread option on a parser of its own, without a required argument, so an
// empty command line is valid and must leave the count at 0.
TEST(CommandLine, ThreadsTakeACountOfZeroOrMore) {
  struct Case {
    std::vector<std::string> arguments;
    bool ready;
    long threads;
  } cases[] = {{{}, true, 0},
               {{"--threads", "3"}, true, 3},
               {{"--threads=1"}, true, 1},
               {{"--threads", "-1"}, false, 0},
               {{"--threads", "2.5"}, false, 0},
               {{"--threads", "x"}, false, 0}};
  for (Case &c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "test");
    std::vector<char *> argv;
    for (std::string &argument : arguments) argv.push_back(argument.data());
    zk::tool::CommandLine cli("test", static_cast<int>(argv.size()), argv.data());
    long threads = 0;
    zk::tool::DeclareThreads(cli, &threads);
    // For the row without arguments the message shows the inserted program name, so back() has an
    // element to return.
    EXPECT_EQ(cli.Ready(), c.ready) << arguments.back();
    // The count is compared only for accepted lines, as a refused one promises nothing about it.
    if (c.ready) {
      EXPECT_EQ(threads, c.threads);
    }
  }
}

}  // namespace
