// Building the frame index from the input's packets: the video packets the
// decoder turns into pictures (those an edit list hides are left out, and
// so, found by decoding the few packets concerned, are those at the start of
// a stream cut mid-GOP and at the end of a file cut short that give no
// picture), sorted into presentation order by their time stamps, with their
// key flags. Where the packets cannot tell the decoder's order (times that go
// back at a splice, or repeat, or presentation times that equal the decode
// times of a stream with reordered frames), the index is the decoder's own
// output. And positioning the input at an indexed key frame.
#include "media/frame_index.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "frame/guard.h"
#include "media/forward_decode.h"
#include "media/packet_reader.h"

namespace zk::media {
namespace {

// Reading only the video stream: the demuxer may skip the others' data. The
// record's input (which a resume after damage replaces) is restored, not the
// one it had at the start.
class OtherStreamsDiscarded {
 public:
  explicit OtherStreamsDiscarded(zk_decoder *d) : d_(d) {
    AVFormatContext *format = d->format;
    saved_.reserve(format->nb_streams);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      saved_.push_back(format->streams[i]->discard);
      if (static_cast<int>(i) != d->video_stream) format->streams[i]->discard = AVDISCARD_ALL;
    }
  }
  ~OtherStreamsDiscarded() {
    AVFormatContext *format = d_->format;
    for (unsigned i = 0; i < format->nb_streams && i < saved_.size(); ++i)
      format->streams[i]->discard = saved_[i];
  }
  OtherStreamsDiscarded(const OtherStreamsDiscarded &) = delete;
  OtherStreamsDiscarded &operator=(const OtherStreamsDiscarded &) = delete;

 private:
  zk_decoder *d_;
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

// Publishes the build's progress, the share of the `size` bytes of the file
// read (kept below 1 and never lowered: a second reading, by decoding,
// leaves it where it is).
void PublishProgress(zk_decoder *d, int64_t size) {
  if (size <= 0) return;
  const double at = static_cast<double>(avio_tell(d->format->pb)) / static_cast<double>(size);
  const float progress = static_cast<float>(std::min(0.999, std::max(0.0, at)));
  if (progress > d->index_progress.load(std::memory_order_relaxed))
    d->index_progress.store(progress, std::memory_order_relaxed);
}

// The size of the input in bytes, -1 when unknown.
int64_t InputSize(const zk_decoder *d) {
  return d->format->pb != nullptr ? avio_size(d->format->pb) : -1;
}

// Whether the packets cannot tell the order in which the decoder gives the
// pictures (the notes are in file order, all timed).
bool NeedsDecodedOrder(const std::vector<PacketNote> &notes, const AVStream *stream) {
  bool reordered = false;
  for (size_t i = 0; i < notes.size(); ++i) {
    const IndexEntry &e = notes[i].entry;
    // Decode times that go back: a splice of two pieces.
    if (i > 0 && e.dts != AV_NOPTS_VALUE && notes[i - 1].entry.dts != AV_NOPTS_VALUE &&
        e.dts < notes[i - 1].entry.dts)
      return true;
    reordered = reordered || e.pts != e.dts;
  }
  // A stream whose frames are reordered (B-frames) whose presentation times
  // are its decode times: they say nothing of the order.
  if (!reordered && notes.size() > 1 && stream->codecpar->video_delay > 0) return true;
  // Times that repeat.
  std::vector<int64_t> times;
  times.reserve(notes.size());
  for (const PacketNote &note : notes) times.push_back(note.entry.pts);
  std::sort(times.begin(), times.end());
  return std::adjacent_find(times.begin(), times.end()) != times.end();
}

// Pictures out of the decoder from packets after those being looked at,
// after which no picture of those can come any more: the decoder gives its
// pictures in presentation order, holding back at most this many.
constexpr int kPicturesBeyond = 16;

// The byte positions of the packets the decoder gives a picture for, sorted,
// as it decodes the video from the input's current position on as it would
// in playing it: up to kPicturesBeyond pictures of packets after the one at
// byte `last`, or the end of input. The decoder is reset before and after.
std::vector<int64_t> PicturePositions(zk_decoder *d, int64_t last) {
  std::vector<int64_t> positions;
  AVCodecContext *c = d->video_codec;
  avcodec_flush_buffers(c);
  int beyond = 0;
  auto on_frame = [&](AVFrame *frame) {
    positions.push_back(frame->pkt_pos);
    beyond += frame->pkt_pos > last;
    return true;
  };
  const bool stopped = ReadInputPackets(d, d->packet, [&](const AVPacket *packet) {
    if (packet->stream_index != d->video_stream) return true;
    bool sent = false;
    SendPacket(c, d->frame, "video", packet, &sent, on_frame, AV_LOG_DEBUG);
    return beyond < kPicturesBeyond;
  });
  if (!stopped) {
    bool sent = false;
    SendPacket(c, d->frame, "video", nullptr, &sent, on_frame, AV_LOG_DEBUG);
  }
  avcodec_flush_buffers(c);
  std::sort(positions.begin(), positions.end());
  return positions;
}

// Leaves out the notes [first, end) (file order) whose packet gives no
// picture when the decoder decodes from the input's current position on
// (PicturePositions); returns how many. Notes without a position are kept.
int32_t LeaveOutUndecoded(zk_decoder *d, std::vector<PacketNote> *notes, size_t first, size_t end) {
  int64_t last = -1;
  for (size_t i = first; i < end; ++i) last = std::max(last, (*notes)[i].entry.pos);
  if (last < 0) return 0;
  const std::vector<int64_t> pictures = PicturePositions(d, last);
  const auto gives_picture = [&](const PacketNote &note) {
    return note.entry.pos < 0 ||
           std::binary_search(pictures.begin(), pictures.end(), note.entry.pos);
  };
  const auto kept =
      std::stable_partition(notes->begin() + first, notes->begin() + end, gives_picture);
  const auto removed = static_cast<int32_t>(notes->begin() + end - kept);
  notes->erase(kept, notes->begin() + end);
  return removed;
}

// The first frames of a stream cut in the middle of a group of pictures: the
// packets before its first key frame, and those after it that are shown
// before it (they refer to frames before it as well). Their count (file
// order, from the first note); 0 when the stream starts at a key frame.
size_t UncertainStart(const std::vector<PacketNote> &notes) {
  size_t key = 0;
  while (key < notes.size() && !notes[key].entry.key) ++key;
  if (key == notes.size()) return 0;
  size_t end = key + 1;
  for (size_t i = key + 1; i < notes.size() && !notes[i].entry.key; ++i)
    if (notes[i].entry.pts < notes[key].entry.pts) end = i + 1;
  return end == key + 1 && key == 0 ? 0 : end;
}

// The index in the decoder's own order, from decoding the whole video: each
// picture with the time the decoder gives it and its packet's key flag.
void OrderByDecoding(zk_decoder *d, std::vector<PacketNote> *notes, FrameIndex *index) {
  std::vector<const IndexEntry *> by_pos;
  by_pos.reserve(notes->size());
  for (const PacketNote &note : *notes) by_pos.push_back(&note.entry);
  std::sort(by_pos.begin(), by_pos.end(),
            [](const IndexEntry *a, const IndexEntry *b) { return a->pos < b->pos; });
  std::vector<IndexEntry> entries;
  entries.reserve(notes->size());
  AVCodecContext *c = d->video_codec;
  RewindInput(d);
  auto on_frame = [&](AVFrame *frame) {
    TimeFrame(d, frame);
    const auto at = std::lower_bound(by_pos.begin(), by_pos.end(), frame->pkt_pos,
                                     [](const IndexEntry *e, int64_t pos) { return e->pos < pos; });
    IndexEntry e;
    if (frame->pkt_pos >= 0 && at != by_pos.end() && (*at)->pos == frame->pkt_pos) {
      e = **at;
    } else {
      e.seek_ts = frame->pts;
      e.pos = frame->pkt_pos;
    }
    e.pts = frame->pts;
    entries.push_back(e);
    return true;
  };
  const int64_t size = InputSize(d);
  ReadInputPackets(d, d->packet, [&](const AVPacket *packet) {
    PublishProgress(d, size);
    if (packet->stream_index != d->video_stream) return true;
    bool sent = false;
    SendPacket(c, d->frame, "video", packet, &sent, on_frame, AV_LOG_DEBUG);
    return true;
  });
  bool sent = false;
  SendPacket(c, d->frame, "video", nullptr, &sent, on_frame, AV_LOG_DEBUG);
  avcodec_flush_buffers(c);
  notes->clear();
  for (const IndexEntry &e : entries) {
    PacketNote note;
    note.entry = e;
    notes->push_back(note);
  }
  index->ordered = false;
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
  // byte. A seek the demuxer refuses leaves it anywhere (MP4, asked for a
  // time before the first key frame it lists, stands just past that key
  // frame): the input goes back to its start then too.
  constexpr int64_t kLongBeforeAnyFrame = -(INT64_C(1) << 60);
  const bool start = seek_ts == INT64_MIN;
  if (!start && SeekInput(d, d->video_stream, seek_ts, AVSEEK_FLAG_BACKWARD) >= 0) return;
  d->untimed_next = zk_decoder::kFromStreamStart;
  if (SeekInput(d, d->video_stream, kLongBeforeAnyFrame, AVSEEK_FLAG_BACKWARD) >= 0) return;
  // Demuxers that only seek to time stamps they list (AVI) refuse a time
  // before all of them, and a byte seek there leaves them past their first
  // packet: ask for the stream's own first time stamp instead.
  const AVStream *stream = d->format->streams[d->video_stream];
  const int64_t first = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  if (SeekInput(d, d->video_stream, first, AVSEEK_FLAG_BACKWARD) < 0)
    SeekInput(d, -1, 0, AVSEEK_FLAG_BYTE);
}

void RewindInput(zk_decoder *d) { PositionAt(d, INT64_MIN); }

bool PositionsByByte(const zk_decoder *d, const FrameIndex &index, const IndexEntry &entry) {
  return !index.ordered && entry.pos >= 0 && !(d->format->iformat->flags & AVFMT_NO_BYTE_SEEK);
}

void PositionAtByte(zk_decoder *d, int64_t pos) {
  PositionAt(d, INT64_MIN);
  SeekInput(d, -1, pos, AVSEEK_FLAG_BYTE);
}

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

int32_t FrameWithPosition(const FrameIndex &index, int64_t pos) {
  if (pos < 0) return -1;
  const auto &p = index.by_position;
  auto at = std::lower_bound(p.begin(), p.end(), std::make_pair(pos, INT32_MIN));
  if (at == p.end() || at->first != pos) return -1;
  return at->second;
}

int32_t CurrentFrame(const zk_decoder *d, const FrameIndex &index) {
  if (!d->have_picture) return -1;
  return index.ordered ? FrameWithPts(index, d->last_pts) : FrameWithPosition(index, d->last_pos);
}

int32_t LastFrameAtOrBefore(const FrameIndex &index, int64_t pts) {
  const auto &e = index.entries;
  if (!index.ordered) {
    for (size_t n = e.size(); n-- > 0;)
      if (e[n].pts <= pts) return static_cast<int32_t>(n);
    return -1;
  }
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
    return ReadInputPackets(d, d->packet, [&](AVPacket *packet) {
      if (packet->stream_index != d->video_stream) return true;
      if (number++ < k.packet_number) return true;
      av_packet_move_ref(held, packet);
      return false;
    });
  }
  // The key frame's packet is known by its byte position where the demuxer
  // gives one (times may repeat), else by its time stamp.
  const bool by_pos = k.pos >= 0;
  if (PositionsByByte(d, index, k)) {
    PositionAtByte(d, k.pos);
    bool found = false;
    ReadInputPackets(d, d->packet, [&](AVPacket *packet) {
      if (packet->stream_index != d->video_stream) return true;
      found = packet->pos == k.pos;
      if (found) av_packet_move_ref(held, packet);
      return false;
    });
    if (found) {
      *seek_ts = k.seek_ts;
      return true;
    }
  }
  // The demuxer positions at the packet with this time stamp or an earlier
  // key frame; should it land later, the key frame before is tried, and at
  // last the start of the file.
  int64_t ts = k.seek_ts;
  for (int attempt = 0; attempt < 3; ++attempt) {
    PositionAt(d, ts);
    // Reading stops at the key frame's packet, or once past it (the seek
    // landed later): only the first is a find.
    bool passed = false, found = false;
    ReadInputPackets(d, d->packet, [&](AVPacket *packet) {
      if (packet->stream_index != d->video_stream) return true;
      const bool is_key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      if (by_pos ? packet->pos == k.pos : (packet->pts == k.pts && is_key)) {
        av_packet_move_ref(held, packet);
        found = true;
        return false;
      }
      if (by_pos && packet->pos >= 0) {
        passed = packet->pos > k.pos;
      } else {
        passed =
            (packet->dts != AV_NOPTS_VALUE && k.dts != AV_NOPTS_VALUE && packet->dts > k.dts) ||
            (is_key && packet->pts != AV_NOPTS_VALUE && packet->pts > k.pts);
      }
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
  ReadingFor reading(d, "zk_build_index");
  d->index_progress.store(0.0f, std::memory_order_relaxed);
  // A second build replaces the first; while it runs there is none.
  FreeFrameIndex(d);
  std::unique_ptr<FrameIndex> index(new FrameIndex);
  ZK_FAIL_IF(index->held == nullptr, -1, AV_LOG_ERROR, "zk_build_index: out of memory\n");
  const int64_t declared = d->format->streams[d->video_stream]->nb_frames;
  std::vector<PacketNote> notes;
  if (declared > 0) notes.reserve(static_cast<size_t>(std::min<int64_t>(declared, 1 << 22)));

  int read_error = 0;
  int64_t packet_number = 0, first_damage_pts = AV_NOPTS_VALUE;
  bool damage_seen = false, last_damaged = false;
  // The other streams are read again once the index is built.
  std::optional<OtherStreamsDiscarded> others(std::in_place, d);
  RewindInput(d);
  const int64_t size = InputSize(d);
  ReadInputPackets(
      d, d->packet,
      [&](const AVPacket *packet) {
        PublishProgress(d, size);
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
        note.entry.pos = packet->pos;
        note.duration = packet->duration;
        notes.push_back(note);
        return true;
      },
      &read_error);
  // A cancelled build leaves no index (the caller says why).
  if (d->cancel.Stopping()) return -1;
  // Packets missing at the end: a read error, fewer packets than the stream
  // declares, or a file that ends inside its own structure. A damaged packet
  // the reading ended on was cut short there and yields no picture.
  const AVStream *stream = d->format->streams[d->video_stream];
  if (read_error != 0 && read_error != AVERROR_EOF) index->truncated = true;
  if (declared > 0 && packet_number < declared) index->truncated = true;
  if (InputWasCut(d)) index->truncated = true;
  if (index->truncated && last_damaged && !notes.empty() &&
      notes.back().entry.packet_number == packet_number - 1) {
    notes.pop_back();
    ++index->left_out;
  }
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
  // The pictures the decoder gives at the start of a stream cut mid-GOP and
  // at the end of one cut short, found by decoding those packets.
  int32_t left_at_start = 0, left_at_end = 0;
  double start_left_from = 0.0;
  // Packets without presentation times in a stream with B-frames (MPEG-4
  // in AVI) are timed by their decode times, a frame or more before the
  // times the decoder gives their pictures: the decoder's times are taken.
  const bool reordered_untimed = !index->timed && stream->codecpar->video_delay > 0;
  if ((index->timed || reordered_untimed) && NeedsDecodedOrder(notes, stream)) {
    OrderByDecoding(d, &notes, index.get());
  } else if (index->timed) {
    if (const size_t uncertain = UncertainStart(notes); uncertain > 0) {
      start_left_from = EntryTime(d, notes.front().entry);
      // From the first byte: a demuxer that finds a time by searching the
      // file may position a stream cut mid-GOP at its first key frame.
      RewindInput(d);
      if (!(d->format->iformat->flags & AVFMT_NO_BYTE_SEEK)) SeekInput(d, -1, 0, AVSEEK_FLAG_BYTE);
      left_at_start = LeaveOutUndecoded(d, &notes, 0, uncertain);
    }
    if (index->truncated && !notes.empty()) {
      size_t key = notes.size() - 1;
      while (key > 0 && !notes[key].entry.key) --key;
      PositionAt(d, notes[key].entry.seek_ts);
      left_at_end = LeaveOutUndecoded(d, &notes, key, notes.size());
    }
    std::stable_sort(notes.begin(), notes.end(), [](const PacketNote &a, const PacketNote &b) {
      return a.entry.pts < b.entry.pts;
    });
  }
  index->left_out += left_at_start + left_at_end;
  index->entries.reserve(notes.size());
  index->key_before.reserve(notes.size());
  int32_t last_key = -1;
  for (const PacketNote &note : notes) {
    if (note.entry.key) last_key = static_cast<int32_t>(index->entries.size());
    index->entries.push_back(note.entry);
    index->key_before.push_back(last_key);
  }
  if (!index->ordered) {
    index->by_position.reserve(index->entries.size());
    for (size_t n = 0; n < index->entries.size(); ++n)
      if (index->entries[n].pos >= 0)
        index->by_position.emplace_back(index->entries[n].pos, static_cast<int32_t>(n));
    std::sort(index->by_position.begin(), index->by_position.end());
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
  if (left_at_start > 0)
    av_log(nullptr, AV_LOG_WARNING,
           "zk_build_index: the video starts in the middle of a group of pictures: %d frames "
           "from %s on refer to pictures the file no longer has and are left out; the index "
           "starts at %s\n",
           left_at_start, TimeText(start_left_from).c_str(),
           count > 0 ? TimeText(EntryTime(d, index->entries.front())).c_str() : "no frame");
  const double end = count > 0 ? EntryTime(d, index->entries.back()) : 0.0;
  if (index->truncated) {
    char reason[64];
    av_strerror(read_error, reason, sizeof reason);
    char lost[96] = "";
    if (const int32_t cut_short = index->left_out - left_at_start; cut_short > 0)
      std::snprintf(lost, sizeof lost, " (%d frames cut short give no picture and are left out)",
                    cut_short);
    av_log(nullptr, AV_LOG_WARNING,
           "zk_build_index: reading stopped early (%s); the index covers the %d frames read, up "
           "to %s%s\n",
           read_error == AVERROR_EOF ? "the file ends inside its own structure" : reason, count,
           TimeText(end).c_str(), lost);
  }
  if (count == 0)
    av_log(nullptr, AV_LOG_WARNING, "zk_build_index: the video stream has no frames\n");

  // The handle starts again as after opening.
  others.reset();
  RewindInput(d);
  d->last_time = -1.0;
  d->last_pts = -1;
  d->last_pos = -1;
  d->have_picture = false;
  d->handed_out_pts = INT64_MIN;
  d->untimed = d->untimed || !index->timed;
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

namespace {

// The first picture's time by the stream's start, or, for a stream that
// starts without a key frame, its first key frame's, read through `input`
// from its start (`packet` receives the packets looked at).
double StartOrFirstKey(const zk_decoder *d, const InputRef &input, AVPacket *packet) {
  const AVStream *stream = d->format->streams[d->video_stream];
  double start = 0.0;
  if (stream->start_time != AV_NOPTS_VALUE)
    start = static_cast<double>(stream->start_time) * av_q2d(stream->time_base);
  else if (d->format->start_time != AV_NOPTS_VALUE)
    start = static_cast<double>(d->format->start_time) / AV_TIME_BASE;
  // A stream that starts without a key frame shows its first picture at its
  // first key frame; a few packets tell.
  constexpr int kPacketsLooked = 600;
  if (packet == nullptr) return start;
  int looked = 0;
  int64_t key_pts = AV_NOPTS_VALUE;
  bool starts_at_key = true;
  ReadInputPackets(input, packet, [&](const AVPacket *p) {
    if (p->stream_index != d->video_stream) return true;
    if (p->flags & AV_PKT_FLAG_KEY) {
      if (looked > 0) key_pts = p->pts;
      return false;
    }
    starts_at_key = false;
    return ++looked < kPacketsLooked;
  });
  if (starts_at_key || key_pts == AV_NOPTS_VALUE) return start;
  return static_cast<double>(key_pts) * av_q2d(stream->time_base);
}

}  // namespace

double FirstPictureTime(zk_decoder *d) {
  if (d->frame_index != nullptr && !d->frame_index->entries.empty())
    return EntryTime(d, d->frame_index->entries.front());
  if (d->packet != nullptr) RewindInput(d);
  return StartOrFirstKey(d, InputOf(d), d->packet);
}

double FirstPictureTime(const zk_decoder *d, const InputRef &input, AVPacket *packet) {
  if (d->frame_index != nullptr && !d->frame_index->entries.empty())
    return EntryTime(d, d->frame_index->entries.front());
  return StartOrFirstKey(d, input, packet);
}

}  // namespace zk::media
