#include "optical_flow/flow_pyramid.h"

#include <cmath>

#include "optical_flow/flow_sampling.h"

namespace zk::optical_flow {

double EffectivePyramidRatio(double ratio) {
  // Written so that a NaN ratio is replaced as well.
  return ratio >= 0.4 && ratio <= 0.98 ? ratio : 0.75;
}

void ImagePyramid::Release() {
  levels.reset();
  levelCount = 0;
}

bool ImagePyramid::Build(const OFImage<double> &image, double ratio, int32_t minWidth) {
  Release();
  if (image.data == nullptr || image.width <= 0 || image.height <= 0 || minWidth <= 0 ||
      minWidth >= image.width)
    return false;
  ratio = EffectivePyramidRatio(ratio);
  int32_t count =
      static_cast<int32_t>(std::log(static_cast<double>(minWidth) / image.width) / std::log(ratio));
  // A minimum width above width * ratio truncates to no level; the input
  // itself is always a valid finest level.
  if (count < 1) count = 1;
  levels.reset(new OFImage<double>[count]);
  levelCount = count;
  levels[0].CopyFrom(image);
  const int32_t n = static_cast<int32_t>(std::log(0.25) / std::log(ratio));
  for (int32_t i = 1; i < count; ++i) {
    double r = std::pow(ratio, i);
    const OFImage<double> *source = &image;
    double scale = r;
    if (i > n) {
      source = &levels[i - n];
      scale = (image.width * r) / source->width;
    }
    int32_t width = ScaledExtent(source->width, scale);
    int32_t height = ScaledExtent(source->height, scale);
    if (width < 1 || height < 1) {
      // Too small to hold a pixel: the pyramid ends at the previous level.
      levelCount = i;
      break;
    }
    OFImage<double> &level = levels[i];
    if (level.SameShape(width, height, source->channels))
      level.FillZero();
    else
      level.Create(width, height, source->channels);
    ResampleByRatio(source->data, level.data, source->width, source->height, source->channels,
                    scale);
  }
  return true;
}

}  // namespace zk::optical_flow
