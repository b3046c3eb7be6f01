// A file's own structure: the layouts told apart, intact files left alone,
// cut ones found cut, and damage covered by filler exactly up to the next
// readable element (a Matroska block, an MP4 fragment), never before the
// data read.
#include "media/damage.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <string>
#include <vector>

#include "support/damaged_media.h"
#include "support/files.h"
#include "support/fixtures.h"

namespace {

using zk::media::ByteView;
using zk::media::Layout;
using zk::media::Repair;
using zk::media::WalkStart;

Layout LayoutOfFile(const std::string &path) {
  AVFormatContext *format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return Layout::kOther;
  const Layout layout = zk::media::LayoutOf(format);
  avformat_close_input(&format);
  return layout;
}

struct Container {
  const char *file, *args;
  Layout layout;
};

const Container kContainers[] = {
    {"struct.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v libx264 -g 10",
     Layout::kMatroska},
    {"struct.webm", "-f lavfi -i sine=duration=2 -c:a libopus", Layout::kMatroska},
    {"struct.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v libx264 -g 10",
     Layout::kIsoMedia},
    {"struct_frag.mp4",
     "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v libx264 -g 10 -movflags "
     "+frag_keyframe+empty_moov",
     Layout::kIsoMedia},
    {"struct.mov", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v mjpeg",
     Layout::kIsoMedia},
    {"struct.ts", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v libx264 -g 10",
     Layout::kTransport},
    {"struct.wav", "-f lavfi -i sine=duration=1", Layout::kOther},
};

// The end of the data of the file's last packet (of its first stream).
int64_t LastPacketEnd(const std::string &path) {
  int64_t end = 0;
  for (const auto &p : zk::test::ProbePackets(path, "0"))
    end = std::max(end, static_cast<int64_t>(p.pos + p.size));
  return end;
}

TEST(Damage, IntactFilesNeedNoRepairAndAreNotCut) {
  for (const Container &c : kContainers) {
    SCOPED_TRACE(c.file);
    const std::string path = zk::test::MakeMedia(c.file, c.args);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(LayoutOfFile(path), c.layout);
    auto view = ByteView::Open(path.c_str());
    ASSERT_NE(view, nullptr);
    Repair repair;
    WalkStart start;
    // Read to its end, from its first packet on or from its last.
    EXPECT_FALSE(
        FindRepair(*view, c.layout, LastPacketEnd(path), view->size(), true, &repair, &start));
    EXPECT_FALSE(FindRepair(*view, c.layout, 0, view->size(), false, &repair, &start));
    EXPECT_FALSE(EndsInsideStructure(*view, c.layout));
    // Cut at 60 %, the same file is.
    const std::string cut =
        zk::test::CutCopy(path, std::string("cut_") + c.file, 0, view->size() * 6 / 10 + 77);
    auto cut_view = ByteView::Open(cut.c_str());
    ASSERT_NE(cut_view, nullptr);
    EXPECT_EQ(EndsInsideStructure(*cut_view, c.layout), c.layout != Layout::kOther);
    EXPECT_FALSE(FindRepair(*cut_view, c.layout, LastPacketEnd(cut), cut_view->size(), true,
                            &repair, &start));
  }
}

// A Matroska block's header overwritten: a Void element covers the damage
// exactly up to the next block of the cluster.
TEST(Damage, MatroskaDamageIsCoveredUpToTheNextBlock) {
  const std::string whole = zk::test::MakeMedia(
      "struct_sound.mkv", "-f lavfi -i sine=sample_rate=48000:duration=2 -c:a aac");
  const auto packets = zk::test::ProbePackets(whole, "a:0");
  ASSERT_GT(packets.size(), 40u);
  const size_t at = packets[40].pos - 20;
  const std::string path = zk::test::DamagedCopy(whole, "struct_sound_damaged.mkv", {{at, 300}});
  auto view = ByteView::Open(path.c_str());
  ASSERT_NE(view, nullptr);
  Repair repair;
  WalkStart start;
  // From the end of the last packet read before the damage.
  const int64_t from = static_cast<int64_t>(packets[39].pos + packets[39].size);
  ASSERT_TRUE(FindRepair(*view, Layout::kMatroska, from, view->size(), true, &repair, &start));
  // The damaged element is the block's, whose header lies before its data.
  EXPECT_GE(repair.damaged + 16, from);
  EXPECT_LT(repair.damaged, static_cast<int64_t>(packets[40].pos));
  EXPECT_GE(repair.resume, static_cast<int64_t>(at + 300));
  ASSERT_EQ(repair.covers.size(), 1u);
  const auto &[cover_at, bytes] = repair.covers[0];
  EXPECT_EQ(cover_at, repair.damaged);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0xEC);  // Void
  // Its size (the bytes after its header) reaches the resume point exactly.
  int length = 1;
  while (!(bytes[1] & (0x80 >> (length - 1)))) ++length;
  uint64_t size = bytes[1] & (0xFF >> length);
  for (int i = 1; i < length; ++i) size = size << 8 | bytes[1 + i];
  ASSERT_EQ(bytes.size(), static_cast<size_t>(1 + length));
  EXPECT_EQ(repair.damaged + 1 + length + static_cast<int64_t>(size), repair.resume);
  // A block of the track starts there: one a packet was read from.
  bool is_packet = false;
  for (const auto &p : packets)
    is_packet |= static_cast<int64_t>(p.pos) > repair.resume &&
                 static_cast<int64_t>(p.pos) < repair.resume + 12;
  EXPECT_TRUE(is_packet);
  uint8_t id = 0;
  ASSERT_EQ(view->Read(repair.resume, &id, 1), 1);
  EXPECT_EQ(id, 0xA3);  // SimpleBlock
  // With the cover laid, the walk finds nothing more; nor does one that
  // starts past the damage.
  for (auto &[where, cover] : repair.covers) view->Cover(where, cover);
  Repair again;
  EXPECT_FALSE(FindRepair(*view, Layout::kMatroska, from, view->size(), true, &again, &start));
  EXPECT_FALSE(EndsInsideStructure(*view, Layout::kMatroska));
}

// An MP4 fragment's header overwritten: a free box covers the damage up to
// the next fragment.
TEST(Damage, Mp4FragmentDamageIsCoveredUpToTheNextFragment) {
  const std::string whole = zk::test::MakeMedia(
      "struct_frag_sound.mp4",
      "-f lavfi -i sine=sample_rate=48000:duration=2 -c:a aac -movflags +frag_keyframe+empty_moov "
      "-frag_duration 200000");
  const std::vector<size_t> fragments = zk::test::BoxPositions(whole, "moof");
  ASSERT_GT(fragments.size(), 6u);
  const size_t at = fragments[4] - 50;
  const std::string path =
      zk::test::DamagedCopy(whole, "struct_frag_sound_damaged.mp4", {{at, 100}});
  auto view = ByteView::Open(path.c_str());
  ASSERT_NE(view, nullptr);
  Repair repair;
  WalkStart start;
  ASSERT_TRUE(FindRepair(*view, Layout::kIsoMedia, static_cast<int64_t>(at) - 200, view->size(),
                         true, &repair, &start));
  EXPECT_EQ(repair.resume, static_cast<int64_t>(fragments[5]));
  EXPECT_EQ(repair.damaged, static_cast<int64_t>(fragments[4]));
  ASSERT_EQ(repair.covers.size(), 1u);
  const auto &bytes = repair.covers[0].second;
  ASSERT_EQ(bytes.size(), 8u);
  const int64_t size =
      static_cast<int64_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  EXPECT_EQ(repair.covers[0].first + size, repair.resume);
  EXPECT_EQ(std::string(bytes.begin() + 4, bytes.end()), "free");
  // A fragment after the data read, which the demuxer read to its end without
  // giving a packet of: its description is passed over, as a free box.
  auto intact = ByteView::Open(whole.c_str());
  ASSERT_NE(intact, nullptr);
  Repair skip;
  WalkStart fresh;
  ASSERT_TRUE(FindRepair(*intact, Layout::kIsoMedia, static_cast<int64_t>(fragments[3]) + 8,
                         intact->size(), true, &skip, &fresh));
  EXPECT_EQ(skip.damaged, static_cast<int64_t>(fragments[4]));
  EXPECT_GT(skip.resume, skip.damaged);
  EXPECT_LT(skip.resume, static_cast<int64_t>(fragments[5]));
  ASSERT_EQ(skip.covers.size(), 1u);
  EXPECT_EQ(skip.covers[0].first, static_cast<int64_t>(fragments[4]) + 4);
  EXPECT_EQ(std::string(skip.covers[0].second.begin(), skip.covers[0].second.end()), "free");
  // Not when the reading stopped before the end on its own account.
  EXPECT_FALSE(FindRepair(*intact, Layout::kIsoMedia, static_cast<int64_t>(fragments[3]) + 8,
                          intact->size(), false, &skip, &fresh));
}

}  // namespace
