// The picture queue's slots: the copy, the background conversion and the
// frames handed to the encoder in order.
#include "encode/picture_queue.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include "frame/failure.h"

namespace zk::encode {
namespace {

// The chunks a picture's conversion is split into.
constexpr int64_t kConversionChunks = 4;

// Rows copied per chunk of the parallel copy: about a megabyte.
int64_t CopyGrain(size_t row_bytes) {
  return std::max<int64_t>(
      1, static_cast<int64_t>((size_t{1} << 20) / std::max<size_t>(row_bytes, 1)));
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
  // Buffers an encoder still holds go when it lets them go.
  av_buffer_pool_uninit(&pool_);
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
  // The planes of one picture in one buffer, rows on 64-byte boundaries (as
  // FFmpeg's own frames), a pool of them zeroed when first made: row padding
  // is never written but is read by vector code, and holds zeros.
  const int width = converter->coded_width(), height = converter->coded_height();
  int code = av_image_fill_linesizes(linesizes_, format, (width + 63) / 64 * 64);
  ZK_FAIL_IF_CAUSE(code < 0, false, AV_LOG_ERROR, Cause::FromAvError(code).c_str(),
                   "Could not lay out %dx%d %s pictures\n", width, height,
                   av_get_pix_fmt_name(format));
  ptrdiff_t strides[4];
  for (int plane = 0; plane < 4; ++plane) {
    linesizes_[plane] = (linesizes_[plane] + 63) / 64 * 64;
    strides[plane] = linesizes_[plane];
  }
  size_t sizes[4] = {};
  code = av_image_fill_plane_sizes(sizes, format, height, strides);
  ZK_FAIL_IF_CAUSE(code < 0, false, AV_LOG_ERROR, Cause::FromAvError(code).c_str(),
                   "Could not lay out %dx%d %s pictures\n", width, height,
                   av_get_pix_fmt_name(format));
  size_t total = 64;  // vector reads past the last row stay inside
  for (int plane = 0; plane < 4; ++plane) total += plane_bytes_[plane] = sizes[plane];
  pool_ = av_buffer_pool_init(total, av_buffer_allocz);
  if (pool_ == nullptr) {
    ReportFailure(AV_LOG_ERROR, nullptr, "Could not allocate video frame\n");
    return false;
  }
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
  // pictures they work on): this slot takes another from the pool, nothing is
  // copied. A buffer comes back to the pool when the encoder lets it go.
  av_frame_unref(frame);
  frame->buf[0] = av_buffer_pool_get(pool_);
  if (frame->buf[0] == nullptr) {
    ReportFailure(AV_LOG_ERROR, nullptr, "Could not allocate frame data.\n");
    return false;
  }
  frame->format = format_;
  frame->width = converter_->coded_width();
  frame->height = converter_->coded_height();
  uint8_t *at = frame->buf[0]->data;
  for (int plane = 0; plane < 4 && plane_bytes_[plane] != 0; ++plane) {
    frame->data[plane] = at;
    frame->linesize[plane] = linesizes_[plane];
    at += plane_bytes_[plane];
  }
  frame->extended_data = frame->data;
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
    // A few chunks of bands: a picture converts in a fraction of the time
    // between pictures, and the threads woken for it (that spin a little
    // before they sleep again) stay few, leaving the encoder the processors.
    const int64_t bands = converter_->bands();
    slot.loop.Start(bands, (bands + kConversionChunks - 1) / kConversionChunks, slot.conversion);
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
