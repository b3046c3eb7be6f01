// zk info FILE [--json]: what the library's description says of a media
// file, as a readable summary or whole.
#include <cstdio>

#include "common/call_outcome.h"
#include "common/cli.h"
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
  // The library's reason says why a file cannot be described; its log line
  // would say the same.
  zk_set_log_stderr_level(ZK_LOG_QUIET);
  const std::string description = zk::tool::DescriptionText(path);
  if (description.empty()) return zk::tool::LibraryFailure("info");
  const std::string text = as_json ? zk::tool::IndentedDescription(description)
                                   : zk::tool::MediaSummary(path, description);
  std::fputs(text.c_str(), stdout);
  if (as_json) std::fputs("\n", stdout);
  return 0;
}
