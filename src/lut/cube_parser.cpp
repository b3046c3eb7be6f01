/*
 * Reads a .cube file piece by piece in one loop and moves through two phases held in
 * current.status. In the keyword phase KeywordStep fills the header; once a token starts the
 * table, the same iteration goes on to the table step, which appends three floats per line to the
 * result. A status other than accepted ends the loop and is what the caller receives, so a file
 * read to its end finishes with the end-of-file code, not the accepted one. Progress goes to
 * standard output along the way.
 */
#include "lut/cube_parser.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "lut/cube_syntax.h"
#include "lut/table_line.h"

namespace zk::lut {
namespace {

// Deleter for the stream's unique_ptr, which closes the file even when growing the table throws.
// unique_ptr skips its deleter for a null pointer, so fclose is not reached after a failed open.
struct FileClose {
  void operator()(FILE *file) const { std::fclose(file); }
};

// Copies `source` into a field of `capacity` bytes, cutting it to
// capacity - 1 characters; returns the number of characters kept.
size_t CopyCut(char *field, size_t capacity, const char *source) {
  size_t length = std::strlen(source);
  // Needs a capacity of at least 1, since capacity - 1 would wrap at 0. A path of 250 characters
  // in a field of 200 keeps 199 and the NUL.
  if (length > capacity - 1) length = capacity - 1;
  std::memcpy(field, source, length);
  field[length] = '\0';
  return length;
}

void PrintComponents(const char *label, const float *values, int32_t count) {
  std::printf("%s", label);
  // PrintHeader passes the table type as the count, so a 1-D header shows one component, a 3-D
  // header three, and a header with no size yet only the label.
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
  // Refuses a second size keyword of either kind, because a non-zero type means one was already
  // seen.
  if (info.type != 0) return ZK_CUBE_STATUS_SECOND_SIZE;
  ReadSize(current.text, info.size);
  info.type = type;
  // When no number follows the keyword, size still holds the 0 it was created with and is refused
  // here. For the 3-D keyword 2 and 256 pass, 1 and 257 do not.
  return info.size < 2 || info.size > largest ? ZK_CUBE_STATUS_SIZE_RANGE : ZK_CUBE_STATUS_ACCEPTED;
}

// The header keyword step: the line's keyword and text in, the status out.
int32_t KeywordStep(line &current, lutInfo &info) {
  const char *word = current.keyword;
  if (std::strcmp(word, "TITLE") == 0)
    return ReadTitle(current.text, info.title) ? ZK_CUBE_STATUS_ACCEPTED
                                               : ZK_CUBE_STATUS_BAD_KEYWORD;
  if (std::strcmp(word, "DOMAIN_MIN") == 0)
    return ReadKeywordFloats(current.text, info.domainMin, 3) ? ZK_CUBE_STATUS_ACCEPTED
                                                              : ZK_CUBE_STATUS_BAD_KEYWORD;
  if (std::strcmp(word, "DOMAIN_MAX") == 0)
    return ReadKeywordFloats(current.text, info.domainMax, 3) ? ZK_CUBE_STATUS_ACCEPTED
                                                              : ZK_CUBE_STATUS_BAD_KEYWORD;
  if (std::strcmp(word, "LUT_1D_SIZE") == 0) return ReadSizeKeyword(current, info, 1, kLargest1D);
  if (std::strcmp(word, "LUT_3D_SIZE") == 0) return ReadSizeKeyword(current, info, 3, kLargest3D);

  std::printf("Unknown KeyWord \n");
  // The first table line arrives here too, its first token being a number and no keyword. Any
  // other unknown word leaves the phase unchanged and is accepted, so reading goes on with the
  // next line.
  if (StartsTable(word)) {
    // The bounds are compared only now because DOMAIN_MIN and DOMAIN_MAX may come in either order.
    // Equal bounds pass.
    for (int c = 0; c < 3; ++c)
      if (info.domainMin[c] > info.domainMax[c]) return ZK_CUBE_STATUS_DOMAIN_ORDER;
    if (info.type == 0) return ZK_CUBE_STATUS_SIZE_RANGE;
    std::printf("Start Parsing Data \n");
    // ParseCube tests this phase right after KeywordStep returns, so the line that ended the
    // header is also stored as the first table row.
    current.status = ZK_CUBE_LINE_TABLE;
  }
  PrintHeader(info);
  return ZK_CUBE_STATUS_ACCEPTED;
}

}  // namespace

const char *CubeStatusText(int32_t status) {
  switch (status) {
    case ZK_CUBE_STATUS_END_OF_FILE:
      return "End Of File";
    case ZK_CUBE_STATUS_SIZE_RANGE:
      return "LUT Size Out Of Range";
    case ZK_CUBE_STATUS_BAD_KEYWORD:
      return "Could Not Parse KeyWord";
    case ZK_CUBE_STATUS_BAD_TABLE:
      return "Could Not Parse Table Data";
    default:
      return "(null)";
  }
}

const char *CubeLineStatusText(int32_t status) {
  switch (status) {
    case ZK_CUBE_LINE_KEYWORDS:
      return "Parsing Keywords";
    case ZK_CUBE_LINE_TABLE:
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
  current.status = ZK_CUBE_LINE_KEYWORDS;
  // With domainMin zeroed by the initialiser, a file without DOMAIN lines gets the domain 0 to 1.
  for (float &bound : info.domainMax) bound = 1.0f;

  CopyCut(cube.filename, sizeof cube.filename, path != nullptr ? path : "");
  std::printf("Open File: %s  \n", cube.filename);
  // The stream is opened from the caller's whole path; only the printed copy
  // is cut to the field.
  std::unique_ptr<FILE, FileClose> stream(path != nullptr ? std::fopen(path, "r") : nullptr);
  cube.file = stream.get();
  if (cube.file == nullptr) {
    // errno is saved before the printf calls below, which may change it.
    result.error = path != nullptr ? errno : 0;
    std::printf("Error Open \n");
    std::printf("Close File: %s \n", cube.filename);
    return result;
  }

  std::vector<float> &table = result.table;
  CubeLineReader reader(cube.file);
  for (;;) {
    cube.status = ZK_CUBE_STATUS_ACCEPTED;
    CubeLineReader::Result read = reader.Next(current.text);
    if (read == CubeLineReader::kReadError) {
      result.error = errno != 0 ? errno : EIO;
      cube.status = ZK_CUBE_STATUS_READ_ERROR;
      std::printf("Error Read \n");
      std::printf("Close File: %s \n", cube.filename);
      stream.reset();
      cube.file = nullptr;
      PrintStatus(cube, current);
      // Rows read before the error are dropped, and opened stays false. The status is what tells
      // this case from a failed open, which leaves it at its default.
      result.table.clear();
      result.status = cube.status;
      return result;
    }
    if (read == CubeLineReader::kEnd) {
      cube.status = ZK_CUBE_STATUS_END_OF_FILE;
      break;
    }

    current.length = static_cast<int32_t>(std::strlen(current.text));
    LineClass kind = ClassifyLine(current.text);
    if (kind == LineClass::kComment) {
      std::printf("comment found : %s", current.text);
      current.length = 0;
    }
    if (kind == LineClass::kCarriageReturn) {
      std::printf("invalid found : %s", current.text);
      current.length = 0;
    }
    if (kind == LineClass::kLineFeed) {
      std::printf("jump found\n");
      continue;
    }
    // Skips comments and carriage-return lines, whose length was set to 0 above, as well as pieces
    // that hold no characters.
    if (current.length == 0) continue;

    if (current.status == ZK_CUBE_LINE_KEYWORDS) {
      current.keyword_length = TakeKeyword(current.text, current.keyword);
      std::printf("word found : %s \n", current.keyword);
      cube.status = KeywordStep(current, info);
    }
    if (current.status == ZK_CUBE_LINE_TABLE) {
      if (ReadTableLine(current.text, current.values) < 3) {
        cube.status = ZK_CUBE_STATUS_BAD_TABLE;
        break;
      }
      cube.status = ZK_CUBE_STATUS_ACCEPTED;
      // Only lines that gave three numbers get here, so the table's size stays a multiple of 3.
      table.insert(table.end(), current.values, current.values + 3);
    }
    if (cube.status != ZK_CUBE_STATUS_ACCEPTED) break;
  }

  PrintStatus(cube, current);
  std::printf("Close File: %s \n", cube.filename);
  stream.reset();
  cube.file = nullptr;

  // Set even when the content was refused: rows accepted before the refusal stay in the table, so
  // a bad fifth row leaves 12 floats. Callers must look at status to tell a full read from a
  // partial one.
  result.opened = true;
  result.status = cube.status;
  result.size = info.size;
  return result;
}

}  // namespace zk::lut
