#include "tracking/track_image.h"

#include <cstddef>

namespace zk::tracking {

TrackImage::~TrackImage() {
  if (owns_data) delete[] data;
}

void Resize(TrackImage *image, int32_t rows, int32_t cols, int32_t channels) {
  if (image->data != nullptr && image->rows == rows && image->cols == cols &&
      image->channels == channels) {
    return;
  }
  image->rows = rows;
  image->cols = cols;
  image->channels = channels;
  image->channel_stride = 1;
  image->col_stride = channels;
  image->row_stride = channels * cols;
  if (!image->owns_data) return;
  delete[] image->data;
  image->data = nullptr;
  // A negative dimension makes an image with nothing to visit; never allocate
  // for it even when the signs cancel.
  if (rows <= 0 || cols <= 0 || channels <= 0) return;
  const int64_t count = static_cast<int64_t>(rows) * cols * channels;
  image->data = new float[static_cast<size_t>(count)];
}

}  // namespace zk::tracking
