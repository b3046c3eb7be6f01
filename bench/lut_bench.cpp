// Colour tables: parsing a 33^3 and a 65^3 table with zk_parse_cube, and
// applying a graded 33^3 and 65^3 table with zk_apply_cube to a 1920x1080
// RGBA frame, trilinear and tetrahedral, at the default worker count and on
// one thread.
//
// The applying benchmarks read the frame from $ZK_BENCH_WORK/frame-1080p.rgba
// (raw RGBA, made by bench/families/lut.sh with the ffmpeg CLI, the peers'
// input too) and the tables from $ZK_BENCH_WORK/bench-grade-SIZE.cube. Two
// extra modes serve the family script:
//   zk_bench_lut --write-tables              writes the graded tables
//   zk_bench_lut --apply CUBE FRAME W H INTERPOLATION OUT
//                                            writes FRAME through CUBE (raw RGBA)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/cube_files.h"
#include "support/files.h"
#include "zk.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// A 3-D identity table of `size` entries per axis, red varying fastest.
std::string MakeCube(int size) {
  std::string path = zk::test::WorkPath("bench-" + std::to_string(size) + ".cube");
  FILE *file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return path;
  std::fprintf(file, "TITLE \"bench\"\nLUT_3D_SIZE %d\n", size);
  for (int b = 0; b < size; ++b)
    for (int g = 0; g < size; ++g)
      for (int r = 0; r < size; ++r)
        std::fprintf(file, "%.6f %.6f %.6f\n", r / (size - 1.0), g / (size - 1.0),
                     b / (size - 1.0));
  std::fclose(file);
  return path;
}

std::string GradePath(int size) {
  return zk::test::WorkPath("bench-grade-" + std::to_string(size) + ".cube");
}

// The graded tables every side of the comparison applies: a warm grade that
// no one can take for an identity. Written when missing (or always, with
// `again`).
bool WriteGradeTables(bool again) {
  for (int size : {33, 65}) {
    const std::string path = GradePath(size);
    if (!again && access(path.c_str(), R_OK) == 0) continue;
    if (!zk::test::WriteCubeFile(
            path, "TITLE \"bench grade\"\n" + zk::test::Cube3DText(size, zk::test::WarmGrade)))
      return false;
  }
  return true;
}

// The parser's report goes to /dev/null while it is timed.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

void BM_ParseCube(benchmark::State &state) {
  const int size = static_cast<int>(state.range(0));
  std::string path = MakeCube(size);
  int32_t count = 0, out_size = 0;
  {
    QuietStdout quiet;
    for (auto _ : state) {
      float *table = zk_parse_cube(path.c_str(), &count, &out_size);
      benchmark::DoNotOptimize(table);
      zk_free_cube(table);
    }
  }
  if (count != 3 * size * size * size) state.SkipWithError("table not read whole");
  state.SetItemsProcessed(state.iterations() * size * size * size);
}
BENCHMARK(BM_ParseCube)->Arg(33)->Arg(65)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loading a table for applying (zk_load_cube), for comparison with the parse.
void BM_LoadCube(benchmark::State &state) {
  const int size = static_cast<int>(state.range(0));
  std::string path = MakeCube(size);
  for (auto _ : state) {
    void *table = zk_load_cube(path.c_str());
    if (table == nullptr) state.SkipWithError("table refused");
    zk_free_loaded_cube(table);
  }
  state.SetItemsProcessed(state.iterations() * size * size * size);
}
BENCHMARK(BM_LoadCube)->Arg(33)->Arg(65)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: table size, interpolation (0 trilinear, 1 tetrahedral), worker
// threads (0 the default, one per hardware thread; 1 the calling thread only).
// Each iteration restores the frame (not timed) and applies the table in place.
void BM_ApplyCube(benchmark::State &state) {
  const int size = static_cast<int>(state.range(0));
  const int interpolation = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  std::vector<uint8_t> frame;
  if (!zk::test::ReadFile(zk::test::WorkPath("frame-1080p.rgba"), &frame) ||
      frame.size() != static_cast<size_t>(kWidth) * kHeight * 4) {
    state.SkipWithError("no 1920x1080 RGBA frame in $ZK_BENCH_WORK/frame-1080p.rgba");
    return;
  }
  if (!WriteGradeTables(false)) {
    state.SkipWithError("cannot write the tables");
    return;
  }
  void *table = zk_load_cube(GradePath(size).c_str());
  if (table == nullptr) {
    state.SkipWithError("table refused");
    return;
  }
  const int32_t before = zk_set_worker_threads(threads);
  std::vector<uint8_t> work(frame.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), frame.data(), frame.size());
    state.ResumeTiming();
    if (zk_apply_cube(table, work.data(), kWidth, kHeight, kWidth * 4, 1, interpolation) != 1)
      state.SkipWithError("apply failed");
    benchmark::ClobberMemory();
  }
  zk_set_worker_threads(before);
  zk_free_loaded_cube(table);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ApplyCube)
    ->ArgNames({"size", "tetrahedral", "threads"})
    ->ArgsProduct({{33, 65}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// --apply CUBE FRAME W H INTERPOLATION OUT
int ApplyToFile(char **argv) {
  const int width = std::atoi(argv[4]), height = std::atoi(argv[5]);
  std::vector<uint8_t> frame;
  if (!zk::test::ReadFile(argv[3], &frame) ||
      frame.size() != static_cast<size_t>(width) * height * 4) {
    std::fprintf(stderr, "cannot read a %dx%d RGBA frame from %s\n", width, height, argv[3]);
    return 1;
  }
  void *table = zk_load_cube(argv[2]);
  const bool ok = table != nullptr && zk_apply_cube(table, frame.data(), width, height, width * 4,
                                                    1, std::atoi(argv[6])) == 1;
  zk_free_loaded_cube(table);
  return ok && zk::test::WriteFile(argv[7], frame) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--write-tables") == 0)
    return WriteGradeTables(true) ? 0 : 1;
  if (argc == 8 && std::strcmp(argv[1], "--apply") == 0) return ApplyToFile(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
