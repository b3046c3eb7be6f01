/*
 * Shared steps of the timeline tests, which report trouble as test failures and let the caller go
 * on. OpenIndexed yields the handle whose index ConcealedFrames then reads, while ExpectRefusal
 * checks one refused call against a freshly cleared log.
 */
#include "support/timeline_checks.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "zk.h"

namespace zk::test {

Opened OpenIndexed(const std::string &path, float scale, int32_t frames) {
  Opened o = Open(path, scale);
  if (o.handle == nullptr) {
    ADD_FAILURE() << path << " does not open";
  } else if (const int32_t built = zk_build_index(o.handle.get()); built != frames) {
    ADD_FAILURE() << path << ": an index of " << built << " frames, not " << frames;
    // Callers need only test the handle for null, since a wrong frame count drops it too.
    o.handle.reset();
  }
  return o;
}

std::pair<int32_t, int32_t> ConcealedFrames(zk_decoder *handle, int32_t count,
                                            const TimelineClip &clip) {
  if (clip.damaged_time < 0) return {0, 0};
  // These stay when no key frame lies before or after the damage. With key frames at 0, 1, 2 and 3
  // s and damage at 2.5 s, the range runs from the frame at 2 s up to the one at 3 s.
  int32_t first = 0, second = count;
  for (int32_t n = 0; n < count; ++n) {
    double t = 0;
    uint8_t key = 0;
    zk_index_entry(handle, n, &t, &key);
    if (!key) continue;
    if (t <= clip.damaged_time) first = n;
    if (t > clip.damaged_time) {
      second = n;
      break;
    }
  }
  return {first, second};
}

std::string ToneClip() {
  return MakeMedia("timeline_tone.m4a",
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a aac");
}

void ExpectRefusal(LogCapture &log, const std::string &message,
                   const std::function<const uint8_t *(double *time)> &call) {
  SCOPED_TRACE(message);
  // A preset other than -1 shows that the call itself wrote the time.
  double t = 5;
  log.Clear();
  EXPECT_EQ(call(&t), nullptr);
  EXPECT_EQ(t, -1.0);
  if (!message.empty()) {
    EXPECT_TRUE(log.Contains(message, 16));
  }
}

}  // namespace zk::test
