// The .cube parser's printed report, as `zk lut` shows it: the library prints
// its status block with a text for some status codes only (the others come
// out as "(null)"); the tool fills in a text for every code.
#pragma once

#include <string>

#include "common/cube_apply.h"

namespace zk::tool {

// The text of a status code of the parser's status block (a ZK_CUBE_STATUS_*
// value: "End Of File", "Second Size Keyword", ...), for every code the
// parser ends with.
const char *CubeStatusText(int code);

// `report` with each status line "p_...status = CODE : (null)" given the
// code's text.
std::string CompleteCubeReport(const std::string &report);

// ParseCube with the parser's report caught, completed and then printed on
// standard output.
CubeFile ParseCubeReporting(const std::string &path);

}  // namespace zk::tool
