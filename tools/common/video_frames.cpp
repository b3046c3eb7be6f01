/*
 * Hands out pictures in order, by time straight from the decoder or, for streams without time
 * stamps, by number through the index. In the second case next_ holds the position, and Seek has
 * to come first unless the count was already known, since it alone builds the index.
 */
#include "common/video_frames.h"

namespace zk::tool {

VideoFrames::VideoFrames(zk_decoder *decoder, const MediaClock &clock)
    : decoder_(decoder), by_number_(clock.untimed), count_(clock.indexed) {}

bool VideoFrames::Index() {
  if (count_ <= 0) count_ = zk_build_index(decoder_);
  return count_ > 0;
}

const uint8_t *VideoFrames::Frame(int32_t n, double *out_time) {
  *out_time = -1;
  if (n >= count_) return nullptr;
  // Moved on before decoding, so a picture that fails to decode is not tried again by Next.
  next_ = n + 1;
  return zk_frame_at(decoder_, n, out_time);
}

const uint8_t *VideoFrames::Seek(double time, double *out_time) {
  if (!by_number_) return zk_seek_to(decoder_, time, out_time);
  *out_time = -1;
  if (!Index()) return nullptr;
  // The index's times rise with the frame numbers of such a stream.
  for (int32_t n = 0; n < count_; ++n) {
    double at = -1;
    if (zk_index_entry(decoder_, n, &at, nullptr) == 1 && at >= time) return Frame(n, out_time);
  }
  return nullptr;
}

const uint8_t *VideoFrames::Next(double *out_time) {
  if (!by_number_) return zk_next_frame(decoder_, ZK_TIME_NEXT, 1, out_time);
  return Frame(next_, out_time);
}

const uint8_t *VideoFrames::NextAt(double time, double *out_time) {
  if (!by_number_) return zk_next_frame(decoder_, time, 1, out_time);
  for (;;) {
    double at = -1;
    if (next_ >= count_ || zk_index_entry(decoder_, next_, &at, nullptr) != 1) {
      *out_time = -1;
      return nullptr;
    }
    // Entries that are too early are passed over in the index without being decoded.
    if (at >= time) return Frame(next_, out_time);
    ++next_;
  }
}

}  // namespace zk::tool
