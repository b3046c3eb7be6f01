// The image pyramid of the coarse-to-fine solver: level 0 is a copy of the
// input, each further level a bilinear down-sampling by one more power of
// the ratio.
#pragma once

#include <cstdint>
#include <memory>

#include "optical_flow/flow_image.h"

namespace zk::optical_flow {

// The ratio the pyramid and the solver actually use: values outside
// [0.4, 0.98] are replaced by 0.75.
double EffectivePyramidRatio(double ratio);

class ImagePyramid {
 public:
  // Builds the levels. Returns false and leaves no level when the image is
  // empty or minWidth is not positive or not below the image's width.
  // The pyramid stops early at a level that would lose its last column or
  // row, so every level has at least one pixel.
  bool Build(const OFImage<double> &image, double ratio, int32_t minWidth);
  void Release();

  std::unique_ptr<OFImage<double>[]> levels;
  int32_t levelCount = 0;
};

}  // namespace zk::optical_flow
