// The media description against ffprobe's, field by field, on a table of
// generated files with the layouts an editor meets; and its refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>

#include "support/ffmpeg_cli.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/mastered_video.h"
#include "zk.hpp"

namespace {

using nlohmann::json;

// A failed call becomes JSON null, so callers test is_null() before they read a key. The parsed
// value is independent of the text, which is released on return.
json Describe(const std::string &path) {
  const zk::DescriptionText text(zk_describe_media(path.c_str()));
  if (text == nullptr) return nullptr;
  return json::parse(text.get());
}

// Malformed or empty output makes json::parse throw, which fails the running test instead of
// comparing against nothing.
json ProbeJson(const std::string &path) {
  return json::parse(zk::test::Probe("-show_format -show_streams -of json", path));
}

// ffprobe's value for `key`, or null where it prints none.
json At(const json &object, const std::string &key) {
  // contains() is false for a value that is not an object, so a null object gives null here too
  // rather than throwing.
  return object.contains(key) ? object.at(key) : json(nullptr);
}

// "num/den" or "num:den" as [num, den].
json Ratio(const json &text) {
  // A missing ratio stays null, so it matches only a description that holds null as well.
  if (text.is_null()) return nullptr;
  const std::string s = text.get<std::string>();
  const size_t cut = s.find_first_of("/:");
  // "30000/1001" is cut at 5 and gives [30000,1001]; "4:3" gives [4,3]. The terms are not reduced,
  // so both sides must hold the same pair, not just the same quotient.
  return json::array({std::stoi(s.substr(0, cut)), std::stoi(s.substr(cut + 1))});
}

// For fields ffprobe prints as quoted strings, such as "0.300000". A bare JSON number would make
// get<std::string>() throw, so fields like width are compared directly instead.
json Number(const json &text) {
  return text.is_null() ? json(nullptr) : json(std::stod(text.get<std::string>()));
}

json Integer(const json &text) {
  // stoll rather than stoi, so that large frame counts and bit rates keep 64 bits.
  return text.is_null() ? json(nullptr) : json(std::stoll(text.get<std::string>()));
}

// Seconds agree to ffprobe's six decimals.
void ExpectSeconds(const json &ours, const json &probe, const std::string &what) {
  const json theirs = Number(probe);
  // Both must be null or neither. A failed ASSERT leaves only this helper, so the caller goes on
  // to its remaining fields.
  ASSERT_EQ(ours.is_null(), theirs.is_null()) << what << ": " << ours << " vs " << probe;
  if (!ours.is_null()) {
    // ffprobe's 0.033333 for 1/30 s is off by about 3.3e-7, which this tolerance admits.
    EXPECT_NEAR(ours.get<double>(), theirs.get<double>(), 1e-6) << what;
  }
}

json SideData(const json &stream, const std::string &type) {
  // A stream without side data gives a null list, which iterates zero times and falls through to
  // the null below. The loop keeps the temporary list alive, and the entry is returned as a copy.
  for (const json &entry : At(stream, "side_data_list"))
    if (At(entry, "side_data_type") == type) return entry;
  return nullptr;
}

double Fraction(const json &text) {
  // The text must be present, as a null gives no pair to index. "34000/50000" becomes 0.68;
  // reading the terms as doubles avoids integer division.
  const json q = Ratio(text);
  return q[0].get<double>() / q[1].get<double>();
}

void ExpectMastering(const json &ours, const json &probe) {
  const json display = SideData(probe, "Mastering display metadata");
  // The description must hold an explicit null where ffprobe lists no such side data; leaving the
  // key out would make at() throw.
  ASSERT_EQ(ours.at("mastering_display").is_null(), display.is_null());
  if (!display.is_null()) {
    const json &m = ours.at("mastering_display");
    for (const char *colour : {"red", "green", "blue", "white_point"}) {
      const std::string prefix = std::string(colour) == "white_point" ? "white_point" : colour;
      // The description keeps each colour as an [x, y] pair while ffprobe uses flat keys: element
      // 0 of "red" is checked against red_x, element 1 against red_y.
      EXPECT_DOUBLE_EQ(m.at(colour)[0].get<double>(), Fraction(display.at(prefix + "_x")));
      EXPECT_DOUBLE_EQ(m.at(colour)[1].get<double>(), Fraction(display.at(prefix + "_y")));
    }
    EXPECT_DOUBLE_EQ(m.at("min_luminance").get<double>(), Fraction(display.at("min_luminance")));
    EXPECT_DOUBLE_EQ(m.at("max_luminance").get<double>(), Fraction(display.at("max_luminance")));
  }
  const json light = SideData(probe, "Content light level metadata");
  ASSERT_EQ(ours.at("content_light").is_null(), light.is_null());
  if (!light.is_null()) {
    EXPECT_EQ(ours.at("content_light").at("max_content"), light.at("max_content"));
    EXPECT_EQ(ours.at("content_light").at("max_average"), light.at("max_average"));
  }
}

void ExpectVideo(const json &ours, const json &probe) {
  EXPECT_EQ(ours.at("width"), probe.at("width"));
  EXPECT_EQ(ours.at("height"), probe.at("height"));
  EXPECT_EQ(ours.at("sample_aspect_ratio"), Ratio(At(probe, "sample_aspect_ratio")));
  // frame_rate is the average rate and base_frame_rate ffprobe's r_frame_rate; the two can differ.
  // A rate printed as 0/0 must appear as [0,0], not as null.
  EXPECT_EQ(ours.at("frame_rate"), Ratio(probe.at("avg_frame_rate")));
  EXPECT_EQ(ours.at("base_frame_rate"), Ratio(probe.at("r_frame_rate")));
  EXPECT_EQ(ours.at("pixel_format"), At(probe, "pix_fmt"));
  // Depth is compared only where ffprobe prints one, so a file without the key proves nothing
  // about bit_depth here.
  if (probe.contains("bits_per_raw_sample")) {
    EXPECT_EQ(ours.at("bit_depth"), Integer(probe.at("bits_per_raw_sample")));
  }
  EXPECT_EQ(ours.at("field_order"), At(probe, "field_order"));
  const json matrix = SideData(probe, "Display Matrix");
  // ffprobe gives the matrix's angle counter-clockwise, the description clockwise within 0 to 359.
  // So -90 becomes 90, and 90 becomes -90, then 270. The added 360 is needed because % keeps the
  // sign of a negative number. Without a matrix the rotation is 0, not null.
  const int rotation =
      matrix.is_null() ? 0 : ((-matrix.at("rotation").get<int>()) % 360 + 360) % 360;
  EXPECT_EQ(ours.at("rotation"), rotation);
  const json &colour = ours.at("color");
  EXPECT_EQ(colour.at("matrix"), At(probe, "color_space"));
  EXPECT_EQ(colour.at("range"), At(probe, "color_range"));
  EXPECT_EQ(colour.at("primaries"), At(probe, "color_primaries"));
  EXPECT_EQ(colour.at("transfer"), At(probe, "color_transfer"));
  ExpectMastering(ours, probe);
  // ffprobe writes dispositions as 0 or 1, the description as booleans, hence the comparison with
  // 1.
  EXPECT_EQ(ours.at("attached_picture"), probe.at("disposition").at("attached_pic") == 1);
}

void ExpectAudio(const json &ours, const json &probe) {
  // ffprobe quotes the sample rate but prints the channel count as a bare number, so only the
  // first is converted.
  EXPECT_EQ(ours.at("sample_rate"), Integer(probe.at("sample_rate")));
  EXPECT_EQ(ours.at("channels"), probe.at("channels"));
  EXPECT_EQ(ours.at("channel_layout"), At(probe, "channel_layout"));
  EXPECT_EQ(ours.at("sample_format"), At(probe, "sample_fmt"));
}

void ExpectStream(const json &ours, const json &probe) {
  SCOPED_TRACE("stream " + probe.at("index").dump());
  EXPECT_EQ(ours.at("index"), probe.at("index"));
  EXPECT_EQ(ours.at("type"), probe.at("codec_type"));
  EXPECT_EQ(ours.at("codec"), probe.at("codec_name"));
  EXPECT_EQ(ours.at("profile"), At(probe, "profile"));
  EXPECT_EQ(ours.at("time_base"), Ratio(probe.at("time_base")));
  ExpectSeconds(ours.at("start_time"), At(probe, "start_time"), "start_time");
  ExpectSeconds(ours.at("duration"), At(probe, "duration"), "duration");
  // A container that stores no frame count has no nb_frames, and the description must then say
  // null rather than 0.
  EXPECT_EQ(ours.at("frames"), Integer(At(probe, "nb_frames")));
  EXPECT_EQ(ours.at("bit_rate"), Integer(At(probe, "bit_rate")));
  // Absent tags count as an empty object, so the description must hold {} and not null. The
  // language and title lookups below then also work on untagged streams.
  const json tags = probe.contains("tags") ? probe.at("tags") : json::object();
  EXPECT_EQ(ours.at("tags"), tags);
  EXPECT_EQ(ours.at("language"), At(tags, "language"));
  EXPECT_EQ(ours.at("title"), At(tags, "title"));
  EXPECT_EQ(ours.at("default"), probe.at("disposition").at("default") == 1);
  // Subtitle and other streams get only the common checks above.
  if (ours.at("type") == "video") ExpectVideo(ours, probe);
  if (ours.at("type") == "audio") ExpectAudio(ours, probe);
}

void ExpectAgreement(const std::string &path) {
  const json ours = Describe(path);
  // Reading keys from a null description would throw, so this stops first and names the file.
  ASSERT_FALSE(ours.is_null()) << path;
  const json probe = ProbeJson(path);
  const json &format = ours.at("format");
  const json &theirs = probe.at("format");
  EXPECT_EQ(format.at("name"), theirs.at("format_name"));
  EXPECT_EQ(format.at("long_name"), theirs.at("format_long_name"));
  ExpectSeconds(format.at("start_time"), At(theirs, "start_time"), "format start_time");
  ExpectSeconds(format.at("duration"), At(theirs, "duration"), "format duration");
  EXPECT_EQ(format.at("bit_rate"), Integer(At(theirs, "bit_rate")));
  EXPECT_EQ(format.at("tags"), theirs.contains("tags") ? theirs.at("tags") : json::object());
  // The counts must match before the loop, which indexes our streams by ffprobe's count.
  ASSERT_EQ(ours.at("streams").size(), probe.at("streams").size());
  for (size_t i = 0; i < probe.at("streams").size(); ++i)
    ExpectStream(ours.at("streams")[i], probe.at("streams")[i]);
}

struct DescribedFile {
  const char *name;
  const char *args;
  // What the file is there for, checked on our side beyond the agreement.
  const char *field;  // a path of keys in the description ("streams/2/type")
  // Parsed as JSON before comparing, so a string carries its own quotes ("\"tt\"") while true, 90
  // and [4,3] stand bare.
  const char *value;  // its JSON value
};

const char kSubtitles[] = "1\n00:00:00,000 --> 00:00:00,500\nhello\n\n";

// Tests and other rows find entries by name through Row, so names must be unique and a renamed row
// must be renamed there too.
const DescribedFile kFiles[] = {
    {"desc_multi_audio.mkv",
     "-f lavfi -i testsrc2=size=160x90:rate=30000/1001:duration=1 -f lavfi -i "
     "sine=f=440:duration=1 -f lavfi -i sine=f=660:duration=1:sample_rate=48000 -i "
     "SUBTITLES -map 0 -map 1 -map 2 -map 3 -c:v libx264 -c:a aac -ac:a:1 2 -c:s srt "
     "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fra -metadata:s:a:1 "
     "title=Commentary",
     "streams/3/type", "\"subtitle\""},
    {"desc_cover.mp3",
     "-f lavfi -i sine=duration=0.5 -f lavfi -i testsrc2=size=64x64:duration=0.04 -map 0 -map 1 "
     "-c:a libmp3lame -c:v mjpeg -frames:v 1 -disposition:v attached_pic -metadata title=Song",
     "streams/1/attached_picture", "true"},
    {"desc_two_programs.ts",
     "-f lavfi -i testsrc2=size=160x90:rate=25:duration=0.5 -f lavfi -i "
     "smptebars=size=160x90:rate=25:duration=0.5 -map 0 -map 1 -c:v mpeg2video -program "
     "title=One:st=0 -program title=Two:st=1",
     "streams/1/type", "\"video\""},
    {"desc_plain.mp4",
     "-f lavfi -i testsrc2=size=160x90:rate=30:duration=0.3 -f lavfi -i sine=duration=0.3 "
     "-c:v libx264 -c:a aac",
     "streams/1/sample_rate", "44100"},
    // A phone's portrait clip: the picture is stored on its side, with a
    // display matrix turning it a quarter clockwise (the tag is the CLI's way
    // to write one).
    {"desc_rotated.mp4", "-i PLAIN -c copy -metadata:s:v:0 rotate=270", "streams/0/rotation", "90"},
    {"desc_anamorphic.mp4",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.3 -vf setsar=4/3 -c:v libx264",
     "streams/0/sample_aspect_ratio", "[4,3]"},
    {"desc_interlaced.mpg",
     "-f lavfi -i testsrc2=size=176x144:rate=25:duration=0.4 -c:v mpeg2video -flags "
     "+ilme+ildct -top 1 -vf setfield=tff",
     "streams/0/field_order", "\"tt\""},
    {"desc_audio_only.m4a", "-f lavfi -i sine=duration=0.5:sample_rate=48000 -ac 2 -c:a aac",
     "streams/0/channel_layout", "\"stereo\""},
};

const DescribedFile &Row(const std::string &name) {
  for (const DescribedFile &file : kFiles)
    if (name == file.name) return file;
  // A misspelt name ends the test with an exception instead of silently picking another file.
  throw std::invalid_argument(name);
}

// The file of a row, made once; its arguments name the subtitles and the
// plain clip it is remuxed from by the words SUBTITLES and PLAIN.
std::string Made(const DescribedFile &file) {
  // A copy, because the placeholder words are replaced in it while the table stays constant.
  std::string args = file.args;
  std::string subtitles;
  // Replaces the first occurrence only, so a row can use each word once. The path is put in quotes
  // so that spaces in it do not split the argument.
  auto replace = [&](const std::string &word, const std::string &path) {
    const size_t at = args.find(word);
    if (at != std::string::npos) args.replace(at, word.size(), "'" + path + "'");
  };
  if (args.find("SUBTITLES") != std::string::npos) {
    // Written under a name of this process's own: test processes run side
    // by side.
    subtitles = zk::test::FixturePath("desc_subtitles_" + std::to_string(getpid()) + ".srt");
    // The temporary stream closes at the end of this statement, so the subtitles are fully written
    // before MakeMedia runs.
    std::ofstream(subtitles) << kSubtitles;
    replace("SUBTITLES", subtitles);
  }
  // Makes the plain clip first, since the remux reads it. The recursion ends there because that
  // row names no PLAIN itself.
  if (args.find("PLAIN") != std::string::npos) replace("PLAIN", Made(Row("desc_plain.mp4")));
  const std::string path = zk::test::MakeMedia(file.name, args);
  // Only after MakeMedia has returned, as the command reads the subtitles.
  if (!subtitles.empty()) std::remove(subtitles.c_str());
  return path;
}

TEST(MediaDescription, AgreesWithFfprobeOnEveryField) {
  for (const DescribedFile &file : kFiles) {
    SCOPED_TRACE(file.name);
    const std::string path = Made(file);
    ASSERT_FALSE(path.empty());
    ExpectAgreement(path);
    const json ours = Describe(path);
    // Agreement alone would also pass if the generated file lacked its special feature, with both
    // sides reporting nothing. This pins it: "streams/3/type" becomes the pointer /streams/3/type,
    // which must hold "subtitle".
    EXPECT_EQ(ours.at(json::json_pointer(std::string("/") + file.field)), json::parse(file.value));
  }
}

// "opened" marks the streams zk_init_decoder opens, as the decoder reports
// them.
TEST(MediaDescription, OpenedMarksTheStreamsTheDecoderOpens) {
  // Files with more streams than the decoder opens, or with a cover picture, so that a description
  // marking everything as opened would fail.
  for (const char *name : {"desc_multi_audio.mkv", "desc_cover.mp3", "desc_two_programs.ts"}) {
    const std::string path = Made(Row(name));
    // A copy of the list, because the description it comes from is a temporary that ends with this
    // statement.
    const json streams = Describe(path).at("streams");
    ASSERT_FALSE(streams.empty()) << name;
    int32_t width, height, video, audio, rotation, pixel_format;
    float duration, rate, kbps;
    // Only video and audio are used below; the other outputs are passed because the call refuses a
    // null out-parameter.
    const zk::DecoderHandle decoder(zk_init_decoder(path.c_str(), 1.0f, &width, &height, &duration,
                                                    &video, &audio, &rotation, &rate, &kbps,
                                                    &pixel_format));
    // Must hold before video and audio are read, as they are not initialised here.
    ASSERT_NE(decoder, nullptr) << name;
    for (const json &stream : streams) {
      const int index = stream.at("index");
      EXPECT_EQ(stream.at("opened"), index == video || index == audio) << name << " " << index;
    }
  }
}

TEST(MediaDescription, HdrMasteringMetadataAgreesWithFfprobe) {
  const std::string path = zk::test::MakeMasteredHdr("desc_hdr10.mkv");
  ASSERT_FALSE(path.empty());
  ExpectAgreement(path);
  const json video = Describe(path).at("streams")[0];
  const zk::test::MasteringValues v;
  // Fixed values on top of the agreement, which would also hold if neither side reported any HDR
  // metadata. The depth is pinned too, since ExpectVideo skips it where ffprobe prints none.
  EXPECT_EQ(video.at("color").at("transfer"), "smpte2084");
  EXPECT_EQ(video.at("bit_depth"), 10);
  EXPECT_DOUBLE_EQ(video.at("mastering_display").at("max_luminance").get<double>(),
                   v.max_luminance);
  EXPECT_EQ(video.at("content_light").at("max_average"), v.max_average);
}

TEST(MediaDescription, RefusesWhatCannotBeOpened) {
  zk::test::LogCapture log;
  EXPECT_EQ(zk_describe_media(nullptr), nullptr);
  // Checked straight after its call, because the next failure replaces the reason.
  EXPECT_STREQ(zk_last_error(), "zk_describe_media: null path");
  EXPECT_EQ(zk_describe_media(zk::test::FixturePath("no_such_file.mp4").c_str()), nullptr);
  EXPECT_TRUE(log.Contains("no_such_file.mp4", ZK_LOG_ERROR));
  // The reason names the file and gives FFmpeg's cause.
  EXPECT_THAT(zk_last_error(), testing::StartsWith("zk_describe_media: could not open "));
  // Start and end are matched separately because the directory between them differs from machine
  // to machine.
  EXPECT_THAT(zk_last_error(), testing::EndsWith("no_such_file.mp4: No such file or directory"));
  // Freeing null must simply return; there is no result to check.
  zk_free_text(nullptr);
}

}  // namespace
