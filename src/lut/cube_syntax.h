// The line and keyword rules of the .cube text format that the parser
// (zk_parse_cube) and the table loader (zk_load_cube) share: how the file is
// read piece by piece, which lines are skipped, how a keyword and its values
// are read and where the table begins.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zk::lut {

constexpr int kLineRead = 250;  // fgets reads at most 249 characters
constexpr int kLineText = 251;  // the line buffer
constexpr int kKeywordField = 50;

// The size limits of the two size keywords.
constexpr int32_t kLargest1D = 65536;
constexpr int32_t kLargest3D = 256;

// Reads a file the way the format is defined: pieces of at most 249
// characters (a longer line arrives in several pieces), keeping count of the
// file's lines for messages.
class CubeLineReader {
 public:
  enum Result { kPiece, kEnd, kReadError };

  explicit CubeLineReader(FILE *file) : file_(file) {}

  // Clears `text` and reads the next piece into it.
  Result Next(char (&text)[kLineText]);
  // The number, from 1, of the file line the last piece belongs to (0 before
  // the first piece).
  int32_t line() const { return line_; }
  // The number of the line the next piece would belong to.
  int32_t next_line() const { return at_line_start_ ? line_ + 1 : line_; }

 private:
  FILE *file_;
  int32_t line_ = 0;
  bool at_line_start_ = true;
};

// What a piece is before any keyword is looked at.
enum class LineClass {
  kComment,         // starts with '#'
  kCarriageReturn,  // starts with a carriage return (an empty Windows line)
  kLineFeed,        // an empty line
  kNothing,         // no characters before a NUL
  kContent,
};

LineClass ClassifyLine(const char *text);

// The line's first token, delimited by spaces only (so a tab or a line end
// belongs to the token), cut to kKeywordField - 1 characters into `keyword`.
// Returns its length.
int32_t TakeKeyword(const char *text, char (&keyword)[kKeywordField]);

// Reads the integer after the keyword the way "%*s %i" does (so "0x" and a
// leading "0" select hexadecimal and octal), saturating values that do not fit
// instead of wrapping them into range. Leaves `size` alone when no number
// follows.
void ReadSize(const char *text, int32_t &size);

// Reads `count` (2 or 3) floats after the keyword as "%*s %f %f [%f]" does;
// true when all were read.
bool ReadKeywordFloats(const char *text, float *values, int count);

// Reads the first word after the keyword as "%*s %199s" does into `title`
// (200 characters); true when one was read.
bool ReadTitle(const char *text, char (&title)[200]);

// True when a token begins the table: its first character is one of
// + , - . / or a digit (character codes 43 to 57).
bool StartsTable(const char *keyword);

}  // namespace zk::lut
