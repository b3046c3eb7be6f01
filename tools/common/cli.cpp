/*
 * Parses a command's arguments against its declared options and builds the help and the error
 * messages from the same declarations. The declaring methods fill options_ through Add and With,
 * each entry pointing at a variable of the caller, which must therefore outlive the parsing and
 * any call of Help. Ready looks for a help request first, then sorts arguments_ into positional
 * words and options, and passes option values to Store to be checked and written. Positional words
 * are handed out after that, and missing required options are looked for last. Usage errors go
 * through Problem, which sets status_.
 */
#include "common/cli.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/command_table.h"
#include "zk.h"

namespace zk::tool {
namespace {

std::string Number(double value) { return FormatNumber(value); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An argument that starts with '-' but is a negative number, not an option.
bool LooksNumeric(const std::string &text) {
  double value = 0;
  // "-5" and "-.5" count as numbers; "-o" does not, and a lone "-" is too short.
  return text.size() >= 2 && text[0] == '-' && ParseReal(text, &value);
}

// "a or b", "a, b or c".
std::string Alternatives(const std::vector<std::string> &choices) {
  std::string text;
  for (size_t i = 0; i < choices.size(); ++i) {
    // The last choice is joined with " or ", the earlier ones with a comma: for three choices, i =
    // 1 adds ", " and i = 2 adds " or ".
    if (i > 0) text += i + 1 == choices.size() ? " or " : ", ";
    text += choices[i];
  }
  return text;
}

// Appends `text` to `out` broken into lines of at most `width` characters,
// every line after the first indented by `indent` spaces.
void Wrap(const std::string &text, size_t first_column, size_t indent, size_t width,
          std::string *out) {
  // Counts the characters already on the current line, including what the caller wrote before the
  // text.
  size_t column = first_column;
  size_t start = 0;
  bool first_word = true;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The 1 is the space before the word. With width 100 and column 95, a word of 4 letters fits
    // exactly and one of 5 moves to the next line. A word is never split, so one longer than the
    // width still overruns it.
    if (!first_word && column + 1 + word.size() > width) {
      *out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!first_word) {
      *out += ' ';
      ++column;
    }
    *out += word;
    column += word.size();
    first_word = false;
    start = end + 1;
  }
}

}  // namespace

std::string FormatNumber(double value) {
  char text[64];
  // Whole values below 1e15 are printed in full, because "%g" keeps six significant digits and
  // would show 1234567 as 1.23457e+06.
  if (std::fabs(value) < 1e15 && value == std::floor(value))
    std::snprintf(text, sizeof text, "%.0f", value);
  else
    std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Works on a copy and replaces just the low end, as To does for the high end, so chained calls add
// up: Above(0).AtMost(8) keeps the open 0 and gains the closed 8.
Range Range::From(double low, bool open) const {
  Range range = *this;
  range.low_ = {true, open, low};
  return range;
}

Range Range::To(double high, bool open) const {
  Range range = *this;
  range.high_ = {true, open, high};
  return range;
}

bool Range::Contains(double value) const {
  // NaN compares false with both bounds and would otherwise pass as inside any range.
  if (!std::isfinite(value)) return false;
  // An open end refuses the bound itself: 0 is outside Above(0) but inside AtLeast(0).
  if (low_.set && (low_.open ? value <= low_.value : value < low_.value)) return false;
  if (high_.set && (high_.open ? value >= high_.value : value > high_.value)) return false;
  return true;
}

std::string Range::Describe() const {
  const std::string low = Number(low_.value), high = Number(high_.value);
  if (low_.set && high_.set) {
    if (!low_.open && !high_.open) return "from " + low + " to " + high;
    return (low_.open ? "above " : "at least ") + low + " and " +
           (high_.open ? "below " : "at most ") + high;
  }
  if (low_.set) return low_.open ? "above " + low : low + " or more";
  if (high_.set) return high_.open ? "below " + high : high + " or less";
  return "any number";
}

// Checks the spelling by hand before calling strtod, which would also take leading spaces,
// hexadecimal, "inf" and "nan". The result is written only on success, so a refused text leaves
// the caller's variable alone.
bool ParseReal(const std::string &text, double *value) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Counted on both sides of the point together, so "5." and ".5" pass but "." does not.
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++exponent_digits;
    // An exponent mark needs digits after it: "1e" and "1e+" are refused.
    if (exponent_digits == 0) return false;
  }
  if (i != text.size()) return false;
  const double parsed = std::strtod(text.c_str(), nullptr);
  // A well-formed number can still be too large: "1e999" becomes infinity here.
  if (!std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

bool ParseWhole(const std::string &text, long *value) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Refuses the empty text and a lone sign.
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (!IsDigit(text[k])) return false;
  // strtol reports overflow through errno and returns a clamped value; a success does not reset
  // errno, so an old ERANGE must be cleared first.
  errno = 0;
  const long parsed = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  *value = parsed;
  return true;
}

bool ParseSize(const std::string &text, int *width, int *height) {
  // Splits at the first 'x'; in "1x2x3" the second side becomes "2x3", which ParseWhole refuses.
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  const std::string w_text = text.substr(0, x), h_text = text.substr(x + 1);
  long w = 0, h = 0;
  // ParseWhole accepts a sign, so each side must start with a digit here to keep out "+640x480".
  for (const std::string *side : {&w_text, &h_text})
    if (side->empty() || !IsDigit((*side)[0])) return false;
  if (!ParseWhole(w_text, &w) || !ParseWhole(h_text, &h)) return false;
  // The upper limit also keeps both casts to int within range. Neither output is written unless
  // both sides pass.
  if (w < 1 || h < 1 || w > 65536 || h > 65536) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

bool CommandLine::Option::TakesValue() const {
  return kind_ != Kind::kFlag && kind_ != Kind::kPositional;
}

// Reads the bound variable as it is now, so it gives the default only until Store has changed that
// variable.
std::string CommandLine::Option::Default() const {
  if (!default_text_.empty()) return default_text_;
  switch (kind_) {
    case Kind::kText:
    case Kind::kChoice:
      return text_->empty() ? "" : *text_;
    case Kind::kReal:
      return Number(*real_);
    case Kind::kInteger:
      return std::to_string(*integer_);
    case Kind::kSize:
      // A size with a side of 0 or less counts as having no default.
      return *width_ > 0 && *height_ > 0 ? std::to_string(*width_) + "x" + std::to_string(*height_)
                                         : "";
    default:
      return "";
  }
}

std::string CommandLine::Option::Describe() const {
  std::string text = help_;
  if (kind_ == Kind::kReal || kind_ == Kind::kInteger) {
    std::string range = range_.Describe();
    if (kind_ == Kind::kInteger && range == "any number") range = "any whole number";
    text += (text.empty() ? "" : "; ") + range;
  } else if (kind_ == Kind::kSize) {
    text += "; each side from 1 to 65536";
  }
  if (kind_ == Kind::kRepeated) text += "; may be repeated";
  // A required option shows no default, since its variable's starting value would not be used.
  if (required_ && kind_ != Kind::kPositional) {
    text += "; required";
  } else if (kind_ != Kind::kFlag && kind_ != Kind::kPositional && kind_ != Kind::kRepeated) {
    const std::string fallback = Default();
    if (!fallback.empty()) text += "; default " + fallback;
  }
  return text;
}

CommandLine::CommandLine(const char *command, int argc, char **argv) : command_(command) {
  for (int i = 1; i < argc; ++i) arguments_.emplace_back(argv[i]);
}

CommandLine::Option &CommandLine::Add(Option::Kind kind, const char *name, const char *metavar,
                                      const char *help) {
  options_.emplace_back();
  Option &option = options_.back();
  option.kind_ = kind;
  option.name_ = name;
  // Positional and Flag pass a null metavar, from which a std::string cannot be assigned.
  option.metavar_ = metavar != nullptr ? metavar : "";
  option.help_ = help;
  return option;
}

CommandLine::Option &CommandLine::Positional(const char *name, const char *help,
                                             std::string *value) {
  return Add(Option::Kind::kPositional, name, nullptr, help).With(&Option::text_, value).Required();
}

CommandLine::Option &CommandLine::OptionalPositional(const char *name, const char *help,
                                                     std::string *value) {
  // required_ stays false, so Ready leaves the variable untouched when the words run out; the
  // extra field only puts brackets around the name in Help.
  return Add(Option::Kind::kPositional, name, nullptr, help)
      .With(&Option::text_, value)
      .With(&Option::optional_positional_, true);
}

CommandLine::Option &CommandLine::Flag(const char *name, const char *help, bool *value) {
  return Add(Option::Kind::kFlag, name, nullptr, help).With(&Option::flag_, value);
}

CommandLine::Option &CommandLine::Text(const char *name, const char *metavar, const char *help,
                                       std::string *value) {
  return Add(Option::Kind::kText, name, metavar, help).With(&Option::text_, value);
}

CommandLine::Option &CommandLine::Repeated(const char *name, const char *metavar, const char *help,
                                           std::vector<std::string> *values) {
  return Add(Option::Kind::kRepeated, name, metavar, help).With(&Option::texts_, values);
}

CommandLine::Option &CommandLine::Real(const char *name, const char *metavar, Range range,
                                       const char *help, double *value) {
  return Add(Option::Kind::kReal, name, metavar, help)
      .With(&Option::range_, range)
      .With(&Option::real_, value);
}

CommandLine::Option &CommandLine::Integer(const char *name, const char *metavar, Range range,
                                          const char *help, long *value) {
  return Add(Option::Kind::kInteger, name, metavar, help)
      .With(&Option::range_, range)
      .With(&Option::integer_, value);
}

CommandLine::Option &CommandLine::Choice(const char *name, std::vector<std::string> choices,
                                         const char *help, std::string *value) {
  std::string metavar;
  // Must run before choices is moved from below. Add copies the text into the option, so a local
  // string is enough.
  for (const std::string &choice : choices) metavar += (metavar.empty() ? "" : "|") + choice;
  return Add(Option::Kind::kChoice, name, metavar.c_str(), help)
      .With(&Option::choices_, std::move(choices))
      .With(&Option::text_, value);
}

CommandLine::Option &CommandLine::Size(const char *name, const char *metavar, const char *help,
                                       int *width, int *height) {
  return Add(Option::Kind::kSize, name, metavar, help)
      .With(&Option::width_, width)
      .With(&Option::height_, height);
}

// Positional names are skipped: they are labels for the help, not something to type.
CommandLine::Option *CommandLine::Find(const std::string &name) {
  for (Option &option : options_)
    if (option.kind_ != Option::Kind::kPositional && option.name_ == name) return &option;
  return nullptr;
}

// Covers positionals too, unlike Find. A name that was not declared gives false, the same as one
// not given.
bool CommandLine::Has(const char *name) const {
  for (const Option &option : options_)
    if (option.name_ == name) return option.given_;
  return false;
}

// Writes to the bound variable only after the value has passed its checks. A single-valued option
// given twice keeps the last value, while a repeatable one collects them.
bool CommandLine::Store(Option &option, const std::string &value, std::string *error) {
  const std::string &name = option.name_;
  switch (option.kind_) {
    case Option::Kind::kText:
      *option.text_ = value;
      return true;
    case Option::Kind::kRepeated:
      option.texts_->push_back(value);
      return true;
    case Option::Kind::kReal: {
      double number = 0;
      if (!ParseReal(value, &number)) {
        // An unlimited range would add nothing to the message, so its parentheses are left out.
        const std::string range = option.range_.Describe();
        *error = name + " needs a number" + (range == "any number" ? "" : " (" + range + ")") +
                 ", not '" + value + "'";
        return false;
      }
      if (!option.range_.Contains(number)) {
        *error = name + " must be " + option.range_.Describe() + ", not " + value;
        return false;
      }
      *option.real_ = number;
      return true;
    }
    case Option::Kind::kInteger: {
      long number = 0;
      if (!ParseWhole(value, &number)) {
        std::string range = option.range_.Describe();
        *error = name + " needs a whole number" +
                 (range == "any number" ? "" : " (" + range + ")") + ", not '" + value + "'";
        return false;
      }
      if (!option.range_.Contains(static_cast<double>(number))) {
        *error = name + " must be " + option.range_.Describe() + ", not " + value;
        return false;
      }
      *option.integer_ = number;
      return true;
    }
    case Option::Kind::kChoice:
      for (const std::string &choice : option.choices_) {
        if (choice == value) {
          *option.text_ = value;
          return true;
        }
      }
      *error = name + " must be " + Alternatives(option.choices_) + ", not '" + value + "'";
      return false;
    case Option::Kind::kSize:
      if (!ParseSize(value, option.width_, option.height_)) {
        *error = name + " needs " + option.metavar_ +
                 " in pixels (each side from 1 to 65536), not '" + value + "'";
        return false;
      }
      return true;
    // Ready does not bring these kinds here: TakesValue is false for a flag, and positional words
    // are assigned directly.
    case Option::Kind::kFlag:
    case Option::Kind::kPositional:
      break;
  }
  return true;
}

bool CommandLine::Ready() {
  status_ = 0;
  // Runs before anything is parsed, so help wins over mistakes elsewhere on the line and shows the
  // defaults before any option overwrites them. After "--" the words are plain arguments, so the
  // search ends there.
  for (const std::string &argument : arguments_) {
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") {
      std::fputs(Help().c_str(), stdout);
      return false;
    }
  }
  std::vector<std::string> positional;
  bool options_ended = false;
  for (size_t i = 0; i < arguments_.size(); ++i) {
    std::string argument = arguments_[i];
    if (!options_ended && argument == "--") {
      options_ended = true;
      continue;
    }
    // A lone "-", the empty text and negative numbers are positional too.
    if (options_ended || argument.size() < 2 || argument[0] != '-' || LooksNumeric(argument)) {
      positional.push_back(argument);
      continue;
    }
    std::string value;
    bool inline_value = false;
    const size_t equals = argument.find('=');
    // Only the "--name=value" form is split, at the first '='. "--scale=" gives an empty value,
    // which Store judges, rather than taking the next argument. "-o=x" is looked up whole.
    if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = argument.substr(equals + 1);
      argument = argument.substr(0, equals);
      inline_value = true;
    }
    Option *option = Find(argument);
    // Problem returns 2, so the comparison is false: one statement reports the problem and stops
    // the parsing.
    if (option == nullptr) return Problem("unknown option " + argument) == 0;
    option->given_ = true;
    if (!option->TakesValue()) {
      if (inline_value) return Problem(argument + " takes no value") == 0;
      *option->flag_ = true;
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= arguments_.size()) {
        std::string wanted = option->metavar_;
        if (option->kind_ == Option::Kind::kReal || option->kind_ == Option::Kind::kInteger)
          wanted += ", " + option->range_.Describe();
        return Problem(argument + " needs a value (" + wanted + ")") == 0;
      }
      // Takes the next argument whatever it looks like, so "--at -5" reads -5; the increment keeps
      // the loop from seeing it again.
      value = arguments_[++i];
    }
    std::string error;
    if (!Store(*option, value, &error)) return Problem(error) == 0;
  }
  // Words go to the positionals in declaration order, so an optional one declared before a
  // required one would take its word. With two declared and one word given, the second is reported
  // if required and otherwise keeps its value.
  size_t next = 0;
  for (Option &option : options_) {
    if (option.kind_ != Option::Kind::kPositional) continue;
    if (next < positional.size()) {
      *option.text_ = positional[next++];
      option.given_ = true;
    } else if (option.required_) {
      return Problem("missing " + option.name_ + " (" + option.help_ + ")") == 0;
    }
  }
  if (next < positional.size())
    return Problem("unexpected argument '" + positional[next] + "'") == 0;
  // Reports the first missing option in declaration order, not all of them.
  for (const Option &option : options_) {
    if (option.kind_ == Option::Kind::kPositional || !option.required_ || option.given_) continue;
    std::string what = option.help_;
    if (option.kind_ == Option::Kind::kReal || option.kind_ == Option::Kind::kInteger)
      what += ", " + option.range_.Describe();
    return Problem(option.name_ + " " + option.metavar_ + " is required (" + what + ")") == 0;
  }
  return true;
}

// Sets status_ as well as returning the code, so a command can return this result directly or use
// status() later.
int CommandLine::Problem(const std::string &problem) const {
  status_ = 2;
  return UsageProblem(command_.c_str(), problem,
                      "(zk " + command_ + " --help describes every option)\n");
}

std::string CommandLine::Help() const {
  std::string text;
  // Null when no command of that name is registered; a bare usage line then stands in for the
  // table's text.
  const Command *command = FindCommand(command_);
  if (command != nullptr) {
    text += UsageLines(*command);
    text += "\n";
    Wrap(command->summary, 0, 0, 100, &text);
    text += "\n";
  } else {
    text += "usage: zk " + command_ + "\n";
  }
  // Names padded to one column, the descriptions wrapped beside them.
  constexpr size_t kColumn = 26;
  auto entry = [&](const std::string &name, const std::string &description) {
    std::string line = "  " + name;
    // Two spaces of indent and at least two after the name must fit in 26 columns, so a name of up
    // to 22 characters shares its line with the description. A longer one stands alone, and the
    // description starts below it at the same column.
    if (line.size() + 2 > kColumn) {
      text += line + "\n" + std::string(kColumn, ' ');
    } else {
      text += line + std::string(kColumn - line.size(), ' ');
    }
    Wrap(description, kColumn, kColumn, 100, &text);
    text += "\n";
  };
  bool any_positional = false;
  for (const Option &option : options_) {
    if (option.kind_ != Option::Kind::kPositional) continue;
    // The heading is written on meeting the first positional, so a command without any has no
    // empty section.
    if (!any_positional) text += "\narguments:\n";
    any_positional = true;
    entry(option.optional_positional_ ? "[" + option.name_ + "]" : option.name_, option.Describe());
  }
  text += "\noptions:\n";
  for (const Option &option : options_) {
    if (option.kind_ == Option::Kind::kPositional) continue;
    entry(option.metavar_.empty() ? option.name_ : option.name_ + " " + option.metavar_,
          option.Describe());
  }
  entry("-h, --help", "show this help and exit");
  return text;
}

CommandLine::Option &DeclareThreads(CommandLine &cli, long *count) {
  // The upper bound keeps the count within what the int32_t cast in UseThreads can hold.
  return cli.Integer(kThreadsOption, "N", Range::Between(ZK_WORKERS_PER_PROCESSOR, INT_MAX),
                     "worker threads (0: one per hardware thread, 1: this thread only)", count);
}

void UseThreads(long count) { zk_set_worker_threads(static_cast<int32_t>(count)); }

}  // namespace zk::tool
