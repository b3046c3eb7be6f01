#include "common/cube_report.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace zk::tool {

const char *CubeStatusText(int code) {
  switch (code) {
    case 0:
      return "Line Accepted";
    case 10:
      return "Read Error";
    case 12:
      return "End Of File";
    case 20:
      return "Second Size Keyword";
    case 21:
      return "Domain Min Above Domain Max";
    case 22:
      return "LUT Size Out Of Range";
    case 23:
      return "Could Not Parse KeyWord";
    case 24:
      return "Could Not Parse Table Data";
    default:
      return "Unknown Status";
  }
}

std::string CompleteCubeReport(const std::string &report) {
  std::istringstream lines(report);
  std::string line, out;
  const std::string missing = " : (null)";
  while (std::getline(lines, line)) {
    const bool status_line = line.rfind("p_cubeFile.status = ", 0) == 0;
    const size_t at = line.rfind(missing);
    if (status_line && at != std::string::npos && at + missing.size() == line.size()) {
      const size_t equals = line.find("= ");
      const int code = std::atoi(line.c_str() + equals + 2);
      line = line.substr(0, at) + " : " + CubeStatusText(code);
    } else if (line.rfind("p_line.status = ", 0) == 0 && at != std::string::npos &&
               at + missing.size() == line.size()) {
      line = line.substr(0, at) + " : Unknown Line Status";
    }
    out += line + "\n";
  }
  if (!report.empty() && report.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}

CubeFile ParseCubeReporting(const std::string &path) {
  // The parser prints on standard output: catch it in a scratch file.
  std::fflush(stdout);
  FILE *scratch = std::tmpfile();
  const int saved = scratch != nullptr ? dup(STDOUT_FILENO) : -1;
  if (saved < 0) {
    if (scratch != nullptr) std::fclose(scratch);
    return ParseCube(path);
  }
  dup2(fileno(scratch), STDOUT_FILENO);
  CubeFile cube = ParseCube(path);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string report;
  std::rewind(scratch);
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, scratch)) > 0) report.append(buffer, got);
  std::fclose(scratch);
  std::fputs(CompleteCubeReport(report).c_str(), stdout);
  return cube;
}

}  // namespace zk::tool
