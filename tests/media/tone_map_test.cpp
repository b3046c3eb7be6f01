// BT.2020 video through the tone-mapping graph (against the ffmpeg CLI with
// the same filter string), the factor snapping, and rotation metadata.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "media/decoder.h"
#include "media/media_test_util.h"
#include "support/fixtures.h"
#include "zk.h"

namespace {

using zkmediatest::Open;
using zkmediatest::Opened;

const char kToneMap[] =
    "format=gbrpf32le,zscale=t=linear:npl=100:p=bt709,tonemap=tonemap=hable:desat=0,"
    "zscale=t=bt709:m=bt709:r=full";

std::string Hdr(const std::string &name, const std::string &size, double seconds) {
  return zktest::MakeMedia(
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
    auto reference = zkmediatest::CliFrames(clip, filter, bytes, 5);
    ASSERT_EQ(reference.size(), 5u);
    Opened o = Open(clip, c.scale);
    ASSERT_NE(o.handle, nullptr);
    EXPECT_EQ(o.pixel_format, AV_PIX_FMT_YUV420P10LE);
    ASSERT_EQ(o.width, c.width);
    ASSERT_EQ(o.height, c.height);
    EXPECT_EQ(static_cast<zk_decoder *>(o.handle)->tone_map, 1);
    for (size_t i = 0; i < reference.size(); ++i) {
      double t = 0;
      uint8_t *picture = zk_next_frame(o.handle, -1.0, 0, &t);
      ASSERT_NE(picture, nullptr);
      EXPECT_NEAR(t, i * 0.04, 1e-9);
      // Rows are packed even when width * 3 is not a multiple of the row
      // alignment (426 * 3 = 1278, 213 * 3 = 639).
      EXPECT_EQ(zkmediatest::CountDifferences(picture, reference[i].data(), bytes), 0u)
          << "scale " << c.scale << " frame " << i;
    }
    double t = 0;
    uint8_t *sought = zk_seek_to(o.handle, 0.08, &t);
    ASSERT_NE(sought, nullptr);
    EXPECT_EQ(zkmediatest::CountDifferences(sought, reference[2].data(), bytes), 0u);
    zk_free_decoder(o.handle);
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
    zk_free_decoder(o.handle);  // released straight after opening
  }
  // A picture at the smallest snapped size.
  Opened o = Open(clip, 0.125f);
  ASSERT_NE(o.handle, nullptr);
  double t = 0;
  ASSERT_NE(zk_next_frame(o.handle, 0.0, 0, &t), nullptr);
  zk_free_decoder(o.handle);
}

TEST(ToneMap, KeptFactorStillDeliversTheReportedSize) {
  std::string clip = Hdr("tm_hevc10_bt2020_426x240.mp4", "426x240", 0.4);
  Opened o = Open(clip, 1.5f);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_EQ(o.width, 639);
  ASSERT_EQ(o.height, 360);
  size_t bytes = 639 * 360 * 3;
  auto reference = zkmediatest::CliFrames(clip, std::string(kToneMap) + ",scale=639:360", bytes, 1);
  ASSERT_EQ(reference.size(), 1u);
  double t = 0;
  uint8_t *picture = zk_next_frame(o.handle, 0.0, 0, &t);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(zkmediatest::CountDifferences(picture, reference[0].data(), bytes), 0u);
  zk_free_decoder(o.handle);
}

TEST(ToneMap, UndeliveredFrameIsNotAnsweredWithThePreviousPicture) {
  std::string clip = Hdr("tm_hevc10_bt2020_426x240.mp4", "426x240", 0.4);
  Opened o = Open(clip, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  auto *d = static_cast<zk_decoder *>(o.handle);
  double t = -5;
  ASSERT_NE(zk_next_frame(o.handle, 0.0, 0, &t), nullptr);
  EXPECT_NEAR(t, 0.0, 1e-9);
  // A graph whose pictures no longer have the reported size: the frames it
  // gives are refused, so nothing is delivered from here on.
  avfilter_graph_free(&d->graph);
  ASSERT_GE(zk_media::init_filters(d, (std::string(kToneMap) + ",scale=16:16").c_str()), 0);
  t = -5;
  EXPECT_EQ(zk_next_frame(o.handle, 0.04, 0, &t), nullptr);
  EXPECT_LT(t, 0.0);  // read to the end: minus one time-base unit
  // The frame at 0.04 s was decoded but never handed out: the picture still
  // held is the one at 0.0 s and must not come back labelled 0.04 s.
  t = -5;
  uint8_t *picture = zk_next_frame(o.handle, 0.04, 0, &t);
  EXPECT_EQ(picture, nullptr) << "reported time " << t;
  zk_free_decoder(o.handle);
}

// Remuxes `source` into `name` with stream metadata "rotate" = `rotate`,
// written through libavformat (the CLI turns the tag into a display matrix).
std::string WithRotateTag(const std::string &source, const std::string &name, const char *rotate) {
  std::string out = zktest::FixturePath(name);
  AVFormatContext *in = nullptr;
  if (avformat_open_input(&in, source.c_str(), nullptr, nullptr) < 0) return "";
  avformat_find_stream_info(in, nullptr);
  AVFormatContext *mux = nullptr;
  avformat_alloc_output_context2(&mux, nullptr, nullptr, out.c_str());
  AVStream *stream = avformat_new_stream(mux, nullptr);
  avcodec_parameters_copy(stream->codecpar, in->streams[0]->codecpar);
  stream->codecpar->codec_tag = 0;
  stream->time_base = in->streams[0]->time_base;
  av_dict_set(&stream->metadata, "rotate", rotate, 0);
  bool ok = avio_open(&mux->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 &&
            avformat_write_header(mux, nullptr) >= 0;
  AVPacket *packet = av_packet_alloc();
  while (ok && av_read_frame(in, packet) >= 0) {
    if (packet->stream_index == 0) {
      av_packet_rescale_ts(packet, in->streams[0]->time_base, stream->time_base);
      packet->stream_index = 0;
      ok = av_interleaved_write_frame(mux, packet) >= 0;
    }
    av_packet_unref(packet);
  }
  if (ok) av_write_trailer(mux);
  av_packet_free(&packet);
  avio_closep(&mux->pb);
  avformat_free_context(mux);
  avformat_close_input(&in);
  return ok ? out : "";
}

// The counter-clockwise angle of a file's display matrix as libavutil reads it.
double MatrixAngle(const std::string &path) {
  AVFormatContext *in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return 1000;
  avformat_find_stream_info(in, nullptr);
  const uint8_t *data = av_stream_get_side_data(in->streams[0], AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  double angle = data ? av_display_rotation_get(reinterpret_cast<const int32_t *>(data)) : 1000;
  avformat_close_input(&in);
  return angle;
}

TEST(Rotation, FromDisplayMatrixAndTag) {
  std::string plain = zktest::MakeMedia(
      "rot_plain.mp4",
      "-f lavfi -i testsrc2=size=96x64:rate=10:duration=0.5 -c:v libx264 -preset ultrafast");
  // The CLI turns the tag into a display matrix when remuxing; the host gets
  // minus the matrix's counter-clockwise angle.
  struct Case {
    std::string name, tag;
    double matrix_angle;
  } cases[] = {
      {"rot_matrix_a.mp4", "90", 90},
      {"rot_matrix_b.mov", "-90", -90},
      {"rot_matrix_c.mp4", "270", -90},
  };
  for (const Case &c : cases) {
    std::string path =
        zktest::MakeMedia(c.name, "-i " + plain + " -c copy -metadata:s:v:0 rotate=" + c.tag);
    ASSERT_DOUBLE_EQ(MatrixAngle(path), c.matrix_angle) << c.name;
    Opened o = Open(path, 1.0f);
    ASSERT_NE(o.handle, nullptr) << c.name;
    EXPECT_EQ(o.rotation, static_cast<int>(-c.matrix_angle)) << c.name;
    EXPECT_EQ(o.width, 96);  // not applied to the picture
    zk_free_decoder(o.handle);
  }
  std::string tagged = WithRotateTag(plain, "rot_tag_270.nut", "270");
  ASSERT_FALSE(tagged.empty());
  Opened o = Open(tagged, 1.0f);
  ASSERT_NE(o.handle, nullptr);
  EXPECT_EQ(o.rotation, 270);
  zk_free_decoder(o.handle);
}

TEST(Rotation, TagTakesPrecedenceOverTheMatrix) {
  AVFormatContext *format = avformat_alloc_context();
  AVStream *stream = avformat_new_stream(format, nullptr);
  int32_t *matrix = reinterpret_cast<int32_t *>(
      av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
  ASSERT_NE(matrix, nullptr);
  struct Case {
    double matrix_angle;  // counter-clockwise, as av_display_rotation_get reads it
    const char *tag;
    int rotation;
  } cases[] = {{-90, nullptr, 90},   {90, nullptr, -90}, {-90, "90", 90},    {90, "90", 90},
               {45.7, nullptr, -45}, {0, nullptr, 0},    {90, "-180", -180}, {-30, "0", 0}};
  for (const Case &c : cases) {
    av_display_rotation_set(matrix, -c.matrix_angle);  // takes a clockwise angle
    ASSERT_NEAR(av_display_rotation_get(matrix), c.matrix_angle, 0.01);
    av_dict_set(&stream->metadata, "rotate", c.tag, 0);  // null removes it
    EXPECT_EQ(zk_media::RotationOf(stream), c.rotation) << c.matrix_angle;
  }
  avformat_free_context(format);
}

}  // namespace
