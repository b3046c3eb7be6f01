// BT.2020 video through the tone-mapping graph (against the ffmpeg CLI with
// the same filter string) and the factor snapping.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/decoder.h"
#include "media/filter_library.h"
#include "support/decoding.h"
#include "support/ffmpeg_cli.h"
#include "support/fixtures.h"
#include "support/picture_compare.h"
#include "zk.hpp"

namespace {

using zk::test::Open;
using zk::test::Opened;

const char kToneMap[] =
    "format=gbrpf32le,zscale=t=linear:npl=100:p=bt709,tonemap=tonemap=hable:desat=0,"
    "zscale=t=bt709:m=bt709:r=full";

std::string Hdr(const std::string &name, const std::string &size, double seconds) {
  return zk::test::MakeMedia(
      name, "-f lavfi -i testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds) +
                " -c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p10le "
                "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc");
}

TEST(ToneMap, PicturesMatchCliWithTheSameGraph) {
  std::string clip = Hdr("tm_hevc10_bt2020_426x240.mp4", "426x240", 0.4);
  struct Case {
    float scale;
    int width, height;
    bool scale_step;
  } cases[] = {{1.0f, 426, 240, false}, {0.5f, 213, 120, true}, {0.3f, 106, 60, true}};
  for (const Case &c : cases) {
    std::string filter = kToneMap;
    if (c.scale_step)
      filter += ",scale=" + std::to_string(c.width) + ":" + std::to_string(c.height);
    size_t bytes = static_cast<size_t>(c.width) * c.height * 3;
    auto reference = zk::test::CliFrames(clip, filter, bytes, 5);
    ASSERT_EQ(reference.size(), 5u);
    Opened o = Open(clip, c.scale);
    ASSERT_NE(o.handle, nullptr);
    EXPECT_EQ(o.pixel_format, AV_PIX_FMT_YUV420P10LE);
    ASSERT_EQ(o.width, c.width);
    ASSERT_EQ(o.height, c.height);
    EXPECT_EQ(static_cast<zk::media::zk_decoder *>(o.handle.get())->conversion,
              zk::media::Conversion::kToneMap);
    for (size_t i = 0; i < reference.size(); ++i) {
      double t = 0;
      uint8_t *picture = zk_next_frame(o.handle.get(), -1.0, 0, &t);
      ASSERT_NE(picture, nullptr);
      EXPECT_NEAR(t, i * 0.04, 1e-9);
      // Rows are packed even when width * 3 is not a multiple of the row
      // alignment (426 * 3 = 1278, 213 * 3 = 639).
      EXPECT_EQ(zk::test::CountDifferences(picture, reference[i].data(), bytes), 0u)
          << "scale " << c.scale << " frame " << i;
    }
    double t = 0;
    uint8_t *sought = zk_seek_to(o.handle.get(), 0.08, &t);
    ASSERT_NE(sought, nullptr);
    EXPECT_EQ(zk::test::CountDifferences(sought, reference[2].data(), bytes), 0u);
  }
}

TEST(ToneMap, FactorsSnapToPowersOfTwo) {
  std::string clip = Hdr("tm_hevc10_bt2020_3840x2160.mp4", "3840x2160", 0.08);
  struct Case {
    float scale;
    int width, height;
  } cases[] = {
      {0.3333f, 960, 540},
      {0.2f, 480, 270},
      {0.7f, 1920, 1080},
      {0.25f, 960, 540},
      {0.125f, 480, 270},
      {0.2499f, 480, 270},
      {0.98f, 1920, 1080},
      {0.99f, 3801, 2138},
      {1.0f, 3840, 2160},
      // 0.499f lies slightly above 0.499 in double precision: snapped to 0.5.
      {0.499f, 1920, 1080},
  };
  for (const Case &c : cases) {
    Opened o = Open(clip, c.scale);
    ASSERT_NE(o.handle, nullptr) << c.scale;
    EXPECT_EQ(o.width, c.width) << c.scale;
    EXPECT_EQ(o.height, c.height) << c.scale;
  }
  // A picture at the smallest snapped size.
  Opened o = Open(clip, 0.125f);
  ASSERT_NE(o.handle, nullptr);
  double t = 0;
  ASSERT_NE(zk_next_frame(o.handle.get(), 0.0, 0, &t), nullptr);
}

TEST(ToneMap, KeptFactorStillDeliversTheReportedSize) {
  std::string clip = Hdr("tm_hevc10_bt2020_426x240.mp4", "426x240", 0.4);
  Opened o = Open(clip, 1.5f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_EQ(o.width, 639);
  ASSERT_EQ(o.height, 360);
  size_t bytes = 639 * 360 * 3;
  auto reference = zk::test::CliFrames(clip, std::string(kToneMap) + ",scale=639:360", bytes, 1);
  ASSERT_EQ(reference.size(), 1u);
  double t = 0;
  uint8_t *picture = zk_next_frame(o.handle.get(), 0.0, 0, &t);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(zk::test::CountDifferences(picture, reference[0].data(), bytes), 0u);
}

TEST(ToneMap, UndeliveredFrameIsNotAnsweredWithThePreviousPicture) {
  std::string clip = Hdr("tm_hevc10_bt2020_426x240.mp4", "426x240", 0.4);
  Opened o = Open(clip, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  auto *d = static_cast<zk::media::zk_decoder *>(o.handle.get());
  double t = -5;
  ASSERT_NE(zk_next_frame(o.handle.get(), 0.0, 0, &t), nullptr);
  EXPECT_NEAR(t, 0.0, 1e-9);
  // A graph whose pictures no longer have the reported size: the frames it
  // gives are refused, so nothing is delivered from here on.
  zk::media::Filters()->graph_free(&d->graph);
  ASSERT_GE(zk::media::init_filters(d, (std::string(kToneMap) + ",scale=16:16").c_str()), 0);
  t = -5;
  EXPECT_EQ(zk_next_frame(o.handle.get(), 0.04, 0, &t), nullptr);
  EXPECT_LT(t, 0.0);  // read to the end: minus one time-base unit
  // The frame at 0.04 s was decoded but never handed out: the picture still
  // held is the one at 0.0 s and must not come back labelled 0.04 s.
  t = -5;
  uint8_t *picture = zk_next_frame(o.handle.get(), 0.04, 0, &t);
  EXPECT_EQ(picture, nullptr) << "reported time " << t;
}

bool FilterLibraryLoaded() {
  void *library = dlopen(zk::media::FilterLibraryName(), RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) dlclose(library);  // drops the reference NOLOAD took
  return library != nullptr;
}

// Exit code 0 when the filter library stays out of the process until a
// BT.2020 file is opened; otherwise the number of the step that failed.
[[noreturn]] void OpenSdrThenHdr(const std::string &sdr, const std::string &hdr) {
  if (FilterLibraryLoaded()) std::_Exit(1);
  Opened plain = Open(sdr, 1.0f);
  double t = 0;
  if (plain.handle == nullptr || zk_next_frame(plain.handle.get(), 0.0, 0, &t) == nullptr)
    std::_Exit(2);
  plain.handle.reset();
  if (FilterLibraryLoaded()) std::_Exit(3);
  Opened mapped = Open(hdr, 1.0f);
  if (mapped.handle == nullptr || zk_next_frame(mapped.handle.get(), 0.0, 0, &t) == nullptr)
    std::_Exit(4);
  mapped.handle.reset();
  std::_Exit(FilterLibraryLoaded() ? 0 : 5);
}

TEST(ToneMap, FilterLibraryIsLoadedOnlyForBt2020Video) {
  std::string sdr = zk::test::MakeMedia(
      "tm_h264_bt709_160x90.mp4",
      "-f lavfi -i testsrc2=size=160x90:rate=25:duration=0.2 -c:v libx264 -pix_fmt yuv420p");
  std::string hdr = Hdr("tm_hevc10_bt2020_426x240.mp4", "426x240", 0.4);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing loaded yet
  EXPECT_EXIT(OpenSdrThenHdr(sdr, hdr), ::testing::ExitedWithCode(0), "");
}

}  // namespace
