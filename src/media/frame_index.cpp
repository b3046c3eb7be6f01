// Building the frame index from the input's packets alone: the video packets
// the decoder turns into pictures (those an edit list hides are left out),
// sorted into presentation order by their time stamps, with their key flags;
// and positioning the input at an indexed key frame.
#include "media/frame_index.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "frame/guard.h"
#include "media/forward_decode.h"

namespace zk::media {
namespace {

// The duration of one frame in time-base units when the packets do not say:
// from the stream's average rate, else one unit.
int64_t NominalFrameDuration(const AVStream *stream) {
  AVRational rate = stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return 1;
  const int64_t units = av_rescale_q(1, av_inv_q(rate), stream->time_base);
  return units > 0 ? units : 1;
}

// Reading only the video stream: the demuxer may skip the others' data.
class OtherStreamsDiscarded {
 public:
  OtherStreamsDiscarded(AVFormatContext *format, int video) : format_(format) {
    saved_.reserve(format->nb_streams);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      saved_.push_back(format->streams[i]->discard);
      if (static_cast<int>(i) != video) format->streams[i]->discard = AVDISCARD_ALL;
    }
  }
  ~OtherStreamsDiscarded() {
    for (unsigned i = 0; i < format_->nb_streams && i < saved_.size(); ++i)
      format_->streams[i]->discard = saved_[i];
  }

 private:
  AVFormatContext *format_;
  std::vector<AVDiscard> saved_;
};

struct PacketNote {
  IndexEntry entry;
  int64_t duration = 0;
};

// Gives each frame without a presentation time stamp one: its decode time
// stamp, as FFmpeg's best-effort time stamp does, else the previous frame's
// time (file order) plus a frame duration. Returns how many needed it.
int32_t FillMissingTimes(std::vector<PacketNote> *notes, const AVStream *stream) {
  int32_t filled = 0;
  const int64_t nominal = NominalFrameDuration(stream);
  int64_t next = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  for (PacketNote &note : *notes) {
    IndexEntry &e = note.entry;
    if (e.pts == AV_NOPTS_VALUE) {
      e.pts = e.dts != AV_NOPTS_VALUE ? e.dts : next;
      ++filled;
    }
    next = e.pts + (note.duration > 0 ? note.duration : nominal);
  }
  return filled;
}

std::string TimeText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

}  // namespace

void PositionAt(zk_decoder *d, int64_t seek_ts) {
  avcodec_flush_buffers(d->video_codec);
  d->drained = false;
  // Packets held back belong to the old position.
  d->held_packets.Clear();
  // A time stamp far before any a file holds positions every demuxer with a
  // seek of its own at its first packet (the smallest one would overflow
  // their offset arithmetic); inputs without one go back to their first
  // byte.
  constexpr int64_t kLongBeforeAnyFrame = -(INT64_C(1) << 60);
  const bool start = seek_ts == INT64_MIN;
  if (av_seek_frame(d->format, d->video_stream, start ? kLongBeforeAnyFrame : seek_ts,
                    AVSEEK_FLAG_BACKWARD) >= 0 ||
      !start)
    return;
  // Demuxers that only seek to time stamps they list (AVI) refuse a time
  // before all of them, and a byte seek there leaves them past their first
  // packet: ask for the stream's own first time stamp instead.
  const AVStream *stream = d->format->streams[d->video_stream];
  const int64_t first = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  if (av_seek_frame(d->format, d->video_stream, first, AVSEEK_FLAG_BACKWARD) < 0)
    av_seek_frame(d->format, -1, 0, AVSEEK_FLAG_BYTE);
}

void RewindInput(zk_decoder *d) { PositionAt(d, INT64_MIN); }

double EntryTime(const zk_decoder *d, const IndexEntry &entry) {
  return static_cast<double>(entry.pts) * d->time_base;
}

int32_t FrameWithPts(const FrameIndex &index, int64_t pts) {
  const auto &e = index.entries;
  auto at = std::lower_bound(e.begin(), e.end(), pts,
                             [](const IndexEntry &entry, int64_t p) { return entry.pts < p; });
  if (at == e.end() || at->pts != pts) return -1;
  return static_cast<int32_t>(at - e.begin());
}

int32_t LastFrameAtOrBefore(const FrameIndex &index, int64_t pts) {
  const auto &e = index.entries;
  auto after = std::upper_bound(e.begin(), e.end(), pts,
                                [](int64_t p, const IndexEntry &entry) { return p < entry.pts; });
  return static_cast<int32_t>(after - e.begin()) - 1;
}

bool PositionAtKey(zk_decoder *d, const FrameIndex &index, int32_t key, AVPacket *held,
                   int64_t *seek_ts) {
  const IndexEntry &k = index.entries[key];
  // Frames without time stamps of their own are found by their place in the
  // file: from the start, that many packets of the video stream on.
  if (!index.timed) {
    RewindInput(d);
    *seek_ts = INT64_MIN;
    int64_t number = 0;
    return ReadPacketsPastErrors(d->format, d->packet, [&](AVPacket *packet) {
      if (packet->stream_index != d->video_stream) return true;
      if (number++ < k.packet_number) return true;
      av_packet_move_ref(held, packet);
      return false;
    });
  }
  // The demuxer positions at the packet with this time stamp or an earlier
  // key frame; should it land later, the key frame before is tried, and at
  // last the start of the file.
  int64_t ts = k.seek_ts;
  for (int attempt = 0; attempt < 3; ++attempt) {
    PositionAt(d, ts);
    bool passed = false;
    const bool found = ReadPacketsPastErrors(d->format, d->packet, [&](AVPacket *packet) {
      if (packet->stream_index != d->video_stream) return true;
      if (packet->pts == k.pts && (packet->flags & AV_PKT_FLAG_KEY)) {
        av_packet_move_ref(held, packet);
        return false;
      }
      passed = (packet->dts != AV_NOPTS_VALUE && k.dts != AV_NOPTS_VALUE && packet->dts > k.dts) ||
               ((packet->flags & AV_PKT_FLAG_KEY) && packet->pts != AV_NOPTS_VALUE &&
                packet->pts > k.pts);
      return !passed;
    });
    if (found) {
      *seek_ts = ts;
      return true;
    }
    if (ts == INT64_MIN) break;
    const int32_t earlier = key > 0 ? index.key_before[key - 1] : -1;
    ts = attempt == 0 && earlier >= 0 ? index.entries[earlier].seek_ts : INT64_MIN;
  }
  return false;
}

int32_t BuildIndex(zk_decoder *d) {
  ZK_FAIL_IF(d->video_stream < 0, -1, AV_LOG_ERROR,
             "zk_build_index: the input has no video stream\n");
  d->index_progress.store(0.0f, std::memory_order_relaxed);
  // A second build replaces the first; while it runs there is none.
  FreeFrameIndex(d);
  std::unique_ptr<FrameIndex> index(new FrameIndex);
  ZK_FAIL_IF(index->held == nullptr, -1, AV_LOG_ERROR, "zk_build_index: out of memory\n");
  AVStream *stream = d->format->streams[d->video_stream];
  std::vector<PacketNote> notes;
  if (stream->nb_frames > 0)
    notes.reserve(static_cast<size_t>(std::min<int64_t>(stream->nb_frames, 1 << 22)));

  const int64_t size = d->format->pb != nullptr ? avio_size(d->format->pb) : -1;
  int read_error = 0;
  int64_t packet_number = 0, first_damage_pts = AV_NOPTS_VALUE;
  bool damage_seen = false, last_damaged = false;
  {
    OtherStreamsDiscarded others(d->format, d->video_stream);
    RewindInput(d);
    ReadPacketsPastErrors(
        d->format, d->packet,
        [&](const AVPacket *packet) {
          if (d->cancel.Stopping()) return false;
          if (size > 0) {
            const double at =
                static_cast<double>(avio_tell(d->format->pb)) / static_cast<double>(size);
            d->index_progress.store(static_cast<float>(std::min(0.999, std::max(0.0, at))),
                                    std::memory_order_relaxed);
          }
          if (packet->stream_index != d->video_stream) return true;
          ++packet_number;
          // Hidden by an edit list: decoded (later frames may need it) but
          // never put out.
          if (packet->flags & AV_PKT_FLAG_DISCARD) {
            ++index->hidden;
            return true;
          }
          const bool empty = packet->size <= 0 || packet->data == nullptr;
          last_damaged = empty || (packet->flags & AV_PKT_FLAG_CORRUPT);
          if (last_damaged) {
            ++index->damaged;
            if (!damage_seen)
              first_damage_pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            damage_seen = true;
            // A packet without data yields no picture; one the demuxer
            // flags as damaged still does (the decoder conceals the loss).
            if (empty) return true;
          }
          PacketNote note;
          note.entry.pts = packet->pts;
          note.entry.dts = packet->dts;
          note.entry.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
          note.entry.packet_number = packet_number - 1;
          note.duration = packet->duration;
          notes.push_back(note);
          return true;
        },
        &read_error);
  }
  // A cancelled build leaves no index (the caller says why).
  if (d->cancel.Stopping()) {
    RewindInput(d);
    d->index_progress.store(0.0f, std::memory_order_relaxed);
    return -1;
  }
  // Packets missing at the end: a read error, or fewer packets (or an earlier
  // end) than the stream declares. A damaged packet the reading ended on was
  // cut short there and yields no picture.
  if (read_error != 0 && read_error != AVERROR_EOF) index->truncated = true;
  if (stream->nb_frames > 0 && packet_number < stream->nb_frames) index->truncated = true;
  if (index->truncated && last_damaged && !notes.empty() &&
      notes.back().entry.packet_number == packet_number - 1)
    notes.pop_back();
  if (notes.empty() && index->truncated) {
    zk::ReportFailure(AV_LOG_ERROR, nullptr, "zk_build_index: could not read the input (%s)\n",
                      zk::Cause::FromAvError(read_error).c_str());
    RewindInput(d);
    return -1;
  }

  index->interpolated = FillMissingTimes(&notes, stream);
  index->timed = index->interpolated == 0;
  for (PacketNote &note : notes) {
    IndexEntry &e = note.entry;
    e.seek_ts = e.dts != AV_NOPTS_VALUE ? e.dts : e.pts;
  }
  std::stable_sort(notes.begin(), notes.end(), [](const PacketNote &a, const PacketNote &b) {
    return a.entry.pts < b.entry.pts;
  });
  index->entries.reserve(notes.size());
  index->key_before.reserve(notes.size());
  int32_t last_key = -1;
  for (const PacketNote &note : notes) {
    if (note.entry.key) last_key = static_cast<int32_t>(index->entries.size());
    index->entries.push_back(note.entry);
    index->key_before.push_back(last_key);
  }
  const int32_t count = static_cast<int32_t>(index->entries.size());

  // What the build met, one line each.
  if (index->damaged > 0)
    av_log(nullptr, AV_LOG_WARNING,
           "zk_build_index: %d damaged packets (the first near %s): unreadable data is skipped, "
           "packets flagged damaged keep their frame\n",
           index->damaged,
           first_damage_pts != AV_NOPTS_VALUE
               ? TimeText(static_cast<double>(first_damage_pts) * d->time_base).c_str()
               : "an unknown time");
  if (index->interpolated > 0)
    av_log(nullptr, AV_LOG_WARNING,
           "zk_build_index: %d of %d frames have no time stamp; their times are interpolated\n",
           index->interpolated, count);
  const double end = count > 0 ? EntryTime(d, index->entries.back()) : 0.0;
  if (index->truncated) {
    char reason[64];
    av_strerror(read_error, reason, sizeof reason);
    av_log(nullptr, AV_LOG_WARNING,
           "zk_build_index: reading stopped early (%s); the index covers the %d frames read, up "
           "to %s\n",
           reason, count, TimeText(end).c_str());
  }
  if (count == 0)
    av_log(nullptr, AV_LOG_WARNING, "zk_build_index: the video stream has no frames\n");

  // The handle starts again as after opening.
  RewindInput(d);
  d->last_time = -1.0;
  d->last_pts = -1;
  d->have_picture = false;
  d->handed_out_pts = INT64_MIN;
  d->frame_index = index.release();  // the record owns the index from here
  d->index_progress.store(1.0f, std::memory_order_relaxed);
  return count;
}

float IndexProgress(const zk_decoder *d) {
  return d->index_progress.load(std::memory_order_relaxed);
}

int32_t IndexEntryOf(const zk_decoder *d, int32_t frame, double *out_time, uint8_t *out_key) {
  const FrameIndex *index = d->frame_index;
  ZK_FAIL_IF(index == nullptr, 0, AV_LOG_ERROR,
             "zk_index_entry: no frame index; call zk_build_index first\n");
  ZK_FAIL_IF(frame < 0 || frame >= static_cast<int32_t>(index->entries.size()), 0, AV_LOG_ERROR,
             "zk_index_entry: frame %d is out of range (the index has %d frames)\n", frame,
             static_cast<int32_t>(index->entries.size()));
  const IndexEntry &e = index->entries[static_cast<size_t>(frame)];
  *out_time = EntryTime(d, e);
  *out_key = e.key ? 1 : 0;
  return 1;
}

void FreeFrameIndex(zk_decoder *d) {
  delete d->frame_index;
  d->frame_index = nullptr;
}

}  // namespace zk::media
