#include "lut/table_line.h"

#include <clocale>
#include <cstdint>
#include <cstdio>

namespace zk::lut {
namespace {

// Powers of ten that are exact in single precision.
const double kPowersOfTen[11] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One field of the form [spaces][sign]digits[.digits] ending at a space or
// the end of the text. Both the digits (as an integer below 2^24) and the
// power of ten (at most 10^10) are exact floats, so one division in double
// precision rounded to float gives the correctly rounded value, which is
// what the scanf conversion gives (double precision is more than twice float
// precision plus two bits, so the second rounding cannot differ).
bool DecimalField(const char *&cursor, float &value) {
  const char *c = cursor;
  while (IsSpace(*c)) ++c;
  bool negative = false;
  if (*c == '+' || *c == '-') negative = *c++ == '-';
  uint64_t mantissa = 0;
  int digits = 0, places = 0;
  bool point = false;
  for (;; ++c) {
    if (*c >= '0' && *c <= '9') {
      if (++digits > 18) return false;
      mantissa = mantissa * 10 + static_cast<uint64_t>(*c - '0');
      if (point) ++places;
    } else if (*c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0 || !(*c == '\0' || IsSpace(*c))) return false;
  if (mantissa >= (uint64_t{1} << 24) || places > 10) return false;
  double magnitude = static_cast<double>(mantissa) / kPowersOfTen[places];
  value = static_cast<float>(negative ? -magnitude : magnitude);
  cursor = c;
  return true;
}

}  // namespace

int ReadTableLineScanf(const char *text, float values[3]) {
  return std::sscanf(text, "%f %f %f", &values[0], &values[1], &values[2]);
}

int ReadTableLine(const char *text, float values[3]) {
  // The direct conversion assumes the "." decimal point of the C locale.
  const char *point = std::localeconv()->decimal_point;
  if (point[0] == '.' && point[1] == '\0') {
    const char *cursor = text;
    float read[3];
    if (DecimalField(cursor, read[0]) && DecimalField(cursor, read[1]) &&
        DecimalField(cursor, read[2])) {
      values[0] = read[0];
      values[1] = read[1];
      values[2] = read[2];
      return 3;
    }
  }
  return ReadTableLineScanf(text, values);
}

}  // namespace zk::lut
