// The covered view of a file: reads give the file's bytes with the covers
// laid over them, through its own calls and through a reading context, and
// only regular files have one.
#include "media/byte_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

#include "support/files.h"
#include "support/fixtures.h"

namespace {

using zk::media::ByteView;

std::string Bytes256() {
  std::vector<uint8_t> bytes(256);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  const std::string path = zk::test::FixturePath("view_256.bin");
  return zk::test::WriteFile(path, bytes) ? path : "";
}

TEST(ByteView, ReadsTheFileWithItsCovers) {
  const std::string path = Bytes256();
  ASSERT_FALSE(path.empty());
  auto view = ByteView::Open(path.c_str());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->size(), 256);
  EXPECT_FALSE(view->covered());
  view->Cover(10, {0xAA, 0xBB, 0xCC});
  view->Cover(11, {0xDD});         // later covers win
  view->Cover(254, {1, 2, 3, 4});  // past the end: only what lies inside shows
  EXPECT_TRUE(view->covered());
  uint8_t out[8];
  ASSERT_EQ(view->Read(8, out, 6), 6);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{8, 9, 0xAA, 0xDD, 0xCC, 13}));
  ASSERT_EQ(view->Read(11, out, 1), 1);
  EXPECT_EQ(out[0], 0xDD);
  ASSERT_EQ(view->Read(252, out, 8), 4);  // cut at the end
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{252, 253, 1, 2}));
  EXPECT_EQ(view->Read(256, out, 8), 0);
  EXPECT_EQ(view->Read(-1, out, 8), -1);
  EXPECT_EQ(view->Read(0, out, -1), -1);
}

TEST(ByteView, AReadingContextSeesTheCovers) {
  const std::string path = Bytes256();
  ASSERT_FALSE(path.empty());
  auto view = ByteView::Open(("file:" + path).c_str());
  ASSERT_NE(view, nullptr);
  view->Cover(100, {7, 7});
  AVIOContext *context = view->NewContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(avio_size(context), 256);
  ASSERT_EQ(avio_seek(context, 99, SEEK_SET), 99);
  uint8_t out[4];
  ASSERT_EQ(avio_read(context, out, 4), 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{99, 7, 7, 102}));
  ASSERT_EQ(avio_seek(context, 254, SEEK_SET), 254);
  EXPECT_EQ(avio_read(context, out, 4), 2);
  EXPECT_EQ(avio_read(context, out, 4), AVERROR_EOF);
  ByteView::FreeContext(&context);
  EXPECT_EQ(context, nullptr);
  ByteView::FreeContext(&context);  // harmless
}

TEST(ByteView, OnlyRegularFiles) {
  EXPECT_EQ(ByteView::Open(nullptr), nullptr);
  EXPECT_EQ(ByteView::Open("http://example.com/clip.mp4"), nullptr);
  EXPECT_EQ(ByteView::Open(ZK_FIXTURE_DIR), nullptr);  // a directory
  EXPECT_EQ(ByteView::Open("/dev/null"), nullptr);
  EXPECT_EQ(ByteView::Open(zk::test::FixturePath("no_such_file.bin").c_str()), nullptr);
}

}  // namespace
