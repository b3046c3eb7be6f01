// Frame-exact access by frame number: the picture the decoder puts out as
// that frame of the index, decoded forward from the current picture when it
// lies ahead within reach, from the frame's key frame otherwise.
#include "media/frame_at.h"

#include "frame/guard.h"
#include "media/forward_decode.h"
#include "media/frame_index.h"
#include "media/packet_reader.h"

namespace zk::media {
namespace {

// Frames past the current picture up to which the wanted frame's key frame
// is reached faster by decoding on than by seeking to it.
constexpr int32_t kForwardReach = 12;

// Frames with time stamps of their own are told apart by them where the
// times rise from frame to frame, else by their packets' byte positions.
uint8_t *FindTimed(zk_decoder *d, const FrameIndex &index, int32_t frame, bool *reused) {
  const IndexEntry &wanted = index.entries[static_cast<size_t>(frame)];
  const int32_t current = CurrentFrame(d, index);
  *reused = current == frame;
  if (*reused) return d->rgb_frame->data[0];
  auto judge = [&](const AVFrame *f) {
    if (!index.ordered) {
      const int32_t n = FrameWithPosition(index, f->pkt_pos);
      if (n < frame) return FrameVerdict::kSkip;
      return n == frame ? FrameVerdict::kTake : FrameVerdict::kPassed;
    }
    if (f->pts == AV_NOPTS_VALUE || f->pts < wanted.pts) return FrameVerdict::kSkip;
    return f->pts == wanted.pts ? FrameVerdict::kTake : FrameVerdict::kPassed;
  };
  const int32_t key = index.key_before[static_cast<size_t>(frame)];
  // Decoding on from the current picture is the shorter way when no key
  // frame lies after it up to the wanted one, or only a few frames after it
  // (a seek empties the decoder's pipeline of frames in flight, which costs
  // about as much as decoding those few); should the decoder turn out not to
  // stand there (the input was read elsewhere since), the search falls back
  // to the key frame.
  if (current >= 0 && current < frame && key - current <= kForwardReach) {
    uint8_t *picture = DecodeForward(d, nullptr, judge);
    if (picture != nullptr) return picture;
  }
  AVPacket *held = index.held.get();
  int64_t seek_ts = 0;
  if (key >= 0 && PositionAtKey(d, index, key, held, &seek_ts)) {
    uint8_t *picture = DecodeForward(d, held, judge);
    // Decoded from a key frame that is not a fresh start (an open group of
    // pictures), the H.264 decoder gives out only the key frame at the end
    // of input, not the frames after it: from the key frame before.
    const int32_t earlier = key > 0 ? index.key_before[static_cast<size_t>(key) - 1] : -1;
    if (picture != nullptr || earlier < 0 || d->cancel.Stopping()) return picture;
    return PositionAtKey(d, index, earlier, held, &seek_ts) ? DecodeForward(d, held, judge)
                                                            : nullptr;
  }
  // Before the first key frame of the timeline (after one an edit list
  // hides, say): from the start.
  RewindInput(d);
  return DecodeForward(d, nullptr, judge);
}

// Frames without time stamps are counted from the start of the stream, or
// from the last one found here when the input has not moved since.
uint8_t *FindCounted(zk_decoder *d, FrameIndex &index, int32_t frame, bool *reused) {
  const bool cursor_valid = index.cursor >= 0 && d->have_picture &&
                            d->last_pts == index.cursor_pts &&
                            avio_tell(d->format->pb) == index.cursor_position;
  *reused = cursor_valid && index.cursor == frame;
  if (*reused) return d->rgb_frame->data[0];
  int32_t next = 0;
  if (cursor_valid && index.cursor < frame) {
    next = index.cursor + 1;
  } else {
    RewindInput(d);
  }
  index.cursor = -1;
  uint8_t *picture = DecodeForward(d, nullptr, [&](const AVFrame *) {
    return next++ == frame ? FrameVerdict::kTake : FrameVerdict::kSkip;
  });
  if (picture != nullptr) {
    index.cursor = frame;
    index.cursor_position = avio_tell(d->format->pb);
    index.cursor_pts = d->last_pts;
  }
  return picture;
}

}  // namespace

uint8_t *FrameAt(zk_decoder *d, int32_t frame, double *out_time) {
  *out_time = -1.0;
  ReadingFor reading(d, "zk_frame_at");
  FrameIndex *index = d->frame_index;
  ZK_FAIL_IF(index == nullptr, nullptr, AV_LOG_ERROR,
             "zk_frame_at: no frame index; call zk_build_index first\n");
  const int32_t count = static_cast<int32_t>(index->entries.size());
  ZK_FAIL_IF(frame < 0 || frame >= count, nullptr, AV_LOG_ERROR,
             "zk_frame_at: frame %d is out of range (the index has %d frames)\n", frame, count);
  const double time = EntryTime(d, index->entries[static_cast<size_t>(frame)]);
  bool reused = false;
  uint8_t *picture =
      index->timed ? FindTimed(d, *index, frame, &reused) : FindCounted(d, *index, frame, &reused);
  // A cancelled search has no picture; the caller says why.
  if (picture == nullptr && d->cancel.Stopping()) return nullptr;
  ZK_FAIL_IF(picture == nullptr, nullptr, AV_LOG_ERROR,
             "zk_frame_at: the decoder put out no picture for frame %d (%.3f s)\n", frame, time);
  // Playback goes on from here. A picture decoded just now is the last one
  // the decoder put out; one still held may stand for a key-frame seek's,
  // which the decode step is still to pass over.
  if (!reused) d->handed_out_pts = INT64_MIN;
  d->last_time = time;
  *out_time = time;
  return picture;
}

}  // namespace zk::media
