/*
 * Prints the version the tool was compiled with beside the one the loaded library reports, then
 * the library's build information.
 */
#include <cstdio>

#include "common/cli.h"
#include "registry.h"
#include "zk.h"

ZK_TOOL_COMMAND(RunVersion, "version", "",
                "Print the tool's version, the library's, and what the library can do in this "
                "build (its build information as JSON: FFmpeg's libraries, the encoders, tone "
                "mapping, processor features, worker threads).") {
  if (!cli.Ready()) return cli.status();
  const int32_t library = zk_version();
  // The library's number holds two decimal digits each for minor and patch: 10203 prints as 1.2.3.
  std::printf("zk %d.%d.%d (libzk %d.%d.%d)\n", ZK_VERSION_MAJOR, ZK_VERSION_MINOR,
              ZK_VERSION_PATCH, library / 10000, library / 100 % 100, library % 100);
  // A mismatch only warns; the command still returns 0.
  if (library != ZK_VERSION_NUMBER)
    std::fprintf(stderr, "zk version: the library loaded is not the one the tool was built with\n");
  std::printf("%s\n", zk_build_info());
  return 0;
}
