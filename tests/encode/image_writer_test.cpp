// Image files: pictures in every layout written as PNG (8 and 16 bits), JPEG,
// BMP and TIFF and read back by the ffmpeg CLI, paths asked about without
// writing, and the refusals with their reasons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/ffmpeg_cli.h"
#include "support/log_capture.h"
#include "zk.h"

namespace {

// A path for this test's file, named after the running test.
std::string TestPath(const std::string &name) {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = std::string(info->test_suite_name()) + "_" + info->name();
  for (char &c : test)
    if (c == '/') c = '_';
  return ::testing::TempDir() + "zk_image_" + test + "_" + name;
}

bool Exists(const std::string &path) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (file != nullptr) std::fclose(file);
  return file != nullptr;
}

// A picture of `width` x `height` pixels of `bytes` bytes each: smooth ramps
// in every byte (so that JPEG keeps them closely), each byte distinct from
// its neighbours'.
std::vector<uint8_t> Ramps(int width, int height, int bytes) {
  std::vector<uint8_t> packed(static_cast<size_t>(width) * height * bytes);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int b = 0; b < bytes; ++b)
        packed[(static_cast<size_t>(y) * width + x) * bytes + b] =
            static_cast<uint8_t>(20 + 6 * x + 9 * y + 37 * b);
  return packed;
}

// The packed rows copied into rows of `stride` bytes, the padding filled with
// a value no row has.
std::vector<uint8_t> Padded(const std::vector<uint8_t> &packed, int row_bytes, int height,
                            int stride) {
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * height, 0xEE);
  for (size_t y = 0; y < static_cast<size_t>(height); ++y)
    std::memcpy(&rows[y * stride], &packed[y * row_bytes], static_cast<size_t>(row_bytes));
  return rows;
}

struct RoundTrip {
  const char *name;
  const char *extension;
  int32_t pixel_format;
  int bytes;              // a pixel's
  const char *read_as;    // the CLI's raw pixel format for reading back
  const char *stored_as;  // the file's pixel format as ffprobe names it
  int tolerance;          // largest difference of a byte read back
};

void PrintTo(const RoundTrip &c, std::ostream *os) { *os << c.name; }

const RoundTrip kRoundTrips[] = {
    {"png_rgb", ".png", ZK_PIXEL_RGB, 3, "rgb24", "rgb24", 0},
    {"png_rgba", ".png", ZK_PIXEL_RGBA, 4, "rgba", "rgba", 0},
    {"png_bgra", ".png", ZK_PIXEL_BGRA, 4, "bgra", "rgba", 0},
    {"png_gray", ".png", ZK_PIXEL_GRAY, 1, "gray", "gray", 0},
    {"png_rgb48", ".png", ZK_PIXEL_RGB48, 6, "rgb48le", "rgb48be", 0},
    {"bmp_rgb", ".bmp", ZK_PIXEL_RGB, 3, "rgb24", "bgr24", 0},
    {"tiff_rgb", ".tiff", ZK_PIXEL_RGB, 3, "rgb24", "rgb24", 0},
    {"ppm_rgb", ".ppm", ZK_PIXEL_RGB, 3, "rgb24", "rgb24", 0},
    {"jpeg_rgb", ".jpg", ZK_PIXEL_RGB, 3, "rgb24", "yuvj444p", 3},
    {"jpeg_gray", ".jpg", ZK_PIXEL_GRAY, 1, "gray", "yuvj444p", 3},
};

class ImageRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ImageRoundTrip, TheCliReadsBackThePicture) {
  const RoundTrip &c = GetParam();
  const int width = 13, height = 7, row = width * c.bytes, stride = row + 5;
  const std::vector<uint8_t> packed = Ramps(width, height, c.bytes);
  const std::vector<uint8_t> rows = Padded(packed, row, height, stride);
  const std::string path = TestPath(std::string("picture") + c.extension);
  zk::test::LogCapture log;  // the write logs nothing
  ASSERT_EQ(zk_write_image(path.c_str(), rows.data(), width, height, stride, c.pixel_format), 1)
      << zk_last_error();
  EXPECT_TRUE(log.Lines().empty()) << log.Lines().front().second;
  EXPECT_EQ(zk::test::Probe("-show_entries stream=width,height,pix_fmt -of csv=p=0", path),
            "13,7," + std::string(c.stored_as) + "\n");
  std::string back;
  ASSERT_EQ(zk::test::CliConvert(path, std::string("-f rawvideo -pix_fmt ") + c.read_as, &back), 0);
  ASSERT_EQ(back.size(), packed.size());
  int worst = 0;
  for (size_t i = 0; i < packed.size(); ++i)
    worst = std::max(worst, std::abs(static_cast<int>(static_cast<uint8_t>(back[i])) - packed[i]));
  EXPECT_LE(worst, c.tolerance);
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Layouts, ImageRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip> &info) {
                           return std::string(info.param.name);
                         });

TEST(ImageWriter, ASecondWriteReplacesTheFile) {
  const std::string path = TestPath("again.png");
  const std::vector<uint8_t> first(4 * 4 * 3, 10), second(2 * 2 * 3, 200);
  ASSERT_EQ(zk_write_image(path.c_str(), first.data(), 4, 4, 12, ZK_PIXEL_RGB), 1);
  ASSERT_EQ(zk_write_image(path.c_str(), second.data(), 2, 2, 6, ZK_PIXEL_RGB), 1);
  std::string back;
  ASSERT_EQ(zk::test::CliConvert(path, "-f rawvideo -pix_fmt rgb24", &back), 0);
  EXPECT_EQ(back, std::string(second.begin(), second.end()));
  std::remove(path.c_str());
}

struct Question {
  const char *path;
  int32_t supported;
  const char *reason;  // part of zk_last_error's text when refused
};

const Question kQuestions[] = {
    {"out.png", 1, ""},
    {"out.jpg", 1, ""},
    {"out.jpeg", 1, ""},
    {"out.bmp", 1, ""},
    {"out.tiff", 1, ""},
    {"folder/out.PNG", 1, ""},
    {"out", 0,
     "zk_image_format_supported: cannot write out: the name has no extension to choose "
     "the image format (.png, .jpg, .bmp, .tiff, ...)"},
    {"a.folder/out", 0, "cannot write a.folder/out: the name has no extension"},
    {"out.xyz", 0,
     "zk_image_format_supported: cannot write out.xyz: FFmpeg has no still-image "
     "format for '.xyz' (use .png, .jpg, .bmp, .tiff, ...)"},
    {"out.mp4", 0, "no still-image format for '.mp4'"},
    {"out.gif", 0, "no still-image format for '.gif'"},
};

TEST(ImageFormatSupported, AnswersForTheExtensionWithoutWriting) {
  for (const Question &q : kQuestions) {
    SCOPED_TRACE(q.path);
    EXPECT_EQ(zk_image_format_supported(q.path), q.supported);
    if (q.supported == 0) {
      EXPECT_NE(std::string(zk_last_error()).find(q.reason), std::string::npos) << zk_last_error();
    }
    EXPECT_FALSE(Exists(q.path));
  }
  EXPECT_EQ(zk_image_format_supported(nullptr), 0);
  EXPECT_STREQ(zk_last_error(), "zk_image_format_supported: path is null");
}

struct Refusal {
  const char *name;  // the file's, under the test's folder ("" for a null path)
  bool pixels;
  int32_t width, height, stride, pixel_format;
  const char *reason;  // zk_last_error's text after "zk_write_image: "
};

TEST(ImageWriter, RefusesBadArgumentsWithTheirReasons) {
  const std::vector<uint8_t> pixels(64 * 64 * 6, 0);
  zk::test::LogCapture log;
  const Refusal refusals[] = {
      {"", true, 4, 4, 12, ZK_PIXEL_RGB, "path is null"},
      {"p.png", false, 4, 4, 12, ZK_PIXEL_RGB, "pixels is null"},
      {"p.png", true, 0, 4, 12, ZK_PIXEL_RGB, "cannot write {}: no picture (0x4)"},
      {"p.png", true, 4, -2, 12, ZK_PIXEL_RGB, "cannot write {}: no picture (4x-2)"},
      {"p.png", true, 4, 4, 11, ZK_PIXEL_RGB,
       "stride 11 is below a row of 4 pixels of 3 bytes (12)"},
      {"p.png", true, 8, 4, 47, ZK_PIXEL_RGB48,
       "stride 47 is below a row of 8 pixels of 6 bytes (48)"},
      {"p.png", true, 4, 4, 16, 9, "pixel_format 9 is not a ZK_PIXEL_* layout (0 to 4)"},
      {"p.png", true, 4, 4, 16, -1, "pixel_format -1 is not a ZK_PIXEL_* layout (0 to 4)"},
      {"p.png", true, 1 << 20, 1 << 20, 16, ZK_PIXEL_GRAY,
       "a 1048576x1048576 picture is too large for FFmpeg's pictures"},
      {"p.xyz", true, 4, 4, 12, ZK_PIXEL_RGB,
       "cannot write {}: FFmpeg has no still-image format for '.xyz' (use .png, .jpg, .bmp, "
       ".tiff, ...)"},
      {"p", true, 4, 4, 12, ZK_PIXEL_RGB,
       "cannot write {}: the name has no extension to choose the image format (.png, .jpg, .bmp, "
       ".tiff, ...)"},
      {"missing-folder/p.png", true, 4, 4, 12, ZK_PIXEL_RGB,
       "cannot create {}: No such file or directory"},
  };
  for (const Refusal &r : refusals) {
    const std::string path = *r.name != '\0' ? TestPath(r.name) : "";
    SCOPED_TRACE(path + " " + r.reason);
    EXPECT_EQ(
        zk_write_image(*r.name != '\0' ? path.c_str() : nullptr, r.pixels ? pixels.data() : nullptr,
                       r.width, r.height, r.stride, r.pixel_format),
        -1);
    std::string reason = r.reason;
    const size_t mark = reason.find("{}");
    if (mark != std::string::npos) reason.replace(mark, 2, path);
    EXPECT_EQ(std::string(zk_last_error()), "zk_write_image: " + reason);
    if (!path.empty()) {
      EXPECT_FALSE(Exists(path));
    }
  }
  EXPECT_TRUE(log.Lines().empty());  // the reasons go to zk_last_error alone
}

TEST(ImageWriter, AnEncoderThatRefusesThePictureIsNamedWithItsCause) {
  // JPEG's sizes are 16-bit and the encoder stops at 65500 columns.
  const std::string path = TestPath("wide.jpg");
  const int width = 65501;
  const std::vector<uint8_t> row(static_cast<size_t>(width), 128);
  {
    zk::test::LogCapture quiet;  // the encoder's own line
    EXPECT_EQ(zk_write_image(path.c_str(), row.data(), width, 1, width, ZK_PIXEL_GRAY), -1);
  }
  EXPECT_EQ(std::string(zk_last_error()),
            "zk_write_image: the mjpeg encoder refused a 65501x1 picture for " + path +
                ": Invalid argument");
  EXPECT_FALSE(Exists(path));
}

}  // namespace
