#include "lut/cube_parser.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lut/table_line.h"

namespace zk {
namespace lut {
namespace {

constexpr int kLineRead = 250;  // fgets reads at most 249 characters

struct FileClose {
  void operator()(FILE *file) const { std::fclose(file); }
};

// Copies `source` into a field of `capacity` bytes, cutting it to
// capacity - 1 characters; returns the number of characters kept.
size_t CopyCut(char *field, size_t capacity, const char *source) {
  size_t length = std::strlen(source);
  if (length > capacity - 1) length = capacity - 1;
  std::memcpy(field, source, length);
  field[length] = '\0';
  return length;
}

// The line's first token, delimited by spaces only (so a tab or a line end
// belongs to the token), cut to the keyword field.
void TakeKeyword(line &current) {
  const char *start = current.text;
  while (*start == ' ') ++start;
  const char *end = start;
  while (*end != '\0' && *end != ' ') ++end;
  size_t length = static_cast<size_t>(end - start);
  if (length > sizeof current.keyword - 1) length = sizeof current.keyword - 1;
  std::memcpy(current.keyword, start, length);
  current.keyword[length] = '\0';
  current.keyword_length = static_cast<int32_t>(length);
}

// Reads the integer after the keyword the way "%*s %i" does (so "0x" and a
// leading "0" select hexadecimal and octal), saturating values that do not fit
// instead of wrapping them into range. Leaves `size` alone when no number
// follows.
void ReadSize(const char *text, int32_t &size) {
  int offset = -1;
  if (std::sscanf(text, "%*s %n", &offset) < 0 || offset < 0) return;
  const char *digits = text + offset;
  char *end = nullptr;
  long value = std::strtol(digits, &end, 0);
  if (end == digits) return;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  size = static_cast<int32_t>(value);
}

void PrintComponents(const char *label, const float *values, int32_t count) {
  std::printf("%s", label);
  for (int32_t c = 0; c < count && c < 3; ++c) std::printf("%f\t", values[c]);
  std::printf("\n");
}

void PrintHeader(const lutInfo &info) {
  std::printf("*************** Show LUT Info ***************\n");
  std::printf("title = %s \n", info.title);
  std::printf("type = %i \n", info.type);
  std::printf("size = %i \n", info.size);
  PrintComponents("domainMin = ", info.domainMin, info.type);
  PrintComponents("domainMax = ", info.domainMax, info.type);
  std::printf("*************** End Stat ***************\n\n");
}

void PrintStatus(const cubeFile &cube, const line &current) {
  std::printf("*******Status*******\n");
  std::printf("p_cubeFile.status = %i : %s\n", cube.status, CubeStatusText(cube.status));
  std::printf("p_line.status = %i : %s\n", current.status, CubeLineStatusText(current.status));
  std::printf("********************\n");
}

int32_t ReadSizeKeyword(const line &current, lutInfo &info, int32_t type, int32_t largest) {
  if (info.type != 0) return kCubeSecondSize;
  ReadSize(current.text, info.size);
  info.type = type;
  return info.size < 2 || info.size > largest ? kCubeSizeOutOfRange : kCubeOk;
}

// The header keyword step: the line's keyword and text in, the status out.
int32_t KeywordStep(line &current, lutInfo &info) {
  const char *word = current.keyword;
  if (std::strcmp(word, "TITLE") == 0)
    return std::sscanf(current.text, "%*s %199s", info.title) == 1 ? kCubeOk : kCubeBadKeyword;
  if (std::strcmp(word, "DOMAIN_MIN") == 0)
    return std::sscanf(current.text, "%*s %f %f %f", &info.domainMin[0], &info.domainMin[1],
                       &info.domainMin[2]) == 3
               ? kCubeOk
               : kCubeBadKeyword;
  if (std::strcmp(word, "DOMAIN_MAX") == 0)
    return std::sscanf(current.text, "%*s %f %f %f", &info.domainMax[0], &info.domainMax[1],
                       &info.domainMax[2]) == 3
               ? kCubeOk
               : kCubeBadKeyword;
  if (std::strcmp(word, "LUT_1D_SIZE") == 0) return ReadSizeKeyword(current, info, 1, 65536);
  if (std::strcmp(word, "LUT_3D_SIZE") == 0) return ReadSizeKeyword(current, info, 3, 256);

  std::printf("Unknown KeyWord \n");
  unsigned char first = static_cast<unsigned char>(word[0]);
  if (first >= 43 && first <= 57) {  // + , - . / and the digits: the table begins
    for (int c = 0; c < 3; ++c)
      if (info.domainMin[c] > info.domainMax[c]) return kCubeDomainError;
    if (info.type == 0) return kCubeSizeOutOfRange;
    std::printf("Start Parsing Data \n");
    current.status = kParsingDatas;
  }
  PrintHeader(info);
  return kCubeOk;
}

}  // namespace

const char *CubeStatusText(int32_t status) {
  switch (status) {
    case kCubeEndOfFile:
      return "End Of File";
    case kCubeSizeOutOfRange:
      return "LUT Size Out Of Range";
    case kCubeBadKeyword:
      return "Could Not Parse KeyWord";
    case kCubeBadTableData:
      return "Could Not Parse Table Data";
    default:
      return "(null)";
  }
}

const char *CubeLineStatusText(int32_t status) {
  switch (status) {
    case kParsingKeywords:
      return "Parsing Keywords";
    case kParsingDatas:
      return "Parsing Datas";
    default:
      return "(null)";
  }
}

CubeResult ParseCube(const char *path) {
  CubeResult result;
  cubeFile cube{};
  line current{};
  lutInfo info{};
  current.status = kParsingKeywords;
  for (float &bound : info.domainMax) bound = 1.0f;

  CopyCut(cube.filename, sizeof cube.filename, path != nullptr ? path : "");
  std::printf("Open File: %s  \n", cube.filename);
  // The stream is opened from the caller's whole path; only the printed copy
  // is cut to the field.
  std::unique_ptr<FILE, FileClose> stream(path != nullptr ? std::fopen(path, "r") : nullptr);
  cube.file = stream.get();
  if (cube.file == nullptr) {
    std::printf("Error Open \n");
    std::printf("Close File: %s \n", cube.filename);
    return result;
  }

  std::vector<float> &table = result.table;
  for (;;) {
    cube.status = kCubeOk;
    std::memset(current.text, 0, sizeof current.text);
    char *read = std::fgets(current.text, kLineRead, cube.file);
    // fgets returns null on a read error too; the error flag tells them apart.
    if (std::ferror(cube.file)) {
      cube.status = kCubeReadError;
      std::printf("Error Read \n");
      std::printf("Close File: %s \n", cube.filename);
      stream.reset();
      cube.file = nullptr;
      PrintStatus(cube, current);
      result.table.clear();
      result.status = cube.status;
      return result;
    }
    if (read == nullptr) {
      cube.status = kCubeEndOfFile;
      break;
    }

    current.length = static_cast<int32_t>(std::strlen(current.text));
    if (current.length >= 1 && current.text[0] == '#') {
      std::printf("comment found : %s", current.text);
      current.length = 0;
    }
    if (current.text[0] == '\r') {
      std::printf("invalid found : %s", current.text);
      current.length = 0;
    }
    if (current.text[0] == '\n') {
      std::printf("jump found\n");
      continue;
    }
    if (current.length == 0) continue;

    if (current.status == kParsingKeywords) {
      TakeKeyword(current);
      std::printf("word found : %s \n", current.keyword);
      cube.status = KeywordStep(current, info);
    }
    if (current.status == kParsingDatas) {
      if (ReadTableLine(current.text, current.values) < 3) {
        cube.status = kCubeBadTableData;
        break;
      }
      cube.status = kCubeOk;
      table.insert(table.end(), current.values, current.values + 3);
    }
    if (cube.status != kCubeOk) break;
  }

  PrintStatus(cube, current);
  std::printf("Close File: %s \n", cube.filename);
  stream.reset();
  cube.file = nullptr;

  result.opened = true;
  result.status = cube.status;
  result.size = info.size;
  return result;
}

}  // namespace lut
}  // namespace zk
