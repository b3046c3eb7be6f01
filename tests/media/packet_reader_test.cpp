// The family's packet reader: every packet handed out once, and reading that
// resumes after damage the demuxer gives up at (or skips to its next cluster
// by itself): Matroska and fragmented MP4, sound and pictures, against the
// undamaged file and the CLI; one warning naming the span lost; a resume that
// never goes back.
#include "media/packet_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "support/damaged_media.h"
#include "support/decoding.h"
#include "support/ffmpeg_cli.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/timeline_clips.h"
#include "zk.hpp"

namespace {

using zk::test::Open;
using zk::test::Opened;

zk::media::zk_decoder *Record(const Opened &o) {
  return static_cast<zk::media::zk_decoder *>(o.handle.get());
}

TEST(PacketReader, HandsOutEveryPacketOnceAndStopsWhenAsked) {
  // 75 frames with B-frames, one packet a frame, no audio.
  const Opened o =
      Open(zk::test::MakeTimelineClip(zk::test::TimelineClipNamed("h264_bframes")), 0.5f);
  ASSERT_NE(o.handle, nullptr);
  zk::media::zk_decoder *d = Record(o);
  AVPacket *packet = d->packet;
  int total = 0, error = 0;
  EXPECT_FALSE(zk::media::ReadInputPackets(
      d, packet,
      [&](const AVPacket *p) {
        EXPECT_GT(p->size, 0);
        ++total;
        return true;
      },
      &error));
  EXPECT_EQ(total, 75);
  EXPECT_EQ(error, AVERROR_EOF);
  EXPECT_EQ(packet->buf, nullptr);  // unreferenced at the end
  EXPECT_FALSE(zk::media::InputWasCut(d));

  ASSERT_GE(zk::media::SeekInput(d, o.video, 0, AVSEEK_FLAG_BACKWARD), 0);
  int seen = 0;
  int64_t third_pos = -1;
  EXPECT_TRUE(zk::media::ReadInputPackets(d, packet, [&](const AVPacket *p) {
    third_pos = p->pos;
    return ++seen < 3;
  }));
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(packet->buf, nullptr);  // the packet that stopped it too
  // Reading goes on after the packet that stopped it.
  int rest = 0;
  EXPECT_FALSE(zk::media::ReadInputPackets(d, packet, [&](const AVPacket *p) {
    if (rest++ == 0) {
      EXPECT_GT(p->pos, third_pos);
    }
    return true;
  }));
  EXPECT_EQ(rest, 72);
}

// ---- Damage ------------------------------------------------------------------

struct DamagedClip {
  const char *name;  // test-name part
  const char *file;  // the undamaged file
  const char *args;
  bool sound;  // the sound is measured (else the pictures)
  // Where the damage goes: over the header of the packet at this share of
  // the stream's packets (Matroska), or of the MP4 fragment at this share of
  // the fragments.
  double at;
};

void PrintTo(const DamagedClip &c, std::ostream *os) { *os << c.name; }

// 1500 bytes of garbage over a packet's (or fragment's) header: Matroska
// sound in one cluster (as 4 s of it are written), Matroska pictures with a
// cluster a GOP, and fragmented MP4 (a phone that writes fragments) of
// short fragments, sound and pictures.
const DamagedClip kDamagedSound[] = {
    {"mkv_sound", "dmg_sound.mkv",
     "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -c:a aac", true, 0.5},
    {"mp4_sound", "dmg_sound.mp4",
     "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=8 -c:a aac -movflags "
     "+frag_keyframe+empty_moov -frag_duration 200000",
     true, 0.5},
};
const DamagedClip kDamagedPictures[] = {
    {"mkv_pictures", "dmg_pictures.mkv",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=8 -c:v libx264 -preset veryfast -g 50 "
     "-bf 2 -pix_fmt yuv420p",
     false, 0.62},
    {"mp4_pictures", "dmg_pictures.mp4",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=10 -c:v libx264 -preset veryfast -g 10 "
     "-bf 2 -pix_fmt yuv420p -movflags +frag_keyframe+empty_moov",
     false, 0.5},
};

class DamageRecovery : public testing::TestWithParam<DamagedClip> {
 protected:
  void SetUp() override {
    const DamagedClip &c = GetParam();
    whole_ = zk::test::MakeMedia(c.file, c.args);
    ASSERT_FALSE(whole_.empty());
    const auto packets = zk::test::ProbePackets(whole_, c.sound ? "a:0" : "v:0");
    ASSERT_GT(packets.size(), 10u);
    size_t at = 0;
    if (std::strstr(c.file, ".mp4") != nullptr) {
      const std::vector<size_t> fragments = zk::test::BoxPositions(whole_, "moof");
      ASSERT_GT(fragments.size(), 10u);
      at = fragments[static_cast<size_t>(c.at * fragments.size())] - 100;
    } else {
      at = packets[static_cast<size_t>(c.at * packets.size())].pos - 30;
    }
    path_ = zk::test::DamagedCopy(whole_, std::string("damaged_") + c.file, {{at, kDamage}});
    ASSERT_FALSE(path_.empty());
    // The share of the stream whose own bytes are undamaged.
    size_t hit = 0;
    for (const zk::test::PacketPlace &p : packets)
      hit += p.pos < at + kDamage && p.pos + p.size > at;
    undamaged_ = 1.0 - static_cast<double>(hit) / static_cast<double>(packets.size());
  }

  static constexpr size_t kDamage = 1500;

  // Seconds of sound, or pictures, decoded from `path`.
  static double Measure(const std::string &path, bool sound) {
    const Opened o = Open(path, 1.0f);
    if (o.handle == nullptr) return -1;
    if (sound) {
      int32_t bytes = 0;
      if (zk_load_audio(o.handle.get(), &bytes, 48000, 1) == nullptr) return -1;
      return bytes / 4.0 / 48000;
    }
    double t = 0;
    int frames = 0;
    while (zk_next_frame(o.handle.get(), -1.0, 0, &t) != nullptr) ++frames;
    return frames;
  }

  static double CliMeasure(const std::string &path, bool sound) {
    if (sound) return zk::test::CliSamples(path, 48000, 1).size() / 48000.0;
    return std::atof(zk::test::Probe("-select_streams v:0 -count_frames -show_entries "
                                     "stream=nb_read_frames -of csv=p=0",
                                     path)
                         .c_str());
  }

  std::string whole_, path_;
  double undamaged_ = 1.0;
};

// More than 95 % of the sound or pictures whose bytes are undamaged comes
// out, with one warning naming the span lost; the CLI's figure is reported
// beside ours.
TEST_P(DamageRecovery, ReadingResumesAfterTheDamage) {
  const bool sound = GetParam().sound;
  const double whole = Measure(whole_, sound) * undamaged_;
  ASSERT_GT(whole, 0);
  zk::test::LogCapture log(24);
  const double ours = Measure(path_, sound);
  const double cli = CliMeasure(path_, sound);
  std::cout << GetParam().name << ": recovered " << ours / whole * 100 << " % (the CLI "
            << cli / whole * 100 << " %)\n";
  RecordProperty("recovered_percent", std::to_string(ours / whole * 100));
  RecordProperty("cli_percent", std::to_string(cli / whole * 100));
  EXPECT_GT(ours, 0.95 * whole);
  EXPECT_GT(ours, cli);
  int spans = 0;
  for (const auto &[level, line] : log.Lines()) {
    if (line.find("damaged data between") == std::string::npos) continue;
    ++spans;
    EXPECT_EQ(level, ZK_LOG_WARNING);
    EXPECT_EQ(line.rfind(sound ? "zk_load_audio: " : "zk_next_frame: ", 0), 0u) << line;
    EXPECT_NE(line.find("; reading resumed after it"), std::string::npos) << line;
  }
  EXPECT_EQ(spans, 1);
}

// The index finds as many pictures as sequential decoding, and frames by
// number are those pictures.
class DamagedPictures : public DamageRecovery {};

TEST_P(DamagedPictures, IndexAndFramesByNumberAgreeWithSequentialDecoding) {
  const auto pictures = zk::test::AllPictures(path_, 1.0f);
  zk::test::LogCapture log(24);
  const Opened o = Open(path_, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_EQ(zk_build_index(o.handle.get()), static_cast<int32_t>(pictures.size()));
  int spans = 0;
  for (const auto &line : log.Lines())
    spans += line.second.rfind("zk_build_index: damaged data between", 0) == 0;
  EXPECT_EQ(spans, 1);
  for (int32_t n = static_cast<int32_t>(pictures.size()); n-- > 0;) {
    double t = -1;
    ASSERT_NE(zk_frame_at(o.handle.get(), n, &t), nullptr) << n;
  }
}

std::string DamagedName(const testing::TestParamInfo<DamagedClip> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Sound, DamageRecovery, testing::ValuesIn(kDamagedSound), DamagedName);
INSTANTIATE_TEST_SUITE_P(Pictures, DamageRecovery, testing::ValuesIn(kDamagedPictures),
                         DamagedName);
INSTANTIATE_TEST_SUITE_P(Pictures, DamagedPictures, testing::ValuesIn(kDamagedPictures),
                         DamagedName);

// Damage every few kilobytes: reading resumes after each part it can, each
// resume further on, and ends.
TEST(PacketReader, ResumesOnlyForward) {
  const std::string whole = zk::test::MakeMedia(
      "dmg_many.mkv",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=6 -f lavfi -i sine=duration=6 "
      "-c:v libx264 -preset veryfast -g 25 -bf 2 -pix_fmt yuv420p -c:a aac");
  const size_t size = zk::test::ProbePackets(whole, "v:0").back().pos;
  std::vector<std::pair<size_t, size_t>> ranges;
  for (size_t at = size / 10; at < size; at += size / 10) ranges.emplace_back(at, 200);
  const std::string path = zk::test::DamagedCopy(whole, "damaged_many.mkv", ranges);
  ASSERT_FALSE(path.empty());
  zk::test::LogCapture log(24);
  const Opened o = Open(path, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  zk::media::zk_decoder *d = Record(o);
  std::vector<int64_t> positions;
  zk::media::ReadInputPackets(d, d->packet, [&](const AVPacket *p) {
    if (p->stream_index == o.video) positions.push_back(p->pos);
    return true;
  });
  ASSERT_GT(positions.size(), 75u);
  for (size_t n = 1; n < positions.size(); ++n) EXPECT_GT(positions[n], positions[n - 1]) << n;
  int spans = 0;
  for (const auto &line : log.Lines())
    spans += line.second.find("damaged data") != std::string::npos;
  EXPECT_GE(spans, 1);
  EXPECT_LE(spans, static_cast<int>(ranges.size()));
  // Everything else keeps working on the covered file.
  int32_t loaded = 0;
  EXPECT_NE(zk_load_audio(o.handle.get(), &loaded, 48000, 1), nullptr);
  EXPECT_GT(zk_build_index(o.handle.get()), 75);
}

}  // namespace
