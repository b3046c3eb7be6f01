#include "common/flow_compute.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "common/call_outcome.h"
#include "common/progress.h"
#include "zk.h"
#include "zk.hpp"

namespace zk::tool {
namespace {

// The pyramid's factor as the library applies it.
double EffectiveRatio(double ratio) { return ratio >= 0.4 && ratio <= 0.98 ? ratio : 0.75; }

// The relative work of pyramid level k (0 finest) of a flow: its pixels
// times its relaxation sweeps, level k running outer + k iterations of
// sor + 3k sweeps, plus the per-iteration passes worth a few sweeps. The
// other presets halve their levels and do about the same work on each pixel
// of every level.
double LevelWork(const FlowSettings &settings, int k) {
  if (settings.preset != ZK_FLOW_EXACT) return std::pow(0.25, k);
  const double r = std::pow(EffectiveRatio(settings.ratio), k);
  const double pixels = settings.width * r * settings.height * r;
  return pixels * static_cast<double>(settings.outer + k) * settings.inner *
         (static_cast<double>(settings.sor + 3 * k) + 8.0);
}

// What the level callback tells the thread that draws the progress.
struct LevelState {
  std::mutex lock;
  int level = -1, count = 0, width = 0, height = 0;
  std::chrono::steady_clock::time_point since;
};

// Asked before each level and after each of its passes: Ctrl-C stops the
// flow (see InterruptScope).
int32_t StopWhenInterrupted(void *, int32_t, int32_t, int32_t, int32_t) {
  return Interrupted() ? 1 : 0;
}

// The same with the progress drawn: a new level starts the clock of its
// share.
int32_t OnLevel(void *user, int32_t level, int32_t count, int32_t width, int32_t height) {
  if (Interrupted()) return 1;
  LevelState *state = static_cast<LevelState *>(user);
  std::lock_guard<std::mutex> guard(state->lock);
  if (level == state->level) return 0;
  state->level = level;
  state->count = count;
  state->width = width;
  state->height = height;
  state->since = std::chrono::steady_clock::now();
  return 0;
}

// The library's flow; null with the reason (taken on the thread that ran
// it) in *reason.
float *RunLibrary(const Image &first, const Image &second, const FlowSettings &settings,
                  zk_flow_level_callback callback, void *user, std::string *reason) {
  float *buffer =
      settings.preset != ZK_FLOW_EXACT
          ? zk_compute_flow_progress(first.width, first.height, settings.width, settings.height,
                                     first.pixels.data(), second.pixels.data(), settings.preset,
                                     nullptr, callback, user)
          : zk_compute_of_progress(
                first.width, first.height, settings.width, settings.height, first.pixels.data(),
                second.pixels.data(), settings.colour ? 1 : 0, static_cast<float>(settings.alpha),
                static_cast<float>(settings.ratio), static_cast<int32_t>(settings.min_width),
                static_cast<int32_t>(settings.outer), static_cast<int32_t>(settings.inner),
                static_cast<int32_t>(settings.sor), static_cast<float>(settings.epsilon), callback,
                user);
  if (buffer == nullptr) *reason = zk_last_error();
  return buffer;
}

// Runs the library on a second thread while this one draws the bar: the
// work of the levels done plus the current level's share so far, at the pace
// the earlier levels took.
float *RunWithProgress(const Image &first, const Image &second, const FlowSettings &settings,
                       const char *label, std::string *reason) {
  LevelState state;
  bool done = false;
  std::condition_variable finished;
  float *buffer = nullptr;
  std::thread worker([&] {
    float *result = RunLibrary(first, second, settings, OnLevel, &state, reason);
    std::lock_guard<std::mutex> guard(state.lock);
    buffer = result;
    done = true;
    finished.notify_one();
  });
  ProgressBar bar(label, 0.5);
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> guard(state.lock);
  while (!finished.wait_for(guard, std::chrono::milliseconds(100), [&] { return done; })) {
    if (state.level < 0) continue;
    double total = 0, before = 0;
    for (int k = 0; k < state.count; ++k) {
      total += LevelWork(settings, k);
      if (k > state.level) before += LevelWork(settings, k);
    }
    const double current = LevelWork(settings, state.level);
    const auto now = std::chrono::steady_clock::now();
    const double spent = std::chrono::duration<double>(state.since - start).count();
    const double in_level = std::chrono::duration<double>(now - state.since).count();
    // Work per second so far; before the first level is done, nothing to go by.
    double share = 0;
    if (before > 0 && spent > 0) share = std::min(0.95, in_level * (before / spent) / current);
    bar.Update((before + share * current) / total,
               "level " + std::to_string(state.count - state.level) + " of " +
                   std::to_string(state.count) + " (" + std::to_string(state.width) + "x" +
                   std::to_string(state.height) + ")");
  }
  guard.unlock();
  worker.join();
  if (buffer != nullptr) bar.Update(1.0, "done");
  bar.Finish();
  return buffer;
}

}  // namespace

long DefaultMinWidth(int flow_width) { return std::min<long>(20, flow_width - 1); }

int32_t FlowPresetCode(const std::string &name) {
  const std::vector<std::string> &names = FlowPresetNames();
  const auto at = std::find(names.begin(), names.end(), name);
  return at == names.end() ? -1 : static_cast<int32_t>(at - names.begin());
}

double FlowMemoryBytes(const FlowSettings &settings, int source_width, int source_height) {
  const double channels = settings.colour ? 3 : 1;
  const double pixels = static_cast<double>(settings.width) * settings.height;
  const double r = EffectiveRatio(settings.ratio);
  const double pyramid = 1.0 / (1.0 - r * r);  // all levels over the finest one
  // Bytes per flow pixel as measured (peak resident size over flows of 1 and
  // 2 megapixels at ratio 0.75: 655 in colour, 433 in grey): a share per
  // channel, of which both pyramids' levels (2 x 8 bytes per channel per
  // level) grow with the ratio, and a share for the solver's one-channel
  // images, its scratch, the result and the tool's copies.
  const double per_pixel = channels * (74.4 + 16.0 * pyramid) + 322.0;
  // The frames converted to doubles before they are resampled to the flow.
  const double sources = 2.0 * source_width * source_height * channels * 8;
  return pixels * per_pixel + sources;
}

bool ComputeFlow(const Image &first, const Image &second, const FlowSettings &settings,
                 FlowResult *result, const char *progress_label) {
  const auto start = std::chrono::steady_clock::now();
  FlowBuffer buffer(
      progress_label != nullptr
          ? RunWithProgress(first, second, settings, progress_label, &result->reason)
          : RunLibrary(first, second, settings, StopWhenInterrupted, nullptr, &result->reason));
  result->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!buffer) return false;
  result->field = FlowFromColumnMajor(buffer.get(), settings.width, settings.height);
  result->column_major.assign(
      buffer.get(), buffer.get() + 2 * static_cast<size_t>(settings.width) * settings.height);
  result->picture = FlowToColourWheel(result->field, 1.0, &result->largest);
  double sum = 0;
  const std::vector<float> &uv = result->field.uv;
  for (size_t p = 0; p < uv.size(); p += 2) sum += std::hypot(uv[p], uv[p + 1]);
  result->mean = sum / (static_cast<double>(settings.width) * settings.height);
  return true;
}

bool ComputeConsistency(const Image &first, const Image &second, const FlowSettings &settings,
                        const FlowResult &forward, ConsistencyResult *result) {
  FlowResult backward;
  if (!ComputeFlow(second, first, settings, &backward)) {
    result->reason = backward.reason;
    return false;
  }
  FlowBuffer errors(zk_flow_consistency(settings.width, settings.height,
                                        forward.column_major.data(), backward.column_major.data()));
  if (!errors) {
    result->reason = zk_last_error();
    return false;
  }
  const size_t pixels = static_cast<size_t>(settings.width) * settings.height;
  result->picture = ConsistencyPicture(errors.get(), settings.width, settings.height);
  std::vector<float> finite;
  for (size_t p = 0; p < pixels; ++p)
    if (std::isfinite(errors.get()[p])) finite.push_back(errors.get()[p]);
  result->leaving = 1 - static_cast<double>(finite.size()) / pixels;
  if (!finite.empty()) {
    std::nth_element(finite.begin(), finite.begin() + finite.size() / 2, finite.end());
    result->median = finite[finite.size() / 2];
    result->above_one = static_cast<double>(std::count_if(finite.begin(), finite.end(),
                                                          [](float e) { return e > 1; })) /
                        finite.size();
  }
  return true;
}

}  // namespace zk::tool
