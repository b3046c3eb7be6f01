// zk demo: every demo step in order, with its timing and the files written.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/cli.h"
#include "registry.h"

ZK_TOOL_COMMAND(
    RunDemo, "demo", "[OUT_DIR] [--threads N]",
    "Run one short step per library family and write the outputs to OUT_DIR (default demo-out).");

static int RunDemo(int argc, char **argv) {
  zktool::Args args(argc, argv, {zktool::kThreadsOption}, {});
  args.ApplyThreads();
  if (!args.ok() || args.positional().size() > 1)
    return zktool::UsageError("demo", args.ok() ? "" : "zk demo: " + args.error() + "\n");
  zktool::DemoContext context;
  context.out_dir = args.positional().empty() ? "demo-out" : args.positional()[0];
  std::string make_dir = "mkdir -p '" + context.out_dir + "'";
  if (std::system(make_dir.c_str()) != 0) {
    std::fprintf(stderr, "zk demo: cannot create %s\n", context.out_dir.c_str());
    return 1;
  }
  int failures = 0;
  std::vector<std::pair<std::string, double>> timings;
  for (const zktool::DemoStep &step : zktool::DemoStepRegistry::Global().Sorted()) {
    std::printf("== %s\n", step.name);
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
