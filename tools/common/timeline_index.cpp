/*
 * Builds a decoder's frame index on a worker thread while the calling thread shows progress, then
 * copies the entries into a plain list. The other functions work on that list alone, without the
 * decoder: one derives key frame groups, frame durations and the total length, one writes the rows
 * out, and one finds a frame by time. They rely on the list being in frame order, and the search
 * and the durations also on times that do not fall.
 */
#include "common/timeline_index.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "common/progress.h"
#include "zk.h"

namespace zk::tool {
namespace {

template <typename T>
T Median(std::vector<T> values) {
  if (values.empty()) return T();
  // Only the middle element has to be in place, so a full sort is not needed; the values are
  // reordered, hence the copy as parameter. An even count gives the upper middle: 1, 2, 3, 4
  // yields 3.
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace

bool BuildFrameIndex(zk_decoder *decoder, const std::string &label,
                     std::vector<IndexedFrame> *frames, std::string *reason) {
  frames->clear();
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  int32_t count = -1;
  // The build blocks; this thread watches its progress meanwhile and wakes
  // as soon as it ends.
  std::string why;
  std::thread builder([&] {
    const int32_t built = zk_build_index(decoder);
    // The reason is stored before done is set and read by the other thread after the join, so it
    // needs no lock.
    if (built < 0) why = zk_last_error();
    std::lock_guard<std::mutex> lock(mutex);
    count = built;
    done = true;
    finished.notify_one();
  });
  {
    ProgressBar bar(label);
    std::unique_lock<std::mutex> lock(mutex);
    // The wait gives up the mutex, which lets the builder set done. Testing done also covers a
    // build that ended before the wait began. Each 50 ms without an end refreshes the bar.
    while (!finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; }))
      bar.Update(zk_index_percentage(decoder), "reading packets");
    bar.Update(1.0, "done");
  }
  // Seeing done does not mean the thread has returned. It must be joined before the locals it
  // refers to go away, and destroying an unjoined thread would end the program.
  builder.join();
  if (count < 0) {
    if (reason != nullptr) *reason = why;
    return false;
  }
  frames->reserve(static_cast<size_t>(count));
  for (int32_t n = 0; n < count; ++n) {
    IndexedFrame f;
    uint8_t key = 0;
    // If an entry cannot be read, the ones already copied stay in the list although the result is
    // false.
    if (zk_index_entry(decoder, n, &f.time, &key) != 1) {
      if (reason != nullptr) *reason = zk_last_error();
      return false;
    }
    f.key = key != 0;
    frames->push_back(f);
  }
  return true;
}

IndexSummary Summarise(const std::vector<IndexedFrame> &frames, double lone_frame) {
  IndexSummary s;
  s.frames = static_cast<int32_t>(frames.size());
  std::vector<int32_t> gops;
  int32_t last_key = -1;
  for (int32_t n = 0; n < s.frames; ++n) {
    if (!frames[n].key) continue;
    ++s.key_frames;
    // A group is closed by the next key frame, and the last one by the end of the list. With 10
    // frames and keys at 0, 4 and 8, the lengths are 4, 4 and 2.
    if (last_key >= 0) gops.push_back(n - last_key);
    last_key = n;
  }
  if (last_key >= 0) gops.push_back(s.frames - last_key);
  if (!gops.empty()) {
    s.gop_min = *std::min_element(gops.begin(), gops.end());
    s.gop_max = *std::max_element(gops.begin(), gops.end());
    s.gop_median = Median(gops);
  }
  std::vector<double> steps;
  for (size_t n = 1; n < frames.size(); ++n) steps.push_back(frames[n].time - frames[n - 1].time);
  if (!steps.empty()) {
    s.shortest_frame = *std::min_element(steps.begin(), steps.end());
    s.longest_frame = *std::max_element(steps.begin(), steps.end());
    s.median_frame = Median(steps);
    // Time stamps are whole time-base units: a rate that only rounds to
    // them (30 fps in Matroska's milliseconds) is constant; 1% covers
    // coarser rounding of slow rates.
    const double tolerance = std::max(0.0015, 0.01 * s.median_frame);
    // At 30 fps in milliseconds the steps are 33 and 34 ms; their spread of 1 ms is under the 1.5
    // ms floor, so the rate counts as constant. The 1% takes over for medians above 150 ms.
    s.rate_varies = s.longest_frame - s.shortest_frame > tolerance;
  }
  // The last frame has no step of its own and is given the median: times 0, 0.04 and 0.08 make
  // 0.12 seconds.
  if (!frames.empty())
    s.duration = frames.back().time - frames.front().time +
                 (frames.size() == 1 ? std::max(0.0, lone_frame) : s.median_frame);
  return s;
}

void PrintSummary(const IndexSummary &s, double container_duration) {
  std::printf("frames:        %d\n", s.frames);
  std::printf("key frames:    %d\n", s.key_frames);
  if (s.key_frames > 0)
    std::printf("GOP lengths:   %d / %d / %d frames (min / median / max)\n", s.gop_min,
                s.gop_median, s.gop_max);
  if (s.frames > 1) {
    if (s.rate_varies)
      std::printf("frame rate:    varies, %.3f to %.3f ms per frame (median %.3f ms)\n",
                  s.shortest_frame * 1000.0, s.longest_frame * 1000.0, s.median_frame * 1000.0);
    else
      std::printf("frame rate:    constant, %.3f fps\n",
                  s.median_frame > 0 ? 1.0 / s.median_frame : 0.0);
  }
  if (container_duration >= 0)
    std::printf("duration:      %.3f s from the index, %.3f s from the container\n", s.duration,
                container_duration);
  else
    std::printf("duration:      %.3f s from the index, unknown from the container\n", s.duration);
}

bool WriteIndexCsv(const std::string &path, const std::vector<IndexedFrame> &frames) {
  FILE *file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  std::fprintf(file, "frame,time,key\n");
  for (size_t n = 0; n < frames.size(); ++n)
    std::fprintf(file, "%zu,%.6f,%d\n", n, frames[n].time, frames[n].key ? 1 : 0);
  // Closing flushes the buffered rows, so a full disk may show up only here.
  const bool ok = std::fclose(file) == 0;
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}

int32_t FrameAtOrBefore(const std::vector<IndexedFrame> &frames, double time) {
  if (frames.empty()) return -1;
  // Finds the first frame later than the time, so the one before it is the answer; among equal
  // times that is the last. With times 0, 0.04 and 0.08, a time of 0.05 finds frame 2 and returns
  // 1.
  auto after = std::upper_bound(frames.begin(), frames.end(), time,
                                [](double t, const IndexedFrame &f) { return t < f.time; });
  const int32_t n = static_cast<int32_t>(after - frames.begin()) - 1;
  return n < 0 ? 0 : n;
}

}  // namespace zk::tool
