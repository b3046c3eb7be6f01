// zk info FILE [--json]: what the library's description says of a media
// file, as a readable summary or whole.
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

#include "common/cli.h"
#include "common/file_checks.h"
#include "common/media_facts.h"
#include "common/media_summary.h"
#include "common/open_media.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunInfo, "info", "FILE [--json]",
                "Print a summary of a media file's container and streams (which streams zk reads "
                "marked), or its whole description as JSON.") {
  std::string path;
  bool as_json = false;
  cli.Positional("FILE", "media file to read", &path);
  cli.Flag("--json",
           "print the whole description (the library's zk_describe_media, ffprobe's names and "
           "values)",
           &as_json);
  zk::tool::DeclareStreamOptions(cli);
  if (!cli.Ready()) return cli.status();
  // The library is not asked about a file that cannot be read at all.
  const std::string problem = zk::tool::InputProblem(path);
  if (!problem.empty()) {
    std::fprintf(stderr, "zk info: %s: %s\n", path.c_str(), problem.c_str());
    return 1;
  }
  av_log_set_level(AV_LOG_ERROR);
  const std::string description = zk::tool::DescriptionText(path);
  if (description.empty()) {
    const std::string why = zk::tool::MediaProblem(path);
    std::fprintf(stderr, "zk info: cannot open %s%s%s\n", path.c_str(), why.empty() ? "" : ": ",
                 why.c_str());
    return 1;
  }
  const std::string text = as_json ? zk::tool::IndentedDescription(description)
                                   : zk::tool::MediaSummary(path, description);
  std::fputs(text.c_str(), stdout);
  if (as_json) std::fputs("\n", stdout);
  return 0;
}
