/*
 * Runs the .cube parser with standard output redirected to a scratch file, then rewrites the
 * status lines that ended in "(null)" and prints the result. The redirection acts on the whole
 * process, so anything else printed during the parse lands in the caught report too.
 */
#include "common/cube_report.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "zk.h"

namespace zk::tool {

const char *CubeStatusText(int code) {
  static const struct {
    int code;
    const char *text;
  } kTexts[] = {{ZK_CUBE_STATUS_ACCEPTED, "Line Accepted"},
                {ZK_CUBE_STATUS_READ_ERROR, "Read Error"},
                {ZK_CUBE_STATUS_END_OF_FILE, "End Of File"},
                {ZK_CUBE_STATUS_SECOND_SIZE, "Second Size Keyword"},
                {ZK_CUBE_STATUS_DOMAIN_ORDER, "Domain Min Above Domain Max"},
                {ZK_CUBE_STATUS_SIZE_RANGE, "LUT Size Out Of Range"},
                {ZK_CUBE_STATUS_BAD_KEYWORD, "Could Not Parse KeyWord"},
                {ZK_CUBE_STATUS_BAD_TABLE, "Could Not Parse Table Data"}};
  for (const auto &entry : kTexts)
    if (entry.code == code) return entry.text;
  return "Unknown Status";
}

std::string CompleteCubeReport(const std::string &report) {
  static const std::string kFileStatus = "p_cubeFile.status = ", kLineStatus = "p_line.status = ",
                           kMissing = " : (null)";
  std::istringstream lines(report);
  std::string line, out;
  while (std::getline(lines, line)) {
    const size_t at = line.rfind(kMissing);
    // Only a "(null)" at the very end of the line counts as a missing text.
    const bool untold = at != std::string::npos && at + kMissing.size() == line.size();
    // atoi reads the code after the prefix and stops at the space before the colon.
    if (untold && line.rfind(kFileStatus, 0) == 0)
      line =
          line.substr(0, at) + " : " + CubeStatusText(std::atoi(line.c_str() + kFileStatus.size()));
    else if (untold && line.rfind(kLineStatus, 0) == 0)
      line = line.substr(0, at) + " : Unknown Line Status";
    out += line + "\n";
  }
  // getline hides whether the last line ended in a newline, so the one added above is taken back:
  // "a\nb" stays "a\nb".
  if (!report.empty() && report.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}

CubeFile ParseCubeReporting(const std::string &path) {
  // The parser prints on standard output: catch it in a scratch file.
  std::fflush(stdout);
  FILE *scratch = std::tmpfile();
  const int saved = scratch != nullptr ? dup(STDOUT_FILENO) : -1;
  // Without a scratch file or a saved descriptor the parser prints directly, and its report is not
  // completed.
  if (saved < 0) {
    if (scratch != nullptr) std::fclose(scratch);
    return ParseCube(path);
  }
  dup2(fileno(scratch), STDOUT_FILENO);
  CubeFile cube = ParseCube(path);
  // Pushes the parser's buffered text into the scratch file before standard output is restored;
  // later it would reach the real output uncompleted.
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string report;
  // The duplicated descriptor shares its file offset with scratch, which therefore stands at the
  // end of the report.
  std::rewind(scratch);
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, scratch)) > 0) report.append(buffer, got);
  std::fclose(scratch);
  std::fputs(CompleteCubeReport(report).c_str(), stdout);
  return cube;
}

}  // namespace zk::tool
