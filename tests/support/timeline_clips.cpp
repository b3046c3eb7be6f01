#include "support/timeline_clips.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "support/files.h"
#include "support/fixtures.h"

namespace zk::test {

const TimelineClip kTimelineClips[12] = {
    {"h264_bframes", "tl_h264_bframes.mp4",
     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -c:v libx264 -preset veryfast -g 25 "
     "-keyint_min 25 -sc_threshold 0 -bf 3 -pix_fmt yuv420p"},
    {"hevc", "tl_hevc.mp4",
     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx265 -preset ultrafast "
     "-x265-params log-level=error:keyint=20:min-keyint=20:bframes=3 -pix_fmt yuv420p"},
    {"vfr_24_then_60", "tl_vfr_24_60.mp4",
     "-f lavfi -i testsrc2=size=320x240:rate=24:duration=1 -f lavfi "
     "-i testsrc2=size=320x240:rate=60:duration=1 -filter_complex [0:v][1:v]concat=n=2:v=1:a=0 "
     "-fps_mode vfr -video_track_timescale 120 -c:v libx264 -preset veryfast -g 30 -bf 2 "
     "-pix_fmt yuv420p"},
    {"mpeg2_open_gop", "tl_mpeg2_open_gop.ts",
     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -c:v mpeg2video -g 12 -bf 2 -b:v 1M "
     "-pix_fmt yuv420p"},
    {"h264_open_gop", "tl_h264_open_gop.mkv",
     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -c:v libx264 -preset veryfast "
     "-x264-params open-gop=1:keyint=25:min-keyint=25:scenecut=0 -bf 3 -pix_fmt yuv420p"},
    // The last group of pictures is a key frame and the frame after it: at
    // the end of input the decoder gives out that frame only when decoding
    // started in the group before.
    {"h264_open_gop_short_tail", "tl_h264_open_gop_tail.mp4",
     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 -preset veryfast "
     "-x264-params open-gop=1:keyint=12:min-keyint=12:scenecut=0 -bf 3 -pix_fmt yuv420p"},
    {"mkv_start_offset", "tl_h264_offset.mkv",
     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 -preset veryfast -g 25 "
     "-bf 2 -pix_fmt yuv420p -output_ts_offset 1.5"},
    // Copied from 0.7 s: the packets from the key frame before it up to 0.7 s
    // are kept and hidden by the edit list the muxer writes.
    {"mov_edit_list", "tl_mov_edit_list.mov", "-ss 0.7 -i {in} -t 1.8 -c copy", "h264_bframes"},
    // Copied from 0.3 s with the packets before the next key frame (1.0 s)
    // kept: they refer to pictures the file no longer has, and the demuxer
    // refuses a seek to their times.
    {"mp4_cut_mid_gop", "tl_mp4_cut_mid_gop.mp4", "-i {in} -ss 0.3 -c copy -copyinkf",
     "h264_bframes"},
    {"damaged_ts", "tl_h264_damaged.ts",
     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -c:v libx264 -preset veryfast -g 25 "
     "-bf 3 -pix_fmt yuv420p -f mpegts",
     nullptr, true, 3.0},
    // AVI seeks only to the time stamps of its own index: rewinding must
    // still land on the first picture.
    {"mjpeg_avi", "tl_mjpeg.avi",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v mjpeg -q:v 5"},
    {"mpeg4_avi", "tl_mpeg4.avi",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v mpeg4 -g 12 -q:v 5"},
};

const TimelineClip &TimelineClipNamed(const std::string &name) {
  for (const TimelineClip &clip : kTimelineClips)
    if (name == clip.name) return clip;
  ADD_FAILURE() << "no timeline clip " << name;
  return kTimelineClips[0];
}

namespace {

constexpr size_t kTsPacket = 188;
int PidOf(const uint8_t *packet) { return (packet[1] & 0x1f) << 8 | packet[2]; }

// Drops the second transport-stream packet after the start of the 40th
// picture of the first video stream (PID 0x100): that picture's packet is
// then incomplete, which the demuxer notices from the continuity counter.
bool DropOnePacket(const std::string &from, const std::string &to) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(from, &bytes) || bytes.size() % kTsPacket != 0) return false;
  const size_t count = bytes.size() / kTsPacket;
  int starts = 0;
  size_t drop = count;
  for (size_t i = 0; i < count && drop == count; ++i) {
    const uint8_t *p = &bytes[i * kTsPacket];
    if (PidOf(p) != 0x100 || !(p[1] & 0x40) || ++starts != 41) continue;
    int seen = 0;
    for (size_t j = i + 1; j < count; ++j)
      if (PidOf(&bytes[j * kTsPacket]) == 0x100 && ++seen == 2) {
        drop = j;
        break;
      }
  }
  if (drop == count) return false;
  bytes.erase(bytes.begin() + drop * kTsPacket, bytes.begin() + (drop + 1) * kTsPacket);
  return WriteFile(to, bytes);
}

}  // namespace

std::string MakeTimelineClip(const TimelineClip &clip) {
  if (clip.from != nullptr) {
    const std::string source = MakeTimelineClip(TimelineClipNamed(clip.from));
    if (source.empty()) return "";
    std::string args = clip.args;
    const size_t in = args.find("{in}");
    if (in != std::string::npos) args.replace(in, 4, "'" + source + "'");
    return MakeMedia(clip.file, args);
  }
  if (!clip.damage) return MakeMedia(clip.file, clip.args);
  const std::string whole = MakeMedia(std::string("whole_") + clip.file, clip.args);
  if (whole.empty()) return "";
  const std::string path = FixturePath(clip.file);
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && info.st_size > 0) return path;
  const std::string temp = path + ".tmp";
  if (!DropOnePacket(whole, temp) || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    ADD_FAILURE() << "could not damage " << whole;
    return "";
  }
  return path;
}

}  // namespace zk::test
