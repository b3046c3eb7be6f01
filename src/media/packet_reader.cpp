#include "media/packet_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "media/damage.h"

namespace zk::media {
namespace {

// Read errors in a row passed over before the input counts as unreadable.
constexpr int kMaxReadErrors = 32;
// Covers laid over one file at most: each resumes after a new damaged part.
constexpr int kMaxRepairs = 64;
// Resumes by a seek of the demuxer's own in one pass, each further on.
constexpr int kMaxSeeksForward = 4;
// A jump of the byte position between two Matroska packets larger than this,
// and than kSuspectRatio times the usual gap between packets, may be damage
// the demuxer skipped by itself, up to its next cluster: the structure in
// between is looked at (from the last element found good, so each look costs
// the elements in the gap).
constexpr int64_t kSuspectGap = 256;
constexpr double kSuspectRatio = 8.0;
// A time stamp far before any a file holds (see PositionAt).
constexpr int64_t kLongBeforeAnyPacket = -(INT64_C(1) << 60);

void NewPass(InputReading &r) {
  std::fill(r.last_pos.begin(), r.last_pos.end(), -1);
  std::fill(r.last_dts.begin(), r.last_dts.end(), AV_NOPTS_VALUE);
  std::fill(r.last_end_ts.begin(), r.last_end_ts.end(), AV_NOPTS_VALUE);
  r.last_end = -1;
  r.read_errors = 0;
  r.ended_with = 0;
  r.seeks_forward = 0;
  r.skipping = false;
  r.check_landing = false;
  r.report = false;
}

void FitStreams(InputReading &r, unsigned count) {
  if (r.last_pos.size() >= count) return;
  r.last_pos.resize(count, -1);
  r.last_dts.resize(count, AV_NOPTS_VALUE);
  r.last_end_ts.resize(count, AV_NOPTS_VALUE);
}

// The covered view of the input, made on first use; null when the input is
// not a local file.
ByteView *View(const InputRef &in) {
  InputReading &r = *in.reading;
  if (!r.view_tried) {
    r.view_tried = true;
    const AVFormatContext *format = *in.format;
    if (format->pb != nullptr && !(format->iformat->flags & AVFMT_NOFILE))
      r.view = ByteView::Open(format->url);
  }
  if (r.view != nullptr) r.view->Refresh();
  return r.view.get();
}

// Opens the demuxer again on the covered view, in place of the one that gave
// up; false (the old one kept) when that fails or the streams differ.
bool Reopen(const InputRef &in) {
  InputReading &r = *in.reading;
  AVFormatContext *&format = *in.format;
  AVIOContext *context = r.view->NewContext();
  if (context == nullptr) return false;
  AVFormatContext *fresh = avformat_alloc_context();
  if (fresh == nullptr) {
    ByteView::FreeContext(&context);
    return false;
  }
  fresh->pb = context;
  const std::string url = format->url != nullptr ? format->url : "";
  // On failure the context is freed by the call.
  if (avformat_open_input(&fresh, url.c_str(), format->iformat, nullptr) < 0) {
    ByteView::FreeContext(&context);
    return false;
  }
  bool same =
      avformat_find_stream_info(fresh, nullptr) >= 0 && fresh->nb_streams == format->nb_streams;
  for (unsigned i = 0; same && i < fresh->nb_streams; ++i)
    same = fresh->streams[i]->codecpar->codec_id == format->streams[i]->codecpar->codec_id;
  if (!same) {
    avformat_close_input(&fresh);
    ByteView::FreeContext(&context);
    return false;
  }
  for (unsigned i = 0; i < fresh->nb_streams; ++i)
    fresh->streams[i]->discard = format->streams[i]->discard;
  avformat_close_input(&format);
  ByteView::FreeContext(&r.context);
  format = fresh;
  r.context = context;
  return true;
}

// After a reopen: positions the new demuxer at or before the last packet
// handed out, whose successors are then passed over up to it.
void PositionBeforeLast(const InputRef &in) {
  InputReading &r = *in.reading;
  r.skipping = true;
  r.check_landing = true;
  int stream = -1;
  if (in.lead_stream >= 0 && r.last_dts[in.lead_stream] != AV_NOPTS_VALUE) {
    stream = in.lead_stream;
  } else {
    for (size_t i = 0; i < r.last_dts.size() && stream < 0; ++i)
      if (r.last_dts[i] != AV_NOPTS_VALUE) stream = static_cast<int>(i);
  }
  // The new demuxer starts at the first packet; a seek saves reading up to
  // the damage again.
  if (stream >= 0) av_seek_frame(*in.format, stream, r.last_dts[stream], AVSEEK_FLAG_BACKWARD);
}

// Whether `packet` was handed out in this pass already (before a resume).
bool HandedOut(const InputReading &r, const AVPacket *packet) {
  if (packet->pos < 0) return false;
  const int64_t last = r.last_pos[packet->stream_index];
  return last >= 0 ? packet->pos <= last : packet->pos < r.last_end;
}

// Resumes with a seek of the demuxer's own, further on each time: by byte
// beyond where reading stopped, else by time.
bool SeekForward(const InputRef &in) {
  InputReading &r = *in.reading;
  AVFormatContext *format = *in.format;
  AVIOContext *pb = format->pb;
  if (pb == nullptr || avio_feof(pb) || r.seeks_forward >= kMaxSeeksForward) return false;
  const int64_t size = avio_size(pb);
  const int64_t at = std::max(r.last_end, avio_tell(pb));
  if (size <= 0 || at < 0 || at >= size) return false;
  const int attempt = r.seeks_forward++;
  if (!(format->iformat->flags & AVFMT_NO_BYTE_SEEK)) {
    const int64_t target = at + (INT64_C(4096) << (2 * attempt));
    if (target < size && av_seek_frame(format, -1, target, AVSEEK_FLAG_BYTE) >= 0) {
      r.damaged_from = at;
      r.damaged_to = target;
      r.skipping = true;
      r.report = true;
      return true;
    }
  }
  for (size_t s = 0; s < r.last_end_ts.size(); ++s) {
    if (r.last_end_ts[s] == AV_NOPTS_VALUE) continue;
    const AVRational tb = format->streams[s]->time_base;
    const int64_t step = av_rescale_q(INT64_C(1) << attempt, AVRational{1, 1}, tb);
    if (av_seek_frame(format, static_cast<int>(s), r.last_end_ts[s] + step, 0) >= 0) {
      r.damaged_from = at;
      r.damaged_to = -1;
      r.skipping = true;
      r.report = true;
      return true;
    }
  }
  return false;
}

// Tries to go on after the demuxer gave up (`until` < 0: at the end of
// input) or skipped data up to byte `until` by itself; true when reading
// can go on.
bool Resume(const InputRef &in, int64_t until) {
  InputReading &r = *in.reading;
  const bool at_end = until < 0;
  const Layout layout = LayoutOf(*in.format);
  if (layout != Layout::kMatroska && layout != Layout::kIsoMedia) return at_end && SeekForward(in);
  if (r.last_end < 0 || r.repairs >= kMaxRepairs || (at_end && r.last_end >= r.intact_from))
    return false;
  ByteView *view = View(in);
  if (view == nullptr) return at_end && SeekForward(in);
  Repair repair;
  if (!FindRepair(*view, layout, r.last_end, at_end ? view->size() : until, at_end, &repair,
                  &r.walk_start)) {
    if (at_end) r.intact_from = r.last_end;
    return false;
  }
  for (auto &[at, bytes] : repair.covers) view->Cover(at, std::move(bytes));
  ++r.repairs;
  if (!Reopen(in)) return false;
  PositionBeforeLast(in);
  r.damaged_from = repair.damaged;
  r.damaged_to = repair.resume;
  r.report = true;
  return true;
}

// The warning for the span a resume lost, given the first packet after it.
void ReportLoss(const InputRef &in, const AVPacket *packet) {
  InputReading &r = *in.reading;
  r.report = false;
  const int s = packet->stream_index;
  const double tb = av_q2d((*in.format)->streams[s]->time_base);
  const int64_t to = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  const int64_t from = r.last_end_ts[s];
  char span[96];
  if (from != AV_NOPTS_VALUE && to != AV_NOPTS_VALUE)
    std::snprintf(span, sizeof span, "between %.3f s and %.3f s", from * tb, to * tb);
  else if (to != AV_NOPTS_VALUE)
    std::snprintf(span, sizeof span, "before %.3f s", to * tb);
  else
    std::snprintf(span, sizeof span, "at an unknown time");
  char bytes[64] = "";
  if (r.damaged_to > r.damaged_from)
    std::snprintf(bytes, sizeof bytes, " (bytes %lld to %lld)",
                  static_cast<long long>(r.damaged_from), static_cast<long long>(r.damaged_to));
  av_log(nullptr, AV_LOG_WARNING,
         "%s: damaged data %s could not be read%s; reading resumed after it\n",
         r.call[0] != '\0' ? r.call : "zk", span, bytes);
}

// Notes a packet handed out.
void NoteHandedOut(InputReading &r, const AVPacket *packet) {
  const int s = packet->stream_index;
  if (packet->pos >= 0) {
    r.last_pos[s] = packet->pos;
    if (r.last_end >= 0 && packet->pos >= r.last_end)
      r.usual_gap += (static_cast<double>(packet->pos - r.last_end) - r.usual_gap) / 16.0;
    r.last_end = std::max(r.last_end, packet->pos + packet->size);
  }
  const int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
  if (ts != AV_NOPTS_VALUE) r.last_dts[s] = ts;
  if (packet->pts != AV_NOPTS_VALUE)
    r.last_end_ts[s] = packet->pts + std::max<int64_t>(packet->duration, 0);
}

}  // namespace

InputReading::~InputReading() { ByteView::FreeContext(&context); }

ReadingFor::ReadingFor(zk_decoder *decoder, const char *call)
    : decoder_(decoder), outer_(decoder->reading.call) {
  if (outer_[0] == '\0') decoder->reading.call = call;
}

ReadingFor::~ReadingFor() { decoder_->reading.call = outer_; }

InputRef InputOf(zk_decoder *d) {
  return InputRef{&d->format, &d->reading, d->video_stream, &d->cancel};
}

int SeekInput(const InputRef &in, int stream, int64_t timestamp, int flags) {
  NewPass(*in.reading);
  return av_seek_frame(*in.format, stream, timestamp, flags);
}

int SeekInput(zk_decoder *d, int stream, int64_t timestamp, int flags) {
  return SeekInput(InputOf(d), stream, timestamp, flags);
}

int ReadInput(const InputRef &in, AVPacket *packet) {
  InputReading &r = *in.reading;
  for (;;) {
    // A long call that zk_cancel stops reads no further (its caller says so).
    if (in.cancel->Stopping()) {
      av_packet_unref(packet);
      return AVERROR_EXIT;
    }
    AVFormatContext *format = *in.format;
    const int ret = av_read_frame(format, packet);
    if (ret < 0) {
      av_packet_unref(packet);
      if (ret == AVERROR_EXIT) return ret;
      const bool at_end = ret == AVERROR_EOF || format->pb == nullptr || avio_feof(format->pb);
      if (!at_end && ++r.read_errors <= kMaxReadErrors) continue;
      r.read_errors = 0;
      if (Resume(in, -1)) continue;
      r.ended_with = ret;
      return ret;
    }
    r.read_errors = 0;
    r.ended_with = 0;
    FitStreams(r, format->nb_streams);
    if (r.check_landing) {
      // Positioned after packets that were handed out before the resume:
      // from the start instead, so that none is lost.
      r.check_landing = false;
      const int64_t last = r.last_pos[packet->stream_index];
      if (last >= 0 && packet->pos > last) {
        av_packet_unref(packet);
        if (av_seek_frame(format, packet->stream_index, kLongBeforeAnyPacket,
                          AVSEEK_FLAG_BACKWARD) < 0)
          av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE);
        continue;
      }
    }
    if (r.skipping && HandedOut(r, packet)) {
      av_packet_unref(packet);
      continue;
    }
    const int64_t gap = r.last_end >= 0 ? packet->pos - r.last_end : 0;
    if (gap > kSuspectGap && gap > kSuspectRatio * r.usual_gap &&
        LayoutOf(format) == Layout::kMatroska && Resume(in, packet->pos)) {
      av_packet_unref(packet);
      continue;
    }
    const AVStream *stream = format->streams[packet->stream_index];
    if (packet->pts == AV_NOPTS_VALUE && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
      packet->pts = packet->dts = 0;
    if (r.report) ReportLoss(in, packet);
    NoteHandedOut(r, packet);
    return 0;
  }
}

int ReadInput(zk_decoder *d, AVPacket *packet) { return ReadInput(InputOf(d), packet); }

bool InputWasCut(zk_decoder *d) {
  if (d->reading.ended_with == 0) return false;
  if (d->reading.ended_with != AVERROR_EOF) return true;
  ByteView *view = View(InputOf(d));
  return view != nullptr && EndsInsideStructure(*view, LayoutOf(d->format));
}

}  // namespace zk::media
