// The command line of a zk command: every argument and option declared once,
// with its value range and a line of help, then parsed and checked in one go.
// The same declarations print `zk COMMAND --help`, so the help, the checks and
// the messages cannot disagree.
//
//   zk::tool::CommandLine cli("frame", argc, argv);
//   std::string file, out;
//   double at = 0, scale = 1;
//   cli.Positional("FILE", "media file to read", &file);
//   cli.Real("--at", "SECONDS", zk::tool::Range::AtLeast(0), "time of the picture", &at)
//       .Required();
//   cli.Real("--scale", "F", zk::tool::Range::Above(0).AtMost(8), "picture size factor", &scale);
//   cli.Text("-o", "OUT.png", "picture to write", &out).Required();
//   if (!cli.Ready()) return cli.status();  // 0 after --help, 2 after a usage error
//
// Declare every argument and option before Ready(), whatever the command
// later does with them: the help lists what was declared, in that order.
// Values reach the bound variables in Ready(); a variable keeps its value
// (shown in the help as the default) when its option is not given. Numbers
// are plain decimals: hexadecimal, "nan", "inf" and trailing text are refused,
// and so is any value outside the option's range. Each problem is one message
// on standard error, "zk COMMAND: PROBLEM", then the usage line(s).
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace zk::tool {

// The values a number may take: each end open, closed or absent (any finite
// number when neither is set).
class Range {
 public:
  static Range Any() { return Range(); }
  static Range AtLeast(double low) { return Range().From(low, false); }
  static Range Above(double low) { return Range().From(low, true); }
  static Range Between(double low, double high) { return AtLeast(low).AtMost(high); }
  Range AtMost(double high) const { return To(high, false); }
  Range Below(double high) const { return To(high, true); }

  bool Contains(double value) const;
  // "0 or more", "above 0", "from 0 to 51", "above 0 and at most 8", "below 1",
  // "any number" ...
  std::string Describe() const;

 private:
  Range From(double low, bool open) const;
  Range To(double high, bool open) const;
  struct End {
    bool set = false, open = false;
    double value = 0;
  };
  End low_, high_;
};

// Strict decimal numbers, as the options read them: an optional sign, digits
// with an optional fraction and exponent, nothing before or after; finite.
bool ParseReal(const std::string &text, double *value);
// Decimal digits with an optional sign, within long's range.
bool ParseWhole(const std::string &text, long *value);
// A number as the messages and the help show it: whole numbers without a
// fraction, others as "%g" does.
std::string FormatNumber(double value);
// "WxH" with both sides whole numbers from 1 to 65536.
bool ParseSize(const std::string &text, int *width, int *height);

class CommandLine {
 public:
  class Option;

  // argv[0] is the command name (as the registry passes it).
  CommandLine(const char *command, int argc, char **argv);
  CommandLine(const CommandLine &) = delete;
  CommandLine &operator=(const CommandLine &) = delete;

  // A required positional argument, in declaration order.
  Option &Positional(const char *name, const char *help, std::string *value);
  // An optional positional argument after the required ones.
  Option &OptionalPositional(const char *name, const char *help, std::string *value);

  // An option without a value: true when given.
  Option &Flag(const char *name, const char *help, bool *value);
  Option &Text(const char *name, const char *metavar, const char *help, std::string *value);
  // Every value given for a repeatable option, in order.
  Option &Repeated(const char *name, const char *metavar, const char *help,
                   std::vector<std::string> *values);
  Option &Real(const char *name, const char *metavar, Range range, const char *help, double *value);
  Option &Integer(const char *name, const char *metavar, Range range, const char *help,
                  long *value);
  // One of `choices`; the metavar lists them ("h264|hevc").
  Option &Choice(const char *name, std::vector<std::string> choices, const char *help,
                 std::string *value);
  // "WxH" in pixels, each side from 1 to 65536.
  Option &Size(const char *name, const char *metavar, const char *help, int *width, int *height);

  // Parses and checks every argument against the declarations. False when the
  // command must stop: after --help or -h (the help printed on standard
  // output, status() 0) or after a usage error (the message and the usage on
  // standard error, status() 2).
  bool Ready();
  int status() const { return status_; }

  // Whether the option was given (after Ready()).
  bool Has(const char *name) const;

  // A usage problem the command finds itself, such as two options that do
  // not fit together: "zk COMMAND: PROBLEM" and the usage on standard error.
  // Returns 2.
  int Problem(const std::string &problem) const;

  // The help text: usage, summary, arguments and options with their ranges
  // and defaults.
  std::string Help() const;

  class Option {
   public:
    // The option must be given.
    Option &Required() {
      required_ = true;
      return *this;
    }
    // Replaces the default shown in the help ("the source's rate").
    Option &DefaultText(const char *text) {
      default_text_ = text;
      return *this;
    }

   private:
    friend class CommandLine;
    // Sets one field: the declarations are one chain each.
    template <typename Field, typename Value>
    Option &With(Field Option::*field, Value value) {
      this->*field = std::move(value);
      return *this;
    }
    enum class Kind { kPositional, kFlag, kText, kRepeated, kReal, kInteger, kChoice, kSize };
    Kind kind_ = Kind::kText;
    std::string name_, metavar_, help_, default_text_;
    bool required_ = false, optional_positional_ = false, given_ = false;
    Range range_;
    std::vector<std::string> choices_;
    std::string *text_ = nullptr;
    std::vector<std::string> *texts_ = nullptr;
    bool *flag_ = nullptr;
    double *real_ = nullptr;
    long *integer_ = nullptr;
    int *width_ = nullptr, *height_ = nullptr;

    bool TakesValue() const;
    std::string Default() const;
    std::string Describe() const;  // the help's line after the name
  };

 private:
  Option &Add(Option::Kind kind, const char *name, const char *metavar, const char *help);
  Option *Find(const std::string &name);
  // Stores one value of option `option`; false with `error` set when it is refused.
  bool Store(Option &option, const std::string &value, std::string *error);

  std::string command_;
  std::vector<std::string> arguments_;
  std::deque<Option> options_;  // stable addresses for the returned references
  mutable int status_ = 0;      // set by Problem() too
};

// "--threads N" of the commands that do heavy work.
inline const char kThreadsOption[] = "--threads";

// "--threads N" declared on a CommandLine, bound to `count` (default
// ZK_WORKERS_PER_PROCESSOR); hand the value to UseThreads once the line is
// Ready().
CommandLine::Option &DeclareThreads(CommandLine &cli, long *count);
// zk_set_worker_threads(count): ZK_WORKERS_PER_PROCESSOR (0) one thread per
// hardware thread, ZK_WORKERS_CALLING_THREAD (1) the calling thread only, n at
// most n.
void UseThreads(long count);

}  // namespace zk::tool
