// The flow solver's image: a dense row-major array of `channels` interleaved
// values per pixel. The value of channel c at column x, row y is
// data[(y * width + x) * channels + c]. Buffers come from operator new, so an
// allocation failure raises std::bad_alloc; the exports catch it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "optical_flow/flow_rows.h"

namespace zk::optical_flow {

// The seven virtual operations are declared in the order of their slots in
// the table (0 to 6); new virtual operations go after them.
template <typename T>
class OFImage {
 public:
  OFImage() = default;
  OFImage(const OFImage &other) { CopyFrom(other); }
  OFImage &operator=(const OFImage &other) { return Assign(other); }
  // Not virtual: images are never destroyed through a base pointer.
  ~OFImage() { delete[] data; }

  // Slot 0: copy-assignment; CopyFrom through the table, then the image.
  virtual OFImage &Assign(const OFImage &other) {
    CopyFrom(other);
    return *this;
  }

  // Slot 1: pixelCount = width * height and elementCount = pixelCount *
  // channels, from the dimensions; the buffer is left alone.
  virtual void RecountElements() {
    pixelCount = width * height;
    elementCount = pixelCount * channels;
  }

  // Slot 2: a zero-filled image of the given shape (no buffer when empty).
  virtual void Create(int32_t newWidth, int32_t newHeight, int32_t newChannels) {
    Release();
    width = newWidth;
    height = newHeight;
    channels = newChannels;
    RecountElements();
    if (elementCount > 0) {
      data = new T[elementCount];
      FillZero();
    }
  }

  // Slot 3: frees the buffer (data null) and sets the dimensions and both
  // counts to 0.
  virtual void Release() {
    delete[] data;
    data = nullptr;
    width = height = channels = pixelCount = elementCount = 0;
  }

  // Slot 4: sets all elementCount elements to 0 (nothing without a buffer),
  // in chunks on the worker pool.
  virtual void FillZero() {
    if (data == nullptr) return;
    T *values = data;
    ForSpans(elementCount, [values](int64_t begin, int64_t end) {
      std::fill(values + begin, values + end, T(0));
    });
  }

  // Slot 5: takes the other's shape and values; the buffer is replaced only
  // when the element count changes.
  virtual void CopyFrom(const OFImage &other) {
    if (&other == this) return;
    width = other.width;
    height = other.height;
    channels = other.channels;
    pixelCount = other.pixelCount;
    derivativeFlag = other.derivativeFlag;
    colorTag = other.colorTag;
    if (elementCount != other.elementCount || (data == nullptr && other.elementCount > 0)) {
      T *fresh = other.elementCount > 0 ? new T[other.elementCount] : nullptr;
      delete[] data;
      data = fresh;
      elementCount = other.elementCount;
    }
    if (elementCount > 0) {
      const T *from = other.data;
      T *to = data;
      ForSpans(elementCount, [from, to](int64_t begin, int64_t end) {
        std::copy(from + begin, from + end, to + begin);
      });
    }
  }

  // Slot 6: resamples the image in place by `ratio` (see ResampleByRatio).
  // Returns false for an empty image.
  virtual bool ScaleSize(double ratio);

  bool SameShape(const OFImage &other) const {
    return width == other.width && height == other.height && channels == other.channels;
  }
  bool SameShape(int32_t w, int32_t h, int32_t c) const {
    return width == w && height == h && channels == c;
  }

  T *data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  int32_t pixelCount = 0;
  int32_t elementCount = 0;
  // Marks images that hold derivatives; carried along, never branched on.
  bool derivativeFlag = false;
  // Carried along by copies; never interpreted.
  int32_t colorTag = 0;
};

// Gives `image` the shape w x h x c: re-created (zero-filled) when it has
// another, left as it is otherwise.
template <typename T>
void EnsureShape(OFImage<T> &image, int32_t w, int32_t h, int32_t c) {
  if (!image.SameShape(w, h, c)) image.Create(w, h, c);
}

// Gives `out` the shape of `like` as the operations that clone a shape do:
// when it has another, re-created (zero-filled) and given like's
// derivativeFlag and colorTag; left as it is otherwise.
template <typename T>
void CloneShape(OFImage<T> &out, const OFImage<T> &like) {
  if (out.SameShape(like)) return;
  out.Create(like.width, like.height, like.channels);
  out.derivativeFlag = like.derivativeFlag;
  out.colorTag = like.colorTag;
}

// out = a - b element by element. Operands of different shapes print a
// diagnostic on standard output and leave `out` as it was.
template <typename T>
void Subtract(OFImage<T> &out, const OFImage<T> &a, const OFImage<T> &b);

extern template class OFImage<double>;
extern template void Subtract<double>(OFImage<double> &, const OFImage<double> &,
                                      const OFImage<double> &);

}  // namespace zk::optical_flow
