// The .cube parser's report as zk lut prints it: every status code with a text.
#include "common/cube_report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CubeReport, GivesEveryStatusCodeATextAndLeavesOtherLinesAlone) {
  const std::string report =
      "word found : LUT_3D_SIZE \n"
      "*******Status*******\n"
      "p_cubeFile.status = 20 : (null)\n"
      "p_line.status = 1 : Parsing Keywords\n"
      "********************\n"
      "title = (null) \n";
  const std::string completed = zk::tool::CompleteCubeReport(report);
  EXPECT_NE(completed.find("p_cubeFile.status = 20 : Second Size Keyword\n"), std::string::npos);
  EXPECT_NE(completed.find("p_line.status = 1 : Parsing Keywords\n"), std::string::npos);
  // Only the status lines are the parser's texts of codes; others stay as printed.
  EXPECT_NE(completed.find("title = (null) \n"), std::string::npos);
  for (int code : {0, 10, 12, 20, 21, 22, 23, 24})
    EXPECT_STRNE(zk::tool::CubeStatusText(code), "Unknown Status") << code;
  EXPECT_EQ(zk::tool::CompleteCubeReport("p_cubeFile.status = 21 : (null)"),
            "p_cubeFile.status = 21 : Domain Min Above Domain Max");
}

}  // namespace
