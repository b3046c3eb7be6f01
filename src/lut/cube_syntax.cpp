/*
 * Supplies the text steps of reading a .cube file. CubeLineReader::Next delivers a piece,
 * ClassifyLine sorts it by its first character, and TakeKeyword and StartsTable work on its first
 * token. The value readers scan the same whole piece again and skip the keyword themselves, so
 * they need the uncut text.
 */
#include "lut/cube_syntax.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace zk::lut {

CubeLineReader::Result CubeLineReader::Next(char (&text)[kLineText]) {
  std::memset(text, 0, sizeof text);
  char *read = std::fgets(text, kLineRead, file_);
  // fgets returns null on a read error too; the error flag tells them apart.
  if (std::ferror(file_)) return kReadError;
  if (read == nullptr) return kEnd;
  // Counts only when the previous piece ended its line: a line of 300 characters arrives as 249
  // and 51 and counts once.
  if (at_line_start_) ++line_;
  size_t length = std::strlen(text);
  at_line_start_ = length > 0 && text[length - 1] == '\n';
  return kPiece;
}

LineClass ClassifyLine(const char *text) {
  switch (text[0]) {
    case '#':
      return LineClass::kComment;
    case '\r':
      return LineClass::kCarriageReturn;
    case '\n':
      return LineClass::kLineFeed;
    case '\0':
      return LineClass::kNothing;
    default:
      return LineClass::kContent;
  }
}

int32_t TakeKeyword(const char *text, char (&keyword)[kKeywordField]) {
  const char *start = text;
  while (*start == ' ') ++start;
  const char *end = start;
  while (*end != '\0' && *end != ' ') ++end;
  size_t length = static_cast<size_t>(end - start);
  if (length > sizeof keyword - 1) length = sizeof keyword - 1;
  std::memcpy(keyword, start, length);
  keyword[length] = '\0';
  return static_cast<int32_t>(length);
}

void ReadSize(const char *text, int32_t &size) {
  int offset = -1;
  // %n is not counted in sscanf's result, so offset staying at -1 is what shows that scanning
  // stopped before it.
  if (std::sscanf(text, "%*s %n", &offset) < 0 || offset < 0) return;
  const char *digits = text + offset;
  char *end = nullptr;
  long value = std::strtol(digits, &end, 0);
  if (end == digits) return;
  // Where long has 64 bits, a plain cast could turn 4294967298 into 2, a size the range check
  // accepts.
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  size = static_cast<int32_t>(value);
}

bool ReadKeywordFloats(const char *text, float *values, int count) {
  if (count == 2) return std::sscanf(text, "%*s %f %f", &values[0], &values[1]) == 2;
  return std::sscanf(text, "%*s %f %f %f", &values[0], &values[1], &values[2]) == 3;
}

bool ReadTitle(const char *text, char (&title)[200]) {
  return std::sscanf(text, "%*s %199s", title) == 1;
}

bool StartsTable(const char *keyword) {
  unsigned char first = static_cast<unsigned char>(keyword[0]);
  return first >= 43 && first <= 57;
}

}  // namespace zk::lut
