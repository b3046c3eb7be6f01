/*
 * Reads a .cube text file into TableContents and builds a ColourTable from it, or reports why and
 * at which line the file was refused. Reader takes the file line by line in two phases: keyword
 * lines collect in a Header until a line starts the table, then StartTable checks that header and
 * fixes the sizes, kind and domains, and the remaining content lines are read as entries. Each
 * refusal goes through Refuse, which fills the caller's reason and line, and the false it returns
 * is passed straight up. The number of entries must match the header exactly, because ColourTable
 * copies by the sizes without checking them.
 */
#include "lut/cube_loader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lut/cube_syntax.h"
#include "lut/table_line.h"

namespace zk::lut {
namespace {

// Lets a unique_ptr own the stream, so it is closed on every return path; unique_ptr does not call
// the deleter for a null pointer.
struct FileClose {
  void operator()(FILE *file) const { std::fclose(file); }
};

// Declared apart from its definition to carry the attribute, which has the compiler check the
// arguments against the format string.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char *format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  // A message longer than 255 characters is cut off here, not overrun.
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

const char *const kChannelNames[3] = {"red", "green", "blue"};

// The header as read so far; a line number of 0 means the keyword was not
// seen.
struct Header {
  // A size of 0 means that the header declares no such table.
  int32_t size_1d = 0, size_3d = 0;
  int32_t size_1d_line = 0, size_3d_line = 0;
  float domain_min[3] = {0.0f, 0.0f, 0.0f};
  float domain_max[3] = {1.0f, 1.0f, 1.0f};
  int32_t domain_line = 0;  // the last DOMAIN_MIN or DOMAIN_MAX
  // One low and high pair serves all three channels, unlike the DOMAIN values, which are given per
  // channel.
  float range_1d[2] = {0.0f, 1.0f}, range_3d[2] = {0.0f, 1.0f};
  int32_t range_1d_line = 0, range_3d_line = 0;
  char title[200] = {};
};

// Serves for one file only, since the header it collects is never reset.
class Reader {
 public:
  Reader(std::string *reason, int32_t *line) : reason_(reason), line_(line) {}

  bool Read(FILE *file, TableContents *contents);

 private:
  bool Refuse(int32_t line, std::string reason) {
    *reason_ = std::move(reason);
    *line_ = line;
    return false;
  }

  bool KeywordLine(const char *text, const char *keyword, int32_t at, bool *table_starts);
  bool SizeKeyword(const char *text, const char *keyword, int32_t at, int32_t largest,
                   int32_t *size, int32_t *size_line);
  bool RangeKeyword(const char *text, const char *keyword, int32_t at, float *range,
                    int32_t *range_line);
  bool StartTable(int32_t at, TableContents *contents);
  bool CheckDomain(const Domain &domain, int32_t at, const char *low_name, const char *high_name);

  std::string *reason_;
  int32_t *line_;
  Header header_;
};

// Accepts a size keyword once per file and only from 2 to `largest`; a second one is refused even
// if it repeats the same size.
bool Reader::SizeKeyword(const char *text, const char *keyword, int32_t at, int32_t largest,
                         int32_t *size, int32_t *size_line) {
  if (*size_line != 0)
    return Refuse(at, Format("a second %s (the first is on line %d)", keyword, *size_line));
  *size_line = at;
  ReadSize(text, *size);
  if (*size < 2 || *size > largest)
    return Refuse(at, Format("LUT Size Out Of Range (%s %d: from 2 to %d)", keyword, *size,
                             static_cast<int>(largest)));
  return true;
}

// A repeated range keyword is accepted and the last one counts. Mixing with DOMAIN lines is
// refused here when the DOMAIN line came first, and in KeywordLine when the range came first.
bool Reader::RangeKeyword(const char *text, const char *keyword, int32_t at, float *range,
                          int32_t *range_line) {
  if (!ReadKeywordFloats(text, range, 2))
    return Refuse(at, Format("Could Not Parse KeyWord (%s needs two numbers)", keyword));
  if (header_.domain_line != 0)
    return Refuse(at, Format("%s in a file with DOMAIN_MIN / DOMAIN_MAX (line %d): one form only",
                             keyword, header_.domain_line));
  *range_line = at;
  return true;
}

// Handles one line ahead of the table. `table_starts` is written only for words that are none of
// the known keywords, so the caller must set it to false beforehand.
bool Reader::KeywordLine(const char *text, const char *keyword, int32_t at, bool *table_starts) {
  Header &h = header_;
  if (std::strcmp(keyword, "TITLE") == 0) {
    if (!ReadTitle(text, h.title))
      return Refuse(at, "Could Not Parse KeyWord (TITLE needs a word)");
    return true;
  }
  const bool min = std::strcmp(keyword, "DOMAIN_MIN") == 0;
  if (min || std::strcmp(keyword, "DOMAIN_MAX") == 0) {
    if (!ReadKeywordFloats(text, min ? h.domain_min : h.domain_max, 3))
      return Refuse(at, Format("Could Not Parse KeyWord (%s needs three numbers)", keyword));
    // Either range keyword rules out DOMAIN lines; if both were seen, the message names the later
    // line.
    const int32_t range_line = std::max(h.range_1d_line, h.range_3d_line);
    if (range_line != 0)
      return Refuse(at, Format("%s in a file with an input-range keyword (line %d): one form only",
                               keyword, range_line));
    h.domain_line = at;
    return true;
  }
  if (std::strcmp(keyword, "LUT_1D_INPUT_RANGE") == 0)
    return RangeKeyword(text, keyword, at, h.range_1d, &h.range_1d_line);
  if (std::strcmp(keyword, "LUT_3D_INPUT_RANGE") == 0)
    return RangeKeyword(text, keyword, at, h.range_3d, &h.range_3d_line);
  if (std::strcmp(keyword, "LUT_1D_SIZE") == 0)
    return SizeKeyword(text, keyword, at, kLargest1D, &h.size_1d, &h.size_1d_line);
  if (std::strcmp(keyword, "LUT_3D_SIZE") == 0)
    return SizeKeyword(text, keyword, at, kLargest3D, &h.size_3d, &h.size_3d_line);
  // Any other word is ignored, unless it begins the table.
  *table_starts = StartsTable(keyword);
  return true;
}

bool Reader::CheckDomain(const Domain &domain, int32_t at, const char *low_name,
                         const char *high_name) {
  for (int c = 0; c < 3; ++c) {
    // Finiteness is tested first because an infinite bound could pass the order test below: minus
    // infinity is below 1.
    if (!std::isfinite(domain.low[c]) || !std::isfinite(domain.high[c]))
      return Refuse(
          at, Format("%s / %s: not a finite number (%s)", low_name, high_name, kChannelNames[c]));
    if (!(domain.low[c] < domain.high[c]))
      return Refuse(at, Format("%s %g is not below %s %g (%s)", low_name, domain.low[c], high_name,
                               domain.high[c], kChannelNames[c]));
  }
  return true;
}

// The first table line: the header must describe a table whose domains can
// be applied.
bool Reader::StartTable(int32_t at, TableContents *contents) {
  const Header &h = header_;
  if (h.size_1d == 0 && h.size_3d == 0)
    return Refuse(at, "a table line before LUT_1D_SIZE or LUT_3D_SIZE");
  // A range for a table that the file does not declare is refused at the range's own line, not at
  // the table line.
  if (h.range_1d_line != 0 && h.size_1d == 0)
    return Refuse(h.range_1d_line, "LUT_1D_INPUT_RANGE in a file without LUT_1D_SIZE");
  if (h.range_3d_line != 0 && h.size_3d == 0)
    return Refuse(h.range_3d_line, "LUT_3D_INPUT_RANGE in a file without LUT_3D_SIZE");

  contents->size_1d = h.size_1d;
  contents->size_3d = h.size_3d;
  // For example, sizes 0 and 33 give kTable3D, 1024 and 0 give kTable1D, and 1024 and 33 give
  // kTableShaper3D.
  contents->kind = h.size_1d == 0 ? kTable3D : (h.size_3d == 0 ? kTable1D : kTableShaper3D);
  auto from_range = [](const float range[2]) {
    Domain domain;
    for (int c = 0; c < 3; ++c) {
      domain.low[c] = range[0];
      domain.high[c] = range[1];
    }
    return domain;
  };
  Domain domain_lines;
  std::copy(h.domain_min, h.domain_min + 3, domain_lines.low);
  std::copy(h.domain_max, h.domain_max + 3, domain_lines.high);
  // DOMAIN lines belong to the first table the input meets.
  const bool domain_for_1d = h.domain_line != 0 && h.size_1d != 0;
  // With a shaper present, the 3-D table falls back to its range, which is then still 0 to 1,
  // because a file with DOMAIN lines cannot also have range keywords.
  const bool domain_for_3d = h.domain_line != 0 && h.size_1d == 0;
  contents->domain_1d = domain_for_1d ? domain_lines : from_range(h.range_1d);
  contents->domain_3d = domain_for_3d ? domain_lines : from_range(h.range_3d);
  // The bounds are compared only now because DOMAIN_MIN and DOMAIN_MAX arrive on separate lines,
  // in either order; one left out keeps its default of 0 or 1.
  if (h.domain_line != 0 && !CheckDomain(domain_lines, h.domain_line, "DOMAIN_MIN", "DOMAIN_MAX"))
    return false;
  if (h.size_1d != 0 && !domain_for_1d &&
      !CheckDomain(contents->domain_1d, h.range_1d_line != 0 ? h.range_1d_line : at,
                   "LUT_1D_INPUT_RANGE minimum", "maximum"))
    return false;
  if (h.size_3d != 0 && !domain_for_3d &&
      !CheckDomain(contents->domain_3d, h.range_3d_line != 0 ? h.range_3d_line : at,
                   "LUT_3D_INPUT_RANGE minimum", "maximum"))
    return false;
  return true;
}

bool Reader::Read(FILE *file, TableContents *contents) {
  CubeLineReader reader(file);
  char text[kLineText];
  char keyword[kKeywordField];
  bool in_table = false;
  // Held in 64 bits and worked out once the header is complete: a 1024-entry shaper with a
  // 33-point grid gives 1024 + 35937 = 36961.
  int64_t expected = 0;  // entries of the whole table
  std::vector<float> &values = contents->values;
  values.clear();
  for (;;) {
    CubeLineReader::Result read = reader.Next(text);
    if (read == CubeLineReader::kReadError)
      return Refuse(reader.next_line(), Format("the file cannot be read (%s)",
                                               std::strerror(errno != 0 ? errno : EIO)));
    if (read == CubeLineReader::kEnd) break;
    if (ClassifyLine(text) != LineClass::kContent) continue;
    const int32_t at = reader.line();
    // Keywords are looked for only until the table starts. The line that starts it is also its
    // first entry, so it goes on to the number parsing below instead of being skipped.
    if (!in_table) {
      TakeKeyword(text, keyword);
      bool table_starts = false;
      if (!KeywordLine(text, keyword, at, &table_starts)) return false;
      if (!table_starts) continue;
      if (!StartTable(at, contents)) return false;
      in_table = true;
      const int64_t n = contents->size_3d;
      expected = contents->size_1d + n * n * n;
      // Reserved up to a million entries: a file that claims more and stops
      // early costs no more than its lines.
      values.reserve(3 * static_cast<size_t>(std::min<int64_t>(expected, int64_t{1} << 20)));
    }
    float entry[3];
    if (ReadTableLine(text, entry) < 3)
      return Refuse(at, "Could Not Parse Table Data (a table line holds three numbers)");
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(entry[c]))
        return Refuse(at, Format("the %s value is not a finite number", kChannelNames[c]));
    const int64_t entries = static_cast<int64_t>(values.size() / 3);
    // Tested before the insert, so `values` never holds more than the header promised; the first
    // surplus line is the one reported.
    if (entries == expected)
      return Refuse(at, Format("more table lines than the %lld entries of the header",
                               static_cast<long long>(expected)));
    values.insert(values.end(), entry, entry + 3);
  }
  const int32_t last = reader.line();
  // The header ended without any table line, so StartTable never ran and the expected count has to
  // come from the header itself.
  if (!in_table) {
    if (header_.size_1d == 0 && header_.size_3d == 0)
      return Refuse(last, "no LUT_1D_SIZE or LUT_3D_SIZE and no table");
    const int64_t n = header_.size_3d;
    return Refuse(last, Format("the table ends after 0 of its %lld entries",
                               static_cast<long long>(header_.size_1d + n * n * n)));
  }
  const int64_t entries = static_cast<int64_t>(values.size() / 3);
  // Too many entries were refused in the loop, so only a shortfall is left to detect at the end.
  if (entries < expected)
    return Refuse(last, Format("the table ends after %lld of its %lld entries",
                               static_cast<long long>(entries), static_cast<long long>(expected)));
  return true;
}

}  // namespace

// A refusal that belongs to no line, such as a null path or a failed open, leaves `line` at 0.
// After a false return `contents` may be partly filled and must not be used.
bool ReadCubeContents(const char *path, TableContents *contents, std::string *reason,
                      int32_t *line) {
  *line = 0;
  if (path == nullptr) {
    *reason = "no path";
    return false;
  }
  std::unique_ptr<FILE, FileClose> stream(std::fopen(path, "r"));
  if (!stream) {
    *reason = Format("cannot open the file (%s)", std::strerror(errno));
    return false;
  }
  Reader reader(reason, line);
  return reader.Read(stream.get(), contents);
}

// The table is built only from contents that passed every check; otherwise the result carries just
// the reason and line. Memory exhaustion is not turned into a reason: std::bad_alloc passes
// through to the caller.
CubeLoad LoadCube(const char *path) {
  CubeLoad load;
  TableContents contents;
  if (ReadCubeContents(path, &contents, &load.reason, &load.line))
    load.table = std::make_unique<ColourTable>(contents);
  return load;
}

}  // namespace zk::lut
