// zk demo: every demo step in order, with its timing and the files written.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/cli.h"
#include "registry.h"
#include "zk.h"

// Creates the output folder, then runs each registered step in the registry's sorted order. They
// are all handed the same context, whose outputs list is printed at the end with the timings. A
// failing step is counted and the loop goes on, so one failure doesn't hide the results of later
// steps; the exit status is 1 when any step failed.
ZK_TOOL_COMMAND(
    RunDemo, "demo", "[OUT_DIR] [--threads N]",
    "Run one short step per library family and write the outputs to OUT_DIR (default demo-out).") {
  zk::tool::DemoContext context;
  context.out_dir = "demo-out";
  cli.OptionalPositional("OUT_DIR",
                         "folder for the demo's files, made when missing; default "
                         "demo-out",
                         &context.out_dir);
  long threads = ZK_WORKERS_PER_PROCESSOR;
  zk::tool::DeclareThreads(cli, &threads);
  if (!cli.Ready()) return cli.status();
  zk::tool::UseThreads(threads);
  std::error_code error;
  std::filesystem::create_directories(context.out_dir, error);
  // The second test catches a path that exists but is not a folder when no error was set, which is
  // why the message has two endings.
  if (error || !std::filesystem::is_directory(context.out_dir)) {
    std::fprintf(stderr, "zk demo: cannot create %s: %s\n", context.out_dir.c_str(),
                 error ? error.message().c_str() : "not a folder");
    return 1;
  }
  int failures = 0;
  std::vector<std::pair<std::string, double>> timings;
  for (const zk::tool::DemoStep &step : zk::tool::DemoStepRegistry::Global().Sorted()) {
    std::printf("== %s\n", step.name);
    // Pushes the heading out before the step runs, since a redirected stdout is normally buffered
    // in blocks.
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    int status = step.run(context);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timings.emplace_back(step.name, seconds);
    if (status != 0) {
      ++failures;
      std::printf("   step failed (status %d)\n", status);
    }
  }
  std::printf("\nstep timings:\n");
  for (const auto &timing : timings)
    std::printf("  %-50s %8.3f s\n", timing.first.c_str(), timing.second);
  std::printf("\nwritten to %s:\n", context.out_dir.c_str());
  for (const auto &output : context.outputs)
    std::printf("  %-40s %s\n", output.first.c_str(), output.second.c_str());
  if (failures != 0) std::printf("\n%d step(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
