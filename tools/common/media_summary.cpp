/*
 * Turns the library's JSON description of a media file into text for people: either the same JSON
 * indented, or a summary with one line per stream. MediaSummary writes the lines about the file
 * and calls StreamLine for each stream, which adds VideoPart or AudioPart according to the type.
 * The pieces are joined by Add, which drops empty ones, and Text makes null empty, so facts that
 * are absent mostly vanish from the line without a test of their own.
 */
#include "common/media_summary.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/open_media.h"
#include "zk.h"

namespace zk::tool {
namespace {

using json = nlohmann::ordered_json;

// The format must take exactly one double; snprintf cuts a result longer than 63 characters.
std::string Printf(const char *format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Strings come out without their JSON quotes, null as nothing, and numbers or other values as
// their JSON text. Callers pass json() as the default for a missing member, so missing and null
// read alike.
std::string Text(const json &value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return value.dump();
}

// "num/den" of a [num, den] pair, empty for [0, 0] or null.
std::string Ratio(const json &pair, const char *separator) {
  // Only the first number is tested for zero. [24000, 1001] with "/" gives "24000/1001".
  if (!pair.is_array() || pair.size() != 2 || pair[0] == 0) return "";
  return Text(pair[0]) + separator + Text(pair[1]);
}

void Add(std::string *line, const std::string &piece) {
  if (piece.empty()) return;
  *line += line->empty() ? piece : ", " + piece;
}

// The tags keep the order of the description, since ordered_json does not sort its keys.
std::string Tags(const json &tags) {
  std::string text;
  for (const auto &[key, value] : tags.items()) Add(&text, key + "=" + Text(value));
  return text;
}

// "PQ" or "HLG" for FFmpeg's name of an HDR transfer; empty for another.
std::string HdrKind(const std::string &transfer) {
  if (transfer == "smpte2084") return "PQ";
  if (transfer == "arib-std-b67") return "HLG";
  return "";
}

// " (PQ, HDR)" after the name of an HDR transfer; empty after another.
std::string HdrName(const std::string &transfer) {
  const std::string kind = HdrKind(transfer);
  return kind.empty() ? "" : " (" + kind + ", HDR)";
}

std::string VideoPart(const json &s) {
  std::string line;
  Add(&line, Text(s.value("width", json())) + "x" + Text(s.value("height", json())));
  const std::string sar = Ratio(s.value("sample_aspect_ratio", json()), ":");
  // Square pixels are the ordinary case and are not mentioned.
  if (!sar.empty() && sar != "1:1") Add(&line, "SAR " + sar);
  const json rate = s.value("frame_rate", json());
  const std::string exact = Ratio(rate, "/");
  // A non-empty text also proves that rate is an array of two, so both elements can be read.
  // [24000, 1001] prints as "23.976 fps (24000/1001)".
  if (!exact.empty())
    Add(&line,
        Printf("%.3f fps", rate[0].get<double>() / rate[1].get<double>()) + " (" + exact + ")");
  Add(&line, Text(s.value("pixel_format", json())));
  const json depth = s.value("bit_depth", json());
  if (!depth.is_null()) Add(&line, Text(depth) + "-bit");
  Add(&line, Text(s.value("field_order", json())));
  const json colour = s.value("color", json::object());
  std::string described;
  // HdrName is called for all four keys but adds something only to the two HDR transfer names, as
  // in "transfer smpte2084 (PQ, HDR)".
  for (const char *key : {"matrix", "range", "primaries", "transfer"}) {
    const std::string value = Text(colour.value(key, json()));
    if (!value.empty()) Add(&described, std::string(key) + " " + value + HdrName(value));
  }
  if (!described.empty())
    Add(&line, "colour: " + described);
  else
    Add(&line, "colour untagged");
  if (s.value("rotation", 0) != 0)
    Add(&line, "shown turned " + Text(s.value("rotation", json())) + " degrees clockwise");
  if (!s.value("mastering_display", json()).is_null()) Add(&line, "mastering display metadata");
  const json light = s.value("content_light", json());
  if (!light.is_null())
    Add(&line, "content light " + Text(light.value("max_content", json())) + "/" +
                   Text(light.value("max_average", json())) + " cd/m2");
  if (s.value("attached_picture", false)) Add(&line, "cover picture (attached, one still)");
  return line;
}

// What becomes of the pictures of video stream `s` on their way to zk's
// commands, as the library converts them; empty when nothing beyond the
// usual conversion to RGB.
std::string PictureNote(const json &s) {
  const json colour = s.value("color", json::object());
  const std::string transfer = Text(colour.value("transfer", json()));
  // The transfer is tested before the primaries because HDR video usually has bt2020 primaries as
  // well; the second note is thus left to video without an HDR transfer.
  if (!HdrKind(transfer).empty())
    return "tone-mapped from HDR (" + HdrKind(transfer) + ") to SDR BT.709";
  if (Text(colour.value("primaries", json())) == "bt2020")
    return "converted from BT.2020 to BT.709 primaries (SDR, no tone mapping)";
  return "";
}

std::string AudioPart(const json &s) {
  std::string line;
  Add(&line, Text(s.value("sample_rate", json())) + " Hz");
  const std::string layout = Text(s.value("channel_layout", json()));
  // The layout's name, such as "stereo", already tells the number of channels, so the bare count
  // appears only when there is no name.
  Add(&line, layout.empty() ? Text(s.value("channels", json())) + " channels" : layout);
  Add(&line, Text(s.value("sample_format", json())));
  return line;
}

std::string StreamLine(const json &s) {
  const std::string type = Text(s.value("type", json()));
  std::string head = type + " " + Text(s.value("codec", json()));
  const std::string profile = Text(s.value("profile", json()));
  if (!profile.empty()) head += " (" + profile + ")";
  std::string line = head;
  if (type == "video") Add(&line, VideoPart(s));
  if (type == "audio") Add(&line, AudioPart(s));
  const json bit_rate = s.value("bit_rate", json());
  // The description counts bits per second: 128000 prints as "128 kb/s".
  if (bit_rate.is_number()) Add(&line, Printf("%.0f kb/s", bit_rate.get<double>() / 1000));
  const std::string language = Text(s.value("language", json()));
  if (!language.empty()) Add(&line, "language " + language);
  const std::string title = Text(s.value("title", json()));
  if (!title.empty()) Add(&line, "\"" + title + "\"");
  if (s.value("default", false)) Add(&line, "default");
  return line;
}

// Whether zk's commands read stream `s` (the stream options, else the
// decoder's own choice).
bool Read(const json &s) {
  const StreamChoice choice = ChosenStreams();
  const std::string type = Text(s.value("type", json()));
  // -2 marks a stream that is neither video nor audio, which is never read. For the other two a
  // stream chosen by option decides alone, and the "opened" flag counts only when no choice was
  // made.
  const long chosen = type == "video" ? choice.video : type == "audio" ? choice.audio : -2;
  if (chosen == -2) return false;
  if (chosen != ZK_STREAM_NONE) return s.value("index", -1) == chosen;
  return s.value("opened", false);
}

}  // namespace

std::string IndentedDescription(const std::string &description) {
  // With false as the last argument the parser throws nothing on bad input but returns a discarded
  // value, which gives the empty result.
  const json parsed = json::parse(description, nullptr, false);
  if (parsed.is_discarded()) return "";
  // Indents by two spaces. The replace handler puts a replacement character where a string is not
  // valid UTF-8; the default one would throw.
  return parsed.dump(2, ' ', false, json::error_handler_t::replace);
}

// Returns an empty string when the description is not a JSON object, so a caller can tell that
// from a real summary, which is never empty.
std::string MediaSummary(const std::string &path, const std::string &description) {
  const json parsed = json::parse(description, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return "";
  const json format = parsed.value("format", json::object());
  std::string out = path + "\n";
  out += "format:        " + Text(format.value("name", json())) + " (" +
         Text(format.value("long_name", json())) + ")\n";
  const json duration = format.value("duration", json());
  out += "duration:      " +
         (duration.is_number() ? Printf("%.3f s", duration.get<double>()) : "unknown") + "\n";
  const json bit_rate = format.value("bit_rate", json());
  if (bit_rate.is_number())
    out += "bit rate:      " + Printf("%.0f kb/s", bit_rate.get<double>() / 1000) + "\n";
  const json start = format.value("start_time", json());
  // A file that states no start time is shown as starting at 0.000 s.
  out += "starts at:     " + Printf("%.3f s", start.is_number() ? start.get<double>() : 0.0) +
         " of the streams' own clock (times given to zk count from there)\n";
  const std::string tags = Tags(format.value("tags", json::object()));
  if (!tags.empty()) out += "tags:          " + tags + "\n";
  for (const json &s : parsed.value("streams", json::array())) {
    std::string label = "stream " + Text(s.value("index", json())) + ":";
    // Pads the label to the 15 columns that "format:" and the other headings take, so "stream 0:"
    // gets six spaces and the values line up.
    label.resize(15, ' ');
    out += label + StreamLine(s) + (Read(s) ? "  [read]" : "") + "\n";
    // The note describes what happens to pictures on the way to the commands, so it is given only
    // for the video stream they read.
    const std::string note =
        Text(s.value("type", json())) == "video" && Read(s) ? PictureNote(s) : "";
    if (!note.empty()) out += "               pictures " + note + "\n";
  }
  out +=
      "[read]: the streams zk's commands read (--video-stream N and --audio-stream N choose "
      "others)\n";
  return out;
}

}  // namespace zk::tool
