// The picture queue's slots: the copy, the background conversion and the
// frames handed to the encoder in order.
#include "encode/picture_queue.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

#include "frame/failure.h"

namespace zk::encode {
namespace {

// Rows copied per chunk of the parallel copy: about a quarter of a megabyte.
int64_t CopyGrain(size_t row_bytes) {
  return std::max<int64_t>(
      1, static_cast<int64_t>((size_t{1} << 18) / std::max<size_t>(row_bytes, 1)));
}

}  // namespace

PictureQueue::~PictureQueue() { Reset(); }

void PictureQueue::Reset() {
  for (Slot &slot : slots_) {
    slot.loop.Finish();
    slot.converting = false;
    av_frame_free(&slot.frame);
    std::vector<uint8_t>().swap(slot.pixels);
  }
  head_ = count_ = 0;
  sending_ = false;
}

bool PictureQueue::Empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_ == 0;
}

bool PictureQueue::Full() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_ == kDepth;
}

bool PictureQueue::Init(const PictureConverter *converter, AVPixelFormat format,
                        const ColourTags &tags) {
  converter_ = converter;
  format_ = format;
  tags_ = tags;
  // Rows of the copies start on 64-byte boundaries.
  const size_t stride = (converter->row_bytes() + 63) / 64 * 64;
  for (Slot &slot : slots_) {
    slot.stride = static_cast<ptrdiff_t>(stride);
    slot.pixels.assign(stride * static_cast<size_t>(converter->height()), 0);
    slot.frame = av_frame_alloc();
    if (slot.frame == nullptr || !WritableFrame(&slot)) {
      ReportFailure(AV_LOG_ERROR, nullptr, "Could not allocate video frame\n");
      return false;
    }
  }
  return true;
}

bool PictureQueue::WritableFrame(Slot *slot) {
  AVFrame *frame = slot->frame;
  if (frame->buf[0] != nullptr && av_frame_is_writable(frame)) return true;
  // An encoder still holds the last buffer (frame-threaded encoders keep the
  // pictures they work on): this slot gets a new one, nothing is copied.
  av_frame_unref(frame);
  frame->format = format_;
  frame->width = converter_->coded_width();
  frame->height = converter_->coded_height();
  if (av_frame_get_buffer(frame, 0) < 0) {
    ReportFailure(AV_LOG_ERROR, nullptr, "Could not allocate frame data.\n");
    return false;
  }
  // Row padding is never written but is read by vector code (the encoders'):
  // it holds zeros, not whatever the allocation held.
  for (AVBufferRef *buffer : frame->buf)
    if (buffer != nullptr) std::memset(buffer->data, 0, buffer->size);
  return true;
}

bool PictureQueue::Push(const uint8_t *pixels, ptrdiff_t stride, int64_t pts) {
  int free_slot = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_slot = (head_ + count_) % kDepth;
  }
  // The slot is the host's until the count below shows it to the sender.
  Slot &slot = slots_[free_slot];
  if (!WritableFrame(&slot)) return false;
  AVFrame *frame = slot.frame;
  frame->pts = pts;
  frame->colorspace = tags_.matrix;
  frame->color_range = tags_.range;
  frame->color_primaries = tags_.primaries;
  frame->color_trc = tags_.transfer;
  if (WorkerLimit() <= 1) {
    // Nothing could run beside the host: the host's buffer is read in place.
    converter_->ConvertBands(pixels, stride, slot.frame, 0, converter_->bands());
  } else {
    const size_t row_bytes = converter_->row_bytes();
    const int64_t rows = converter_->height();
    uint8_t *copy = slot.pixels.data();
    ParallelFor(rows, CopyGrain(row_bytes), [&](int64_t first, int64_t last) {
      for (int64_t y = first; y < last; ++y)
        std::memcpy(copy + y * slot.stride, pixels + y * stride, row_bytes);
    });
    slot.conversion = Conversion{converter_, copy, slot.stride, slot.frame};
    slot.loop.Start(converter_->bands(), 1, slot.conversion);
    slot.converting = true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ++count_;
  return true;
}

AVFrame *PictureQueue::Front(bool wait) {
  Slot *oldest = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) return nullptr;
    oldest = &slots_[head_];
  }
  Slot &slot = *oldest;
  if (slot.converting) {
    if (!wait && !slot.loop.Done()) return nullptr;
    slot.loop.Finish();
    slot.converting = false;
  }
  return slot.frame;
}

void PictureQueue::Pop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == 0) return;
  head_ = (head_ + 1) % kDepth;
  --count_;
}

bool PictureQueue::ClaimSender() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sending_ || count_ == 0) return false;
  sending_ = true;
  return true;
}

AVFrame *PictureQueue::FrontOrRelease() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) {
      sending_ = false;
      return nullptr;
    }
  }
  return Front(true);
}

}  // namespace zk::encode
