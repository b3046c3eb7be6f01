// The .cube colour look-up table parser: validates the header keywords,
// collects the table's numbers in file order and reports its progress and
// outcome as text on standard output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "zk.h"

namespace zk::lut {

// The file being read.
struct cubeFile {
  char filename[200];  // the path, cut to 199 characters
  FILE *file;
  int32_t status;  // a ZK_CUBE_STATUS_* code
};

// The line being read.
struct line {
  int32_t status;  // a ZK_CUBE_LINE_* phase
  char text[251];  // the line as read, with its line end
  int32_t length;
  char keyword[50];  // the first token, cut to 49 characters
  int32_t keyword_length;
  float values[3];
};

// The header.
struct lutInfo {
  int32_t type;  // 0 no size yet, 1 after LUT_1D_SIZE, 3 after LUT_3D_SIZE
  int32_t size;
  float domainMin[3];
  float domainMax[3];
  char title[200];  // the first word after TITLE, cut to 199 characters
};

// Text of a parse status; "(null)" for codes that have none.
const char *CubeStatusText(int32_t status);
// Text of a reading phase; "(null)" for an unknown one.
const char *CubeLineStatusText(int32_t status);

struct CubeResult {
  bool opened = false;  // false: the file could not be opened or read
  int error = 0;        // then errno of the failed open or read (0: a null path)
  int32_t status = ZK_CUBE_STATUS_ACCEPTED;
  int32_t size = 0;
  std::vector<float> table;  // red, green, blue of each accepted table line
};

// Parses the file at `path`, printing every progress and status line on
// standard output. May throw std::bad_alloc while growing the table (the
// file is closed either way).
CubeResult ParseCube(const char *path);

}  // namespace zk::lut
