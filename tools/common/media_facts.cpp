#include "common/media_facts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "common/open_media.h"
#include "common/stderr_level.h"
#include "zk.hpp"

namespace zk::tool {
namespace {

using nlohmann::json;

double Seconds(const json &value, double otherwise) {
  return value.is_number() ? value.get<double>() : otherwise;
}

int64_t Integer(const json &value) { return value.is_number() ? value.get<int64_t>() : 0; }

void Pair(const json &value, int64_t *num, int64_t *den) {
  if (!value.is_array() || value.size() != 2) return;
  *num = Integer(value[0]);
  *den = Integer(value[1]);
}

StreamFacts StreamOf(const json &s) {
  StreamFacts f;
  f.index = static_cast<int32_t>(Integer(s.value("index", json())));
  f.type = s.value("type", "");
  f.opened = s.value("opened", false);
  f.attached_picture = s.value("attached_picture", false);
  f.start_time = Seconds(s.value("start_time", json()), f.start_time);
  Pair(s.value("time_base", json()), &f.time_base_num, &f.time_base_den);
  f.width = static_cast<int32_t>(Integer(s.value("width", json())));
  f.height = static_cast<int32_t>(Integer(s.value("height", json())));
  f.rotation = static_cast<int32_t>(Integer(s.value("rotation", json())));
  Pair(s.value("frame_rate", json()), &f.rate_num, &f.rate_den);
  Pair(s.value("base_frame_rate", json()), &f.base_rate_num, &f.base_rate_den);
  f.bit_rate = Integer(s.value("bit_rate", json()));
  f.sample_rate = static_cast<int32_t>(Integer(s.value("sample_rate", json())));
  const json format = s.value("pixel_format", json());
  if (format.is_string()) f.pixel_format = format.get<std::string>();
  return f;
}

double Rate(int64_t num, int64_t den) {
  return num > 0 && den > 0 ? static_cast<double>(num) / static_cast<double>(den) : 0.0;
}

}  // namespace

const StreamFacts *MediaFacts::Stream(int32_t index) const {
  for (const StreamFacts &s : streams)
    if (s.index == index) return &s;
  return nullptr;
}

const StreamFacts *MediaFacts::Read(const char *type) const {
  const StreamChoice choice = ChosenStreams();
  const long chosen = std::string(type) == "video" ? choice.video : choice.audio;
  for (const StreamFacts &s : streams) {
    if (s.type != type) continue;
    if (chosen != ZK_STREAM_NONE ? s.index == chosen : s.opened) return &s;
  }
  return nullptr;
}

std::string DescriptionText(const std::string &path) {
  // A file that cannot be described is reported by the caller, with the
  // reason (zk_last_error): the library's own line would say it twice.
  const StderrLevel quiet(ZK_LOG_QUIET);
  const zk::DescriptionText text(zk_describe_media(path.c_str()));
  return text ? std::string(text.get()) : std::string();
}

bool DescribeFile(const std::string &path, MediaFacts *facts) {
  const std::string text = DescriptionText(path);
  if (text.empty()) return false;
  const json description = json::parse(text, nullptr, false);
  if (description.is_discarded() || !description.is_object()) return false;
  const json format = description.value("format", json::object());
  facts->start = Seconds(format.value("start_time", json()), 0.0);
  facts->duration = Seconds(format.value("duration", json()), -1.0);
  facts->streams.clear();
  for (const json &stream : description.value("streams", json::array()))
    facts->streams.push_back(StreamOf(stream));
  return true;
}

bool HasAlpha(const std::string &name) {
  for (const char *prefix : {"yuva", "gbrap", "ya"})
    if (name.rfind(prefix, 0) == 0) return true;
  for (const char *part : {"rgba", "bgra", "argb", "abgr"})
    if (name.find(part) != std::string::npos) return true;
  return false;
}

namespace {

void ReadStarts(const MediaFacts &facts, MediaClock *clock) {
  clock->start = facts.start;
  const StreamFacts *audio = facts.Read("audio");
  if (audio != nullptr && std::isfinite(audio->start_time))
    clock->audio_start = audio->start_time - clock->start;
  const StreamFacts *video = facts.Read("video");
  clock->has_video = video != nullptr;
  clock->video_start =
      video != nullptr && std::isfinite(video->start_time) ? video->start_time : clock->start;
  clock->untimed = video != nullptr && !std::isfinite(video->start_time);
  if (video != nullptr && video->time_base_num > 0 && video->time_base_den > 0)
    clock->video_tick = static_cast<double>(video->time_base_num) / video->time_base_den;
}

// The stream's own stated rate (average, else base) when it agrees with
// `measured` within 0.5%: the exact one. Else `measured`.
double StatedWhenAgreeing(const StreamFacts &video, double measured) {
  for (const double rate :
       {Rate(video.rate_num, video.rate_den), Rate(video.base_rate_num, video.base_rate_den)}) {
    if (rate > 0 && std::fabs(rate - measured) <= 0.005 * rate) return rate;
  }
  return measured;
}

// The even grid that fits frame times scattered about it (least squares of
// the times against their order): its rate, the stream's average, as the
// output rate, and where its first frame lies.
void FitFrameGrid(const StreamFacts &video, const std::vector<int64_t> &times, double base,
                  MediaClock *clock) {
  const double n = static_cast<double>(times.size());
  double mean_i = (n - 1) / 2, mean_t = 0;
  for (const int64_t t : times) mean_t += static_cast<double>(t - times.front()) * base;
  mean_t /= n;
  double covariance = 0, variance = 0;
  for (size_t i = 0; i < times.size(); ++i) {
    const double di = static_cast<double>(i) - mean_i;
    covariance += di * (static_cast<double>(times[i] - times.front()) * base - mean_t);
    variance += di * di;
  }
  if (!(covariance > 0 && variance > 0)) return;
  // The fit is close (a hundredth of a percent for five seconds of +-10 ms
  // jitter): the stream's stated rate, or the usual rate, it agrees with
  // within 0.1% is the exact one.
  const double fitted = variance / covariance;
  double rate = fitted, nearest = 0.001 * fitted;
  for (const double candidate :
       {Rate(video.rate_num, video.rate_den), Rate(video.base_rate_num, video.base_rate_den),
        24000.0 / 1001, 24.0, 25.0, 30000.0 / 1001, 30.0, 48.0, 50.0, 60000.0 / 1001, 60.0, 100.0,
        120.0}) {
    const double off = std::fabs(candidate - fitted);
    if (candidate > 0 && off <= nearest) rate = candidate, nearest = off;
  }
  clock->rate = rate;
  clock->grid_start = static_cast<double>(times.front()) * base + mean_t - mean_i / rate;
  // The last frame lasts one frame of that rate.
  clock->video_end = static_cast<double>(times.back()) * base + 1 / rate - clock->start;
}

}  // namespace

bool TimeUntimedFrames(zk_decoder *decoder, const std::string &path) {
  MediaClock clock;
  if (!ProbeMediaClock(path, &clock) || !clock.untimed) return true;
  // The index's warning that it interpolates the times is no news here.
  const StderrLevel quieter(ZK_LOG_ERROR, StderrLevel::Bound::kAtMost);
  return zk_build_index(decoder) >= 0;
}

bool ProbeMediaClock(const std::string &path, MediaClock *clock) {
  MediaFacts facts;
  if (!DescribeFile(path, &facts)) return false;
  ReadStarts(facts, clock);
  return true;
}

bool ScanVideoFrames(zk_decoder *decoder, const std::string &path, MediaClock *clock) {
  MediaFacts facts;
  if (!DescribeFile(path, &facts)) return false;
  ReadStarts(facts, clock);
  const StreamFacts *video = facts.Read("video");
  if (video == nullptr) return true;
  const int32_t count = zk_build_index(decoder);
  if (count < 0) return false;
  // Frame times in ticks of the stream's time base, as the file holds them.
  const double base = Rate(video->time_base_num, video->time_base_den);
  if (!(base > 0)) return false;
  std::vector<int64_t> times;
  times.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    double time = 0;
    if (zk_index_entry(decoder, i, &time, nullptr) == 1) times.push_back(std::llround(time / base));
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  clock->frames = static_cast<long>(times.size());
  if (times.empty()) return true;
  // The most common step between frame times (of equally common ones, the
  // shortest), averaged with the steps within 2% of it, or a tick where a
  // tick is at most 5% of it: a time base too coarse for the rate (24000/1001
  // fps in milliseconds) alternates between neighbouring steps, while steps a
  // tick apart in a time base of few ticks a frame (4 and 5 of 1/120 s) are
  // rates of their own.
  std::map<int64_t, long> steps;
  for (size_t i = 1; i < times.size(); ++i) ++steps[times[i] - times[i - 1]];
  int64_t common = 0;
  long most = 0;
  for (const auto &step : steps)
    if (step.second > most) common = step.first, most = step.second;
  // A single frame lasts one frame of the stated rate.
  const double stated = Rate(video->rate_num, video->rate_den) > 0
                            ? Rate(video->rate_num, video->rate_den)
                            : Rate(video->base_rate_num, video->base_rate_den);
  double length = stated > 0 ? 1.0 / (stated * base) : 0.0;
  if (common > 0) {
    const double slack = std::max(common >= 20 ? 1.0 : 0.0, 0.02 * static_cast<double>(common));
    double sum = 0;
    long counted = 0;
    for (const auto &step : steps) {
      if (std::fabs(static_cast<double>(step.first - common)) > slack) continue;
      sum += static_cast<double>(step.first) * step.second;
      counted += step.second;
    }
    length = sum / counted;
    clock->common_rate = StatedWhenAgreeing(*video, 1.0 / (length * base));
    // Jittery time stamps (a phone's): every step its own, no one step
    // makes up most of them.
    clock->rate_scatters = 2 * counted <= static_cast<long>(times.size()) - 1;
  }
  clock->video_end = (static_cast<double>(times.back()) + length) * base - clock->start;
  clock->video_start = std::isfinite(video->start_time) ? video->start_time
                                                        : static_cast<double>(times.front()) * base;
  clock->rate = clock->common_rate;
  clock->grid_start = clock->video_start;
  if (clock->rate_scatters) FitFrameGrid(*video, times, base, clock);
  return true;
}

}  // namespace zk::tool
