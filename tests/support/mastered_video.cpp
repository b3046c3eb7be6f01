/*
 * Makes an HDR test clip in two steps: ffmpeg encodes a plain one through MakeMedia, then Remux
 * copies its packets with libavformat into a Matroska file whose video stream carries mastering
 * display and light level side data. The finished file is renamed into place and reused by later
 * calls.
 */
#include "support/mastered_video.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mastering_display_metadata.h>
}

#include "support/fixtures.h"

namespace zk::test {
namespace {

// Stores MasteringValues as rationals: a red x of 34000 over 50000 is 0.68, and a least luminance
// of 50 over 10000 is 0.005 cd/m2. The stream owns both blocks, so nothing is freed here.
bool AddSideData(AVStream *stream) {
  const MasteringValues v;
  auto *m = reinterpret_cast<AVMasteringDisplayMetadata *>(av_stream_new_side_data(
      stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, sizeof(AVMasteringDisplayMetadata)));
  auto *light = reinterpret_cast<AVContentLightMetadata *>(av_stream_new_side_data(
      stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, sizeof(AVContentLightMetadata)));
  if (m == nullptr || light == nullptr) return false;
  std::memset(m, 0, sizeof *m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) m->display_primaries[i][j] = av_make_q(v.primaries[i][j], 50000);
  m->white_point[0] = av_make_q(v.white_point[0], 50000);
  m->white_point[1] = av_make_q(v.white_point[1], 50000);
  m->max_luminance = av_make_q(v.max_luminance, 1);
  m->min_luminance = av_make_q(v.min_luminance, 10000);
  // Readers take the primaries, white point and luminance as present only when these flags are
  // set.
  m->has_primaries = 1;
  m->has_luminance = 1;
  light->MaxCLL = v.max_content;
  light->MaxFALL = v.max_average;
  return true;
}

// Copies every packet of `in` to `out` (a Matroska file) with the side data
// added to the video stream.
bool Remux(const std::string &in, const std::string &out) {
  AVFormatContext *input = nullptr;
  if (avformat_open_input(&input, in.c_str(), nullptr, nullptr) < 0) return false;
  AVFormatContext *output = nullptr;
  bool ok = avformat_find_stream_info(input, nullptr) >= 0 &&
            avformat_alloc_output_context2(&output, nullptr, "matroska", out.c_str()) >= 0;
  // Streams are made in input order, so a packet's stream_index fits both files. Side data must be
  // in place before avformat_write_header, which writes it into the track header.
  for (unsigned i = 0; ok && i < input->nb_streams; ++i) {
    AVStream *stream = avformat_new_stream(output, nullptr);
    ok = stream != nullptr &&
         avcodec_parameters_copy(stream->codecpar, input->streams[i]->codecpar) >= 0;
    if (ok) {
      stream->time_base = input->streams[i]->time_base;
      stream->codecpar->codec_tag = 0;
      if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ok = AddSideData(stream);
    }
  }
  ok = ok && avio_open(&output->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 &&
       avformat_write_header(output, nullptr) >= 0;
  AVPacket *packet = av_packet_alloc();
  while (ok && packet != nullptr && av_read_frame(input, packet) >= 0) {
    // Writing the header may have changed the output time base, so each packet's stamps are
    // converted to the one now in force.
    av_packet_rescale_ts(packet, input->streams[packet->stream_index]->time_base,
                         output->streams[packet->stream_index]->time_base);
    // This takes over the packet's reference and leaves the packet blank for the next read.
    ok = av_interleaved_write_frame(output, packet) >= 0;
  }
  ok = ok && packet != nullptr && av_write_trailer(output) >= 0;
  av_packet_free(&packet);
  // Closed while output still holds pb, since freeing the context does not close the file.
  if (output != nullptr) avio_closep(&output->pb);
  avformat_free_context(output);
  avformat_close_input(&input);
  return ok;
}

}  // namespace

std::string MakeMasteredHdr(const std::string &name) {
  const std::string path = FixturePath(name);
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && info.st_size > 0) return path;
  const std::string plain = MakeMedia(
      "plain_" + name,
      "-f lavfi -i testsrc2=size=160x90:rate=25:duration=0.4 -c:v libx265 -pix_fmt yuv420p10le "
      "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -x265-params "
      "log-level=error");
  if (plain.empty()) return "";
  const std::string temp = path + ".tmp" + std::to_string(getpid()) + ".mkv";
  if (!Remux(plain, temp) || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    ADD_FAILURE() << "could not remux " << plain << " with mastering metadata";
    return "";
  }
  return path;
}

}  // namespace zk::test
