// The OpenColorIO peer of the colour-table benchmark: a .cube file applied
// through OCIO's FileTransform by its CPU processor to raw 8-bit RGBA frames,
// the way a host that uses OCIO would apply it.
//
// usage: zk_ocio_lut_peer CUBE FRAME.rgba WIDTH HEIGHT trilinear|tetrahedral RUNS [OUT.rgba]
//
// Reads one packed RGBA frame, builds the processor once (not timed), then
// RUNS times copies the frame into a work buffer (not timed) and applies the
// processor to it in place (timed). Prints "median_ms: M" and "min_ms: M";
// with OUT the last result is written there.
#include <OpenColorIO/OpenColorIO.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace OCIO = OCIO_NAMESPACE;

int main(int argc, char **argv) {
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: %s CUBE FRAME.rgba WIDTH HEIGHT trilinear|tetrahedral RUNS [OUT.rgba]\n",
                 argv[0]);
    return 2;
  }
  const std::string cube = argv[1], frame_path = argv[2], interpolation = argv[5];
  const long width = std::atol(argv[3]), height = std::atol(argv[4]);
  const int runs = std::atoi(argv[6]);
  if (width <= 0 || height <= 0 || runs <= 0 ||
      (interpolation != "trilinear" && interpolation != "tetrahedral")) {
    std::fprintf(stderr, "%s: bad arguments\n", argv[0]);
    return 2;
  }
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  std::vector<unsigned char> source(bytes), work(bytes);
  FILE *file = std::fopen(frame_path.c_str(), "rb");
  if (file == nullptr || std::fread(source.data(), 1, bytes, file) != bytes) {
    std::fprintf(stderr, "%s: cannot read %zu bytes from %s\n", argv[0], bytes, frame_path.c_str());
    if (file != nullptr) std::fclose(file);
    return 1;
  }
  std::fclose(file);

  try {
    OCIO::FileTransformRcPtr transform = OCIO::FileTransform::Create();
    transform->setSrc(cube.c_str());
    transform->setInterpolation(interpolation == "tetrahedral" ? OCIO::INTERP_TETRAHEDRAL
                                                               : OCIO::INTERP_LINEAR);
    transform->setDirection(OCIO::TRANSFORM_DIR_FORWARD);
    OCIO::ConstConfigRcPtr config = OCIO::Config::CreateRaw();
    OCIO::ConstProcessorRcPtr processor = config->getProcessor(transform);
    OCIO::ConstCPUProcessorRcPtr cpu = processor->getOptimizedCPUProcessor(
        OCIO::BIT_DEPTH_UINT8, OCIO::BIT_DEPTH_UINT8, OCIO::OPTIMIZATION_DEFAULT);

    std::vector<double> times;
    times.reserve(static_cast<size_t>(runs));
    for (int run = 0; run < runs; ++run) {
      std::memcpy(work.data(), source.data(), bytes);
      OCIO::PackedImageDesc image(work.data(), width, height, 4, OCIO::BIT_DEPTH_UINT8, 1, 4,
                                  static_cast<ptrdiff_t>(width) * 4);
      auto start = std::chrono::steady_clock::now();
      cpu->apply(image);
      auto end = std::chrono::steady_clock::now();
      times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("median_ms: %.4f\nmin_ms: %.4f\n", times[times.size() / 2], times.front());
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: OpenColorIO: %s\n", argv[0], e.what());
    return 1;
  }
  if (argc > 7) {
    FILE *out = std::fopen(argv[7], "wb");
    if (out == nullptr || std::fwrite(work.data(), 1, bytes, out) != bytes) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[7]);
      if (out != nullptr) std::fclose(out);
      return 1;
    }
    std::fclose(out);
  }
  return 0;
}
