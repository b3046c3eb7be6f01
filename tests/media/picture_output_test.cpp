// The delivered pictures against the ffmpeg CLI's conversion of the same
// file: tagged clips with their own matrix and range at several sizes and
// scales, SDR BT.2020 through the change of primaries, and every layout and
// filter of zk_set_output on a live handle; and its refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/decoding.h"
#include "support/ffmpeg_cli.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/picture_compare.h"
#include "zk.hpp"

namespace {

using zk::test::Open;
using zk::test::Opened;

constexpr int kFrames = 3;

// The first `frames` raw frames of the CLI for `filter` in `layout`
// ("rgb24", "rgba", "bgra", "rgb48le"), `bytes` each.
std::vector<std::vector<uint8_t>> CliPictures(const std::string &path, const std::string &filter,
                                              const std::string &layout, size_t bytes,
                                              int frames = kFrames) {
  std::string out;
  std::vector<std::vector<uint8_t>> pictures;
  if (zk::test::CliConvert(path,
                           "-vf " + filter + " -frames:v " + std::to_string(frames) +
                               " -an -f rawvideo -pix_fmt " + layout,
                           &out) != 0)
    return pictures;
  for (size_t at = 0; at + bytes <= out.size(); at += bytes)
    pictures.emplace_back(out.begin() + at, out.begin() + at + bytes);
  return pictures;
}

std::string Scale(int width, int height, const char *flags = "neighbor") {
  return "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=" + flags;
}

// Decodes the first frames in file order and compares each with `reference`.
void ExpectPictures(void *handle, const std::vector<std::vector<uint8_t>> &reference,
                    size_t bytes) {
  ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    double t = 0;
    const uint8_t *picture = zk_next_frame(handle, ZK_TIME_NEXT, 0, &t);
    ASSERT_NE(picture, nullptr) << "frame " << i;
    EXPECT_EQ(zk::test::CountDifferences(picture, reference[i].data(), bytes), 0u) << "frame " << i;
  }
}

struct TaggedClip {
  const char *name;
  const char *args;  // between the source and the output
  // The CLI's graph before the scale step, for the change of primaries.
  const char *before_scale;
};

const char kSource[] = "-f lavfi -i testsrc2=size=202x114:rate=25:duration=0.2 ";
const char kPrimaries[] = "zscale=p=bt709:t=bt709:m=bt709,";

const TaggedClip kTagged[] = {
    {"col_bt601.mp4",
     "-c:v libx264 -pix_fmt yuv420p -colorspace smpte170m -color_primaries smpte170m "
     "-color_trc smpte170m -color_range tv",
     ""},
    {"col_bt709_tv.mp4",
     "-c:v libx264 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 "
     "-color_range tv",
     ""},
    {"col_bt709_pc.mp4",
     "-c:v libx264 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 "
     "-color_range pc",
     ""},
    {"col_bt709_444p10.mkv",
     "-c:v libx264 -pix_fmt yuv444p10le -colorspace bt709 -color_primaries bt709 -color_trc "
     "bt709",
     ""},
    {"col_fcc.mkv", "-c:v libx264 -pix_fmt yuv422p -colorspace fcc -color_range tv", ""},
    {"col_smpte240m.mkv", "-c:v libx264 -pix_fmt yuv420p -colorspace smpte240m", ""},
    {"col_yuvj420p.avi", "-c:v mjpeg -pix_fmt yuvj420p -q:v 3", ""},
    {"col_yuvj420p_bt709.mkv", "-c:v mjpeg -pix_fmt yuvj420p -q:v 3 -colorspace bt709", ""},
    {"col_untagged.mp4", "-c:v libx264 -pix_fmt yuv420p", ""},
    {"col_bt2020_sdr10.mkv",
     "-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p10le -colorspace bt2020nc "
     "-color_primaries bt2020 -color_trc bt2020-10",
     kPrimaries},
};

TEST(PictureOutput, TaggedClipsMatchTheCliAtEverySizeAndScale) {
  for (const TaggedClip &clip : kTagged) {
    const std::string path = zk::test::MakeMedia(clip.name, std::string(kSource) + clip.args);
    ASSERT_FALSE(path.empty());
    // The change of primaries snaps its factor as the tone mapping does.
    const bool snapped = clip.before_scale[0] != '\0';
    for (float scale : {1.0f, 0.5f, 0.37f, 1.3f}) {
      SCOPED_TRACE(std::string(clip.name) + " at " + std::to_string(scale));
      Opened o = Open(path, scale);
      ASSERT_NE(o.handle, nullptr);
      if (!snapped) {
        EXPECT_EQ(o.width, static_cast<int>(202 * scale));
      }
      const auto reference = CliPictures(path, clip.before_scale + Scale(o.width, o.height),
                                         "rgb24", o.picture_bytes());
      ExpectPictures(o.handle.get(), reference, o.picture_bytes());
    }
  }
}

// A clip whose matrix the conversion must follow: BT.709 pictures differ
// from a BT.601 conversion of the same frames.
TEST(PictureOutput, Bt709IsNotConvertedAsBt601) {
  const std::string path =
      zk::test::MakeMedia(kTagged[1].name, std::string(kSource) + kTagged[1].args);
  Opened o = Open(path, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  const auto bt601 = CliPictures(path, "scale=in_color_matrix=bt601:flags=neighbor", "rgb24",
                                 o.picture_bytes(), 1);
  ASSERT_EQ(bt601.size(), 1u);
  double t = 0;
  const uint8_t *picture = zk_next_frame(o.handle.get(), ZK_TIME_NEXT, 0, &t);
  ASSERT_NE(picture, nullptr);
  EXPECT_GT(zk::test::CountDifferences(picture, bt601[0].data(), o.picture_bytes()), 0u);
}

TEST(PictureOutput, FullRangeMjpegRaisesNoDeprecationWarning) {
  const TaggedClip &clip = kTagged[6];
  const std::string path = zk::test::MakeMedia(clip.name, std::string(kSource) + clip.args);
  zk::test::LogCapture log(ZK_LOG_WARNING);
  Opened o = Open(path, 0.5f);
  ASSERT_NE(o.handle, nullptr);
  double t = 0;
  ASSERT_NE(zk_next_frame(o.handle.get(), ZK_TIME_NEXT, 0, &t), nullptr);
  EXPECT_FALSE(log.Contains("deprecated pixel format"));
}

struct Layout {
  int32_t code;
  const char *cli;
  size_t bytes_per_pixel;
};

const Layout kLayouts[] = {{ZK_PIXEL_RGB, "rgb24", 3},
                           {ZK_PIXEL_RGBA, "rgba", 4},
                           {ZK_PIXEL_BGRA, "bgra", 4},
                           {ZK_PIXEL_RGB48, "rgb48le", 6}};

struct Filter {
  int32_t code;
  const char *cli;
};

const Filter kFilters[] = {{ZK_SCALE_NEAREST, "neighbor"},
                           {ZK_SCALE_BILINEAR, "bilinear"},
                           {ZK_SCALE_BICUBIC, "bicubic"},
                           {ZK_SCALE_AREA, "area"}};

// ProRes 4444 whose alpha ramps from transparent (left) to opaque (right).
std::string ProresWithAlpha() {
  return zk::test::MakeMedia("col_prores4444_alpha.mov",
                             "-f lavfi -i testsrc2=size=96x64:rate=25:duration=0.2 -vf "
                             "\"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255*X/W'\" "
                             "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le");
}

// Every layout and filter, each switched to on a live handle, on 8- and
// 10-bit video and on ProRes 4444 with an alpha ramp.
TEST(PictureOutput, EveryLayoutAndFilterMatchesTheCli) {
  const std::string alpha = ProresWithAlpha();
  const std::string ten_bit =
      zk::test::MakeMedia(kTagged[3].name, std::string(kSource) + kTagged[3].args);
  const std::string eight_bit =
      zk::test::MakeMedia(kTagged[1].name, std::string(kSource) + kTagged[1].args);
  for (const std::string &path : {alpha, ten_bit, eight_bit}) {
    Opened o = Open(path, 1.0f);
    ASSERT_NE(o.handle, nullptr) << path;
    // Sizes up and down, of another aspect than the source's.
    const int sizes[][2] = {{61, 37}, {160, 40}, {250, 130}};
    int step = 0;
    for (const Layout &layout : kLayouts) {
      for (const Filter &filter : kFilters) {
        const int *size = sizes[step++ % 3];
        SCOPED_TRACE(path + " " + layout.cli + " " + filter.cli + " " + std::to_string(size[0]) +
                     "x" + std::to_string(size[1]));
        ASSERT_EQ(zk_set_output(o.handle.get(), size[0], size[1], layout.code, filter.code), 1);
        const size_t bytes = static_cast<size_t>(size[0]) * size[1] * layout.bytes_per_pixel;
        const auto reference =
            CliPictures(path, Scale(size[0], size[1], filter.cli), layout.cli, bytes);
        double t = 0;
        ASSERT_NE(zk_seek_to(o.handle.get(), 0.0, &t), nullptr);
        ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));
        const uint8_t *first = zk_next_frame(o.handle.get(), 0.0, 0, &t);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(zk::test::CountDifferences(first, reference[0].data(), bytes), 0u);
        for (int i = 1; i < kFrames; ++i) {
          const uint8_t *picture = zk_next_frame(o.handle.get(), ZK_TIME_NEXT, 0, &t);
          ASSERT_NE(picture, nullptr);
          EXPECT_EQ(zk::test::CountDifferences(picture, reference[i].data(), bytes), 0u)
              << "frame " << i;
        }
      }
    }
  }
}

// The alpha channel is the source's: not all 255 for the ramp.
TEST(PictureOutput, RgbaKeepsTheSourceAlpha) {
  Opened o = Open(ProresWithAlpha(), 1.0f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_EQ(zk_set_output(o.handle.get(), 96, 64, ZK_PIXEL_RGBA, ZK_SCALE_NEAREST), 1);
  double t = 0;
  const uint8_t *picture = zk_next_frame(o.handle.get(), ZK_TIME_NEXT, 0, &t);
  ASSERT_NE(picture, nullptr);
  EXPECT_LT(picture[3], 16);                  // left edge: transparent
  EXPECT_GT(picture[(96 - 1) * 4 + 3], 240);  // right edge: opaque
}

// A switch re-converts the picture held: asking for it again gives it in the
// new form, the buffer handed out before stays readable until the next
// picture call, and frames by number keep working.
TEST(PictureOutput, SwitchOnALiveHandleKeepsThePictureAndTheIndex) {
  const std::string path =
      zk::test::MakeMedia(kTagged[1].name, std::string(kSource) + kTagged[1].args);
  Opened o = Open(path, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_EQ(zk_build_index(o.handle.get()), 5);
  double t = 0;
  const uint8_t *before = zk_frame_at(o.handle.get(), 2, &t);
  ASSERT_NE(before, nullptr);
  const std::vector<uint8_t> copy(before, before + o.picture_bytes());
  ASSERT_EQ(zk_set_output(o.handle.get(), 80, 45, ZK_PIXEL_RGB48, ZK_SCALE_AREA), 1);
  EXPECT_EQ(std::memcmp(before, copy.data(), copy.size()), 0);
  const size_t bytes = 80 * 45 * 6;
  const auto reference = CliPictures(path, Scale(80, 45, "area"), "rgb48le", bytes, 5);
  ASSERT_EQ(reference.size(), 5u);
  const uint8_t *again = zk_frame_at(o.handle.get(), 2, &t);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(zk::test::CountDifferences(again, reference[2].data(), bytes), 0u);
  const uint8_t *later = zk_frame_at(o.handle.get(), 4, &t);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(zk::test::CountDifferences(later, reference[4].data(), bytes), 0u);
  const uint8_t *key = zk_seek_keyframe(o.handle.get(), 0.1, &t);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(zk::test::CountDifferences(key, reference[0].data(), bytes), 0u);
  // Several switches without a picture call in between (back to the
  // opening's output, which was kept, and on to others): the buffer handed
  // out last stays readable, and the picture held comes in each form.
  const std::vector<uint8_t> key_copy(key, key + bytes);
  const auto opening = CliPictures(path, Scale(o.width, o.height), "rgb24", o.picture_bytes(), 1);
  ASSERT_EQ(opening.size(), 1u);
  ASSERT_EQ(zk_set_output(o.handle.get(), o.width, o.height, ZK_PIXEL_RGB, ZK_SCALE_NEAREST), 1);
  ASSERT_EQ(zk_set_output(o.handle.get(), 33, 20, ZK_PIXEL_BGRA, ZK_SCALE_BICUBIC), 1);
  ASSERT_EQ(zk_set_output(o.handle.get(), o.width, o.height, ZK_PIXEL_RGB, ZK_SCALE_NEAREST), 1);
  EXPECT_EQ(std::memcmp(key, key_copy.data(), bytes), 0);
  const uint8_t *held = zk_seek_keyframe(o.handle.get(), 0.1, &t);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(zk::test::CountDifferences(held, opening[0].data(), o.picture_bytes()), 0u);
}

TEST(PictureOutput, RefusesBadSettingsAndChangesNothing) {
  const std::string path =
      zk::test::MakeMedia(kTagged[1].name, std::string(kSource) + kTagged[1].args);
  Opened o = Open(path, 0.5f);
  ASSERT_NE(o.handle, nullptr);
  struct Bad {
    int32_t width, height, layout, filter;
    const char *named;
  } const bad[] = {
      {0, 10, ZK_PIXEL_RGB, ZK_SCALE_NEAREST, "size 0x10"},
      {10, 16385, ZK_PIXEL_RGB, ZK_SCALE_NEAREST, "size 10x16385"},
      {-4, 10, ZK_PIXEL_RGB, ZK_SCALE_NEAREST, "size -4x10"},
      {10, 10, 4, ZK_SCALE_NEAREST, "pixel_format 4"},
      {10, 10, -1, ZK_SCALE_NEAREST, "pixel_format -1"},
      {10, 10, ZK_PIXEL_RGB, 4, "filter 4"},
      {10, 10, ZK_PIXEL_RGB, -2, "filter -2"},
  };
  zk::test::LogCapture log;
  for (const Bad &b : bad) {
    EXPECT_EQ(zk_set_output(o.handle.get(), b.width, b.height, b.layout, b.filter), -1) << b.named;
    EXPECT_TRUE(log.Contains(b.named, ZK_LOG_ERROR)) << b.named;
    EXPECT_THAT(zk_last_error(), testing::StartsWith("zk_set_output: ")) << b.named;
    EXPECT_THAT(zk_last_error(), testing::HasSubstr(b.named));
  }
  EXPECT_EQ(zk_set_output(nullptr, 10, 10, ZK_PIXEL_RGB, ZK_SCALE_NEAREST), -1);
  EXPECT_STREQ(zk_last_error(), "zk_set_output: null handle");
  // Still the opening's pictures.
  const auto reference = CliPictures(path, Scale(o.width, o.height), "rgb24", o.picture_bytes());
  ExpectPictures(o.handle.get(), reference, o.picture_bytes());
  // The extremes are taken.
  const int32_t extremes[][2] = {{1, 1}, {16384, 2}, {3, 16384}};
  for (const auto &size : extremes) {
    ASSERT_EQ(zk_set_output(o.handle.get(), size[0], size[1], ZK_PIXEL_RGB, ZK_SCALE_AREA), 1);
    double t = 0;
    ASSERT_NE(zk_seek_to(o.handle.get(), 0.0, &t), nullptr) << size[0] << "x" << size[1];
  }
  // An input without video has no pictures to set.
  const std::string sound = zk::test::MakeMedia("col_sound.wav", "-f lavfi -i sine=duration=0.2");
  Opened audio = Open(sound, 1.0f);
  ASSERT_NE(audio.handle, nullptr);
  EXPECT_EQ(zk_set_output(audio.handle.get(), 10, 10, ZK_PIXEL_RGB, ZK_SCALE_NEAREST), -1);
}

}  // namespace
