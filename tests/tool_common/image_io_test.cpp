// The tool's image files over the library: pictures written and read back,
// and the messages the tool prints when a picture cannot be written.
#include "common/image_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_common/test_paths.h"
#include "zk.h"

namespace {

namespace fs = std::filesystem;

// A path for a test's file; Remove() deletes what the test wrote there.
std::string Path(const std::string &name) { return zk::test::TestFilePath("image-io", name); }

// A name with no file behind it is no error for fs::remove. The paths contain the running test's
// name, so a test can delete only its own files this way.
void Remove(const std::vector<std::string> &names) {
  for (const std::string &name : names) fs::remove(Path(name));
}

std::vector<uint8_t> Pattern(size_t bytes) {
  std::vector<uint8_t> pixels(bytes);
  // The bytes run 3, 10, 17 and so on, modulo 256. As 7 is odd, no value returns within 256 bytes,
  // so swapped channels or shifted pixels change the picture.
  for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 3);
  return pixels;
}

TEST(ImageIo, PicturesComeBackAsTheyWereWritten) {
  using zk::tool::PixelLayout;
  for (PixelLayout layout : {PixelLayout::kRgb24, PixelLayout::kRgba32}) {
    // Nine pixels of RGB make rows of 27 bytes, no multiple of 4, so any row padding left in the
    // pixels would show. The pictures have 135 and 180 bytes, too few for the pattern to repeat.
    const int width = 9, height = 5;
    const std::vector<uint8_t> pixels =
        Pattern(static_cast<size_t>(width) * height * zk::tool::BytesPerPixel(layout));
    // Both layouts use one name, so the second write has to replace the first picture.
    const std::string path = Path("picture.png");
    ASSERT_TRUE(zk::tool::WritePng(path, pixels.data(), width, height, layout));
    zk::tool::Image image;
    ASSERT_TRUE(zk::tool::ReadImage(path, layout, &image));
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    EXPECT_EQ(image.pixels, pixels);
  }
  Remove({"picture.png"});
}

TEST(ImageIo, GreyIsReadAsTheLumaOfTheColours) {
  // Black, white, pure red, green and blue, and a grey.
  const std::vector<uint8_t> rgb = {0, 0,   0, 255, 255, 255, 255, 0,   0,
                                    0, 255, 0, 0,   0,   255, 128, 128, 128};
  const std::string path = Path("colours.png");
  ASSERT_TRUE(zk::tool::WriteImage(path, rgb.data(), 6, 1, zk::tool::PixelLayout::kRgb24));
  zk::tool::Image grey;
  ASSERT_TRUE(zk::tool::ReadImage(path, zk::tool::PixelLayout::kGray8, &grey));
  // The weights are 0.299, 0.587 and 0.114: red gives 255 * 0.299 = 76.2, so 76, green 149.7, so
  // 150, and blue 29.1, so 29. Equal channels keep their value.
  EXPECT_EQ(grey.pixels, (std::vector<uint8_t>{0, 255, 76, 150, 29, 128}));
  Remove({"colours.png"});
}

TEST(ImageIo, SaysWhyAPictureCannotBeWritten) {
  // Large enough for the widest case, 65501 grey pixels of one byte each; the others read fewer
  // bytes from it.
  const std::vector<uint8_t> pixels(65501, 128);
  struct Case {
    std::string path;
    int width, height;
    zk::tool::PixelLayout layout;
    std::string message;  // the whole line, or its end for a line after FFmpeg's own
  };
  const Case cases[] = {
      {Path("out.xyz"), 2, 2, zk::tool::PixelLayout::kRgb24,
       "zk: cannot write " + Path("out.xyz") +
           ": FFmpeg has no still-image format for '.xyz' (use .png, .jpg, .bmp, .tiff, ...)\n"},
      {Path("out"), 2, 2, zk::tool::PixelLayout::kRgb24,
       "zk: cannot write " + Path("out") +
           ": the name has no extension to choose the image format (.png, .jpg, .bmp, .tiff, "
           "...)\n"},
      {Path("empty.png"), 0, 3, zk::tool::PixelLayout::kRgb24,
       "zk: cannot write " + Path("empty.png") + ": no picture (0x3)\n"},
      {Path("missing/p.png"), 2, 2, zk::tool::PixelLayout::kRgb24,
       "zk: cannot create " + Path("missing/p.png") + "\n"},
      {Path("wide.jpg"), 65501, 1, zk::tool::PixelLayout::kGray8,
       "zk: the mjpeg encoder refused a 65501x1 picture for " + Path("wide.jpg") + "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(zk::tool::WriteImage(c.path, pixels.data(), c.width, c.height, c.layout));
    // Ends the capture before the checks, so that their own failure messages reach the terminal.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // With less text than expected the subtraction below would wrap around and substr would throw,
    // so the test stops here with what was printed.
    ASSERT_GE(printed.size(), c.message.size()) << printed;
    EXPECT_EQ(printed.substr(printed.size() - c.message.size()), c.message) << printed;
    // No refusal may leave a file behind, not even the one that comes from the encoder, so there
    // is nothing to remove afterwards.
    EXPECT_FALSE(fs::exists(c.path));
  }
}

TEST(ImageIo, NamesTheProblemOfAnOutputName) {
  EXPECT_EQ(zk::tool::ImageOutputProblem("out.png"), "");
  EXPECT_EQ(zk::tool::ImageOutputProblem("out.tiff"), "");
  EXPECT_EQ(zk::tool::ImageOutputProblem("out.xyz"),
            "FFmpeg has no still-image format for '.xyz' (use .png, .jpg, .bmp, .tiff, ...)");
  // The dot belongs to the folder, so the name itself counts as having no extension.
  EXPECT_EQ(zk::tool::ImageOutputProblem("a.folder/out"),
            "the name has no extension to choose the image format (.png, .jpg, .bmp, .tiff, ...)");
  EXPECT_EQ(zk::tool::ImageOutputProblem("out.mp4"),
            "FFmpeg has no still-image format for '.mp4' (use .png, .jpg, .bmp, .tiff, ...)");
}

}  // namespace
