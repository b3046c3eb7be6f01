/*
 * Reads a file's clock directly with libavformat: its start, the audio offset, and from the video
 * packets the frame count, frame rate and end time. Both public functions open the file anew and
 * fill the start times first, because the later offsets are taken relative to them. The frame scan
 * works in whole ticks of the stream's time base and turns to seconds only at the end.
 */
#include "common/media_probe.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "common/av_handles.h"

namespace zk::tool {
namespace {

InputFormat Open(const std::string &path) {
  AVFormatContext *raw = nullptr;
  // On failure avformat_open_input frees the context itself, so raw is handed to InputFormat only
  // after success.
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return InputFormat();
  InputFormat format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return InputFormat();
  return format;
}

// The container's start time counts in AV_TIME_BASE units (microseconds), not in a stream's time
// base; an unstated one becomes 0.
double StartOf(const AVFormatContext *format) {
  return format->start_time == AV_NOPTS_VALUE
             ? 0.0
             : static_cast<double>(format->start_time) / AV_TIME_BASE;
}

void ReadStarts(const AVFormatContext *format, MediaClock *clock) {
  clock->start = StartOf(format);
  const int audio = av_find_best_stream(const_cast<AVFormatContext *>(format), AVMEDIA_TYPE_AUDIO,
                                        -1, -1, nullptr, 0);
  // Without an audio stream or a stated start, audio_start keeps the value the caller gave it.
  if (audio >= 0 && format->streams[audio]->start_time != AV_NOPTS_VALUE)
    clock->audio_start = static_cast<double>(format->streams[audio]->start_time) *
                             av_q2d(format->streams[audio]->time_base) -
                         clock->start;
}

}  // namespace

bool ProbeMediaClock(const std::string &path, MediaClock *clock) {
  InputFormat format = Open(path);
  if (!format) return false;
  ReadStarts(format.get(), clock);
  return true;
}

bool ScanVideoFrames(const std::string &path, MediaClock *clock) {
  InputFormat format = Open(path);
  if (!format) return false;
  ReadStarts(format.get(), clock);
  const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // A file without video still succeeds, with only the start times filled in.
  if (index < 0) return true;
  const AVStream *stream = format->streams[index];
  const double base = av_q2d(stream->time_base);
  std::vector<int64_t> times;
  PacketHandle packet(av_packet_alloc());
  if (!packet) return false;
  int64_t last_duration = 0;
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index && packet->pts != AV_NOPTS_VALUE) {
      times.push_back(packet->pts);
      if (packet->duration > 0) last_duration = packet->duration;
    }
    av_packet_unref(packet.get());
  }
  // Packets arrive in decoding order, so with B-frames their times go back and forth. Sorting and
  // dropping duplicates makes every step below positive.
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  clock->frames = static_cast<long>(times.size());
  if (times.empty()) return true;
  // The most common step between frame times (of equally common ones, the
  // shortest), averaged with the steps within a tick or 2% of it: a time base
  // too coarse for the rate (24000/1001 fps in milliseconds) alternates
  // between neighbouring steps.
  std::map<int64_t, long> steps;
  for (size_t i = 1; i < times.size(); ++i) ++steps[times[i] - times[i - 1]];
  int64_t common = 0;
  long count = 0;
  // The map runs from short steps to long, so the strict comparison keeps the shortest of equals.
  for (const auto &step : steps)
    if (step.second > count) common = step.first, count = step.second;
  // Stands when there is only one distinct time and so no step to measure; it is 0 if no packet
  // stated a duration.
  double length = static_cast<double>(last_duration);
  if (common > 0) {
    // Times 0, 42, 83, 125 in milliseconds have steps 42, 41, 42. The common step is 42 and the
    // slack 1, so all three are averaged: 125 / 3 = 41.667 ticks, or 24.0 fps. A stated 24000/1001
    // lies within 0.5% of that and replaces it. The common step is always within its own slack, so
    // counted is never 0.
    const double slack = std::max(1.0, 0.02 * static_cast<double>(common));
    double sum = 0;
    long counted = 0;
    for (const auto &step : steps) {
      if (std::fabs(static_cast<double>(step.first - common)) > slack) continue;
      sum += static_cast<double>(step.first) * step.second;
      counted += step.second;
    }
    length = sum / counted;
    clock->common_rate = 1.0 / (length * base);
    // The stream's own stated rate, when it agrees, is the exact one.
    for (const AVRational stated : {stream->avg_frame_rate, stream->r_frame_rate}) {
      if (stated.num <= 0 || stated.den <= 0) continue;
      const double rate = av_q2d(stated);
      if (std::fabs(rate - clock->common_rate) <= 0.005 * rate) {
        clock->common_rate = rate;
        break;
      }
    }
  }
  // The end counts from the start of the file, while video_start below stays in the streams' own
  // clock.
  clock->video_end = (static_cast<double>(times.back()) + length) * base - clock->start;
  clock->video_start = static_cast<double>(stream->start_time != AV_NOPTS_VALUE ? stream->start_time
                                                                                : times.front()) *
                       base;
  return true;
}

}  // namespace zk::tool
