/*
 * Resamples an image in place and subtracts one image from another, instantiating both templates
 * for double, the type the header declares as extern.
 */
#include "optical_flow/flow_image.h"

#include <cstdio>

#include "optical_flow/flow_sampling.h"

namespace zk::optical_flow {

template <typename T>
bool OFImage<T>::ScaleSize(double ratio) {
  if (data == nullptr) return false;
  int32_t newWidth = ScaledExtent(width, ratio);
  int32_t newHeight = ScaledExtent(height, ratio);
  int64_t count = static_cast<int64_t>(newWidth) * newHeight * channels;
  T *fresh = count > 0 ? new T[count] : nullptr;
  // Reads the old buffer with the old width and height, so the fields may change, and the buffer
  // be freed, only after this call.
  if (fresh != nullptr) ResampleByRatio(data, fresh, width, height, channels, ratio);
  delete[] data;
  data = fresh;
  width = newWidth;
  height = newHeight;
  // Refreshes both counts, which still describe the old size.
  RecountElements();
  return true;
}

template <typename T>
void Subtract(OFImage<T> &out, const OFImage<T> &a, const OFImage<T> &b) {
  if (!a.SameShape(b)) {
    std::fputs("Error in image dimensions--function OFImage<T>::Subtract()!\n", stdout);
    return;
  }
  CloneShape(out, a);
  for (int32_t i = 0; i < a.elementCount; ++i) out.data[i] = a.data[i] - b.data[i];
}

template class OFImage<double>;
template void Subtract<double>(OFImage<double> &, const OFImage<double> &, const OFImage<double> &);

}  // namespace zk::optical_flow
