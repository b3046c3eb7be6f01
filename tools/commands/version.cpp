#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include "common/cli.h"
#include "registry.h"

ZK_TOOL_COMMAND(RunVersion, "version", "",
                "Print the tool's version and the FFmpeg libraries in use.") {
  if (!cli.Ready()) return cli.status();
  std::printf("zk %s\n", ZK_VERSION_STRING);
  std::printf("libavformat %s, libavcodec %s, libavutil %s\n", AV_STRINGIFY(LIBAVFORMAT_VERSION),
              AV_STRINGIFY(LIBAVCODEC_VERSION), AV_STRINGIFY(LIBAVUTIL_VERSION));
  return 0;
}
