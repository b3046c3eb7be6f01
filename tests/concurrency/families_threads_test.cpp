// Several families at once on different threads: each thread's results must
// equal the same work done alone, and the log hook must take FFmpeg's own
// worker threads. Meant for the ThreadSanitizer build as well.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/audio_effect_runs.h"
#include "support/audio_signals.h"
#include "support/decoding.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/tracking_fixtures.h"
#include "zk.hpp"

namespace {

// One second at 25 pictures per second gives the 25 checksums expected below. A key frame interval
// of 10 puts predicted pictures between the key frames, and the sine adds the audio track that
// LoadAudio reads.
std::string Clip() {
  return zk::test::MakeMedia("threads_h264_320x240.mp4",
                             "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 "
                             "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
                             "-c:v libx264 -g 10 -pix_fmt yuv420p -c:a aac -shortest");
}

// Decodes every picture of the clip and returns a checksum per picture.
std::vector<uint64_t> DecodeAll(const std::string &path) {
  std::vector<uint64_t> sums;
  for (const std::vector<uint8_t> &picture : zk::test::AllPictures(path, 0.5f)) {
    uint64_t sum = 1469598103934665603ull;
    // Xor followed by multiplication makes the sum depend on the order of the bytes as well as on
    // their values; unsigned overflow wraps modulo 2^64 by definition.
    for (uint8_t byte : picture) sum = (sum ^ byte) * 1099511628211ull;
    sums.push_back(sum);
  }
  return sums;
}

std::vector<float> LoadAudio(const std::string &path) {
  const zk::test::Opened decoder = zk::test::Open(path, 1.0f);
  std::vector<float> samples;
  if (decoder.handle == nullptr) return samples;
  int32_t bytes = 0;
  float *data = zk_load_audio(decoder.handle.get(), &bytes, 48000, 2);
  // The length comes back in bytes, hence the division by the 4 bytes of a float. The samples are
  // copied before the decoder handle goes out of scope, and a failure leaves the vector empty.
  if (data != nullptr) samples.assign(data, data + bytes / 4);
  return samples;
}

const zk::test::WaveTexture &Texture() {
  // A function-local static is constructed once even when threads race to it. It is const and
  // shared by Track and Flow, whose solo runs have already built it before the threads start.
  static const zk::test::WaveTexture texture;
  return texture;
}

std::vector<float> Track() {
  const int w = 96, h = 80;
  std::vector<uint8_t> a = zk::test::RenderFrame(Texture(), w, h),
                       b = zk::test::RenderFrame(Texture(), w, h, {3, 0});
  std::vector<uint8_t> mask = zk::test::RectMask(w, h, 24, 20, 48, 40);
  const zk::TrackerHandle tracker(zk_init_tracker(w, h, 50, 0.5));
  std::vector<float> out(4, 0.0f);
  if (tracker == nullptr) return out;
  // The first frame has to be set before zk_track compares the second one with it; the four floats
  // are the outputs of that call.
  zk_begin_track(tracker.get(), a.data());
  zk_track(tracker.get(), b.data(), mask.data(), 0, &out[0], &out[1], &out[2], &out[3]);
  return out;
}

std::vector<float> Flow() {
  const int w = 64, h = 48;
  std::vector<uint8_t> a = zk::test::RenderFrame(Texture(), w, h),
                       b = zk::test::RenderFrame(Texture(), w, h, {2, 0});
  const zk::FlowBuffer flow(
      zk_compute_of2(w, h, a.data(), b.data(), 1, 0.012f, 0.75f, 20, 5, 1, 20, 0));
  std::vector<float> out;
  // The flow holds two floats per pixel, here 2 * 64 * 48 = 6144. A null result leaves the vector
  // empty, which the caller reports as a failed job.
  if (flow != nullptr) out.assign(flow.get(), flow.get() + 2 * w * h);
  return out;
}

// The parameters are taken by value, so each job hands the effect a private, writable copy. The
// effect number also seeds the noise, which keeps the input the same for the solo and the threaded
// run.
std::vector<float> Effect(int32_t number, std::vector<float> params) {
  std::vector<float> in = zk::test::Noise(4096, 0.5f, number);
  const zk::EffectHandle effect(zk_af_init(number, params.data()));
  if (effect == nullptr) return {};
  zk_af_update(effect.get(), params.data());
  std::vector<float> result;
  // Eight blocks go through one handle, so state carried from block to block becomes part of the
  // compared result.
  for (int block = 0; block < 8; ++block) {
    std::vector<float> out = zk::test::ProcessHandle(effect.get(), in);
    result.insert(result.end(), out.begin(), out.end());
  }
  return result;
}

std::vector<float> Spectrum() {
  const zk::SpectrumHandle spectrum(zk_init_spectrum_context(10, 1, 1, 48000, 0, 0));
  std::vector<float> samples = zk::test::Sine(1024, 1, 1000, 48000, 1.0f), out;
  if (spectrum == nullptr) return out;
  float *magnitudes = zk_get_spectrum_data(spectrum.get(), samples.data(), 0);
  if (magnitudes != nullptr) out.assign(magnitudes, magnitudes + 1024);
  return out;
}

TEST(Concurrency, DecoderWorkerThreadsLogThroughTheHook) {
  std::string clip = Clip();
  ASSERT_FALSE(clip.empty());
  zk::test::LogCapture log(48);  // debug level: FFmpeg's codec threads talk here
  std::vector<uint64_t> sums = DecodeAll(clip);
  EXPECT_EQ(sums.size(), 25u);
  EXPECT_FALSE(log.Lines().empty());
}

TEST(Concurrency, FamiliesOnSeparateThreadsMatchTheirSoloRuns) {
  std::string clip = Clip();
  ASSERT_FALSE(clip.empty());
  zk::test::LogCapture log(24);
  const std::vector<float> eq = {48000, 3, -2, 0, 4, 1, -6, 2, 0, 1, 5};
  const std::vector<float> chorus_like = {48000, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0,     0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<float> reverb = {48000, 0.5f, 0.3f, 20, 0.5f, 0.5f, 100, 0.8f, 1.0f};

  // Every job, run once alone for its reference result.
  std::vector<std::function<std::vector<double>()>> jobs = {
      [&] {
        auto s = DecodeAll(clip);
        return std::vector<double>(s.begin(), s.end());
      },
      [&] {
        // The same decoding job appears twice on purpose of overlap: two decoders then read one
        // clip at the same time. Converting a 64-bit sum to double may round it, but equal sums
        // still give equal doubles.
        auto s = DecodeAll(clip);
        return std::vector<double>(s.begin(), s.end());
      },
      [&] {
        auto s = LoadAudio(clip);
        return std::vector<double>(s.begin(), s.end());
      },
      [] {
        auto s = Track();
        return std::vector<double>(s.begin(), s.end());
      },
      [] {
        auto s = Flow();
        return std::vector<double>(s.begin(), s.end());
      },
      [&] {
        auto s = Effect(15, eq);
        return std::vector<double>(s.begin(), s.end());
      },
      [&] {
        auto s = Effect(25, reverb);
        return std::vector<double>(s.begin(), s.end());
      },
      [&] {
        auto s = Effect(19, chorus_like);
        return std::vector<double>(s.begin(), s.end());
      },
      [] {
        auto s = Spectrum();
        return std::vector<double>(s.begin(), s.end());
      },
  };
  std::vector<std::vector<double>> solo;
  for (auto &job : jobs) solo.push_back(job());
  // An empty result would compare equal to another empty one, so a job that produced nothing has
  // to fail here.
  for (size_t i = 0; i < solo.size(); ++i) ASSERT_FALSE(solo[i].empty()) << "job " << i;

  // The vector gets its full size before a thread starts, so it is never reallocated and each job
  // writes its own element without a lock.
  std::vector<std::vector<double>> together(jobs.size());
  std::vector<std::thread> threads;
  // The index is captured by value because the loop changes it while earlier threads may still be
  // starting.
  for (size_t i = 0; i < jobs.size(); ++i)
    threads.emplace_back([&, i] { together[i] = jobs[i](); });
  // Joining comes before the comparison, since it makes the results written by the threads visible
  // here.
  for (auto &thread : threads) thread.join();
  for (size_t i = 0; i < jobs.size(); ++i) {
    // Equal sizes have to be established first, because the memcmp below reads solo[i].size()
    // doubles from both buffers.
    ASSERT_EQ(together[i].size(), solo[i].size()) << "job " << i;
    // The same work gives the same bits whatever runs beside it.
    EXPECT_EQ(std::memcmp(together[i].data(), solo[i].data(), solo[i].size() * sizeof(double)), 0)
        << "job " << i;
  }
}

}  // namespace
