// The pictures between the host's calls and the video encoder: a few slots,
// each holding a copy of one host picture and its frame in the encoder's
// format, converted on the worker pool while the host prepares the next
// picture. Frames come out in the order the pictures went in, and are the
// same bits as a conversion on the calling thread gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include "encode/picture_converter.h"
#include "frame/worker_pool.h"

namespace zk::encode {

// What each frame says of its colours (some encoders write the frame's tags
// into every picture's header).
struct ColourTags {
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
};

class PictureQueue {
 public:
  // Pictures held at most: the one the encoder is about to get, the one
  // converting beside the host, and one more so that a slow conversion does
  // not hold the host up at once.
  static constexpr int kDepth = 3;

  PictureQueue() = default;
  ~PictureQueue();
  PictureQueue(const PictureQueue &) = delete;
  PictureQueue &operator=(const PictureQueue &) = delete;

  // Frames of `format` at the converter's coded size, tagged with `tags`; the
  // converter must outlive the queue. False (with a message) when memory runs
  // out.
  bool Init(const PictureConverter *converter, AVPixelFormat format, const ColourTags &tags);
  // Back to before Init: every conversion finished, every frame released.
  void Reset();

  // The host pushes and may check Full(); the sender (on another thread)
  // takes the frames out with Front and Pop: the queue's counts are locked,
  // a slot belongs to one side at a time.
  bool Empty() const;
  bool Full() const;

  // Takes a picture (not Full()): where the worker limit is 1 it is converted
  // at once on the calling thread from the host's buffer, otherwise copied
  // into a slot and converted on the pool while the call returns. False (with
  // a message, nothing taken) when no frame buffer can be had.
  bool Push(const uint8_t *pixels, ptrdiff_t stride, int64_t pts);

  // The oldest picture's frame, with its pts, once converted: waiting for the
  // conversion (and helping with it) when `wait`, else null while it runs.
  // Null when the queue is empty. Pop() drops it once it was sent.
  AVFrame *Front(bool wait);
  void Pop();

  // The sender's turn: true when no sender holds it and pictures wait (the
  // caller then starts one); a sender that finds the queue empty hands the
  // turn back with Front's null.
  bool ClaimSender();
  // Front(true) for the sender holding the turn: null, and the turn handed
  // back, when the queue is empty.
  AVFrame *FrontOrRelease();

 private:
  // The bands of one picture: the body of the slot's background loop.
  struct Conversion {
    const PictureConverter *converter;
    const uint8_t *pixels;
    ptrdiff_t stride;
    AVFrame *frame;
    void operator()(int64_t first, int64_t last) const {
      converter->ConvertBands(pixels, stride, frame, first, last);
    }
  };

  struct Slot {
    std::vector<uint8_t> pixels;  // the host's picture, rows `stride` apart
    ptrdiff_t stride = 0;
    AVFrame *frame = nullptr;
    Conversion conversion{};
    BackgroundLoop loop;
    bool converting = false;
  };

  // The slot's frame, with a buffer of its own that no encoder still reads.
  bool WritableFrame(Slot *slot);

  const PictureConverter *converter_ = nullptr;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  ColourTags tags_;
  AVBufferPool *pool_ = nullptr;  // the frames' buffers
  int linesizes_[4] = {};
  size_t plane_bytes_[4] = {};
  Slot slots_[kDepth];
  mutable std::mutex mutex_;  // guards head_, count_ and sending_
  int head_ = 0, count_ = 0;
  bool sending_ = false;
};

}  // namespace zk::encode
