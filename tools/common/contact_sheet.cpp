/*
 * Samples a video at evenly spaced times and copies each decoded picture, turned upright, into one
 * RGB buffer that is then written as an image. The decoder's delivery size is settled first,
 * because the cells and the whole sheet are measured from it. Sampling times come from the file's
 * clock and stated length or, where those do not serve, from a frame index. A picture that fails
 * to decode leaves its cell blank, and the run fails only when none could be decoded.
 */
#include "common/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/image_io.h"
#include "common/media_facts.h"
#include "common/open_media.h"
#include "common/output_file.h"
#include "common/picture_turn.h"
#include "common/progress.h"
#include "common/time_label.h"
#include "common/timeline_index.h"
#include "zk.h"

namespace zk::tool {
namespace {

constexpr int kGap = 6;
constexpr uint8_t kBackground = 24;
constexpr uint8_t kLabelColour[3] = {240, 240, 240};

}  // namespace

int WriteContactSheet(const ContactSheetOptions &o) {
  // Opened at the video's own size, then delivering pictures `width` wide
  // once turned upright (at most the video's upright width), averaged down
  // with the area filter.
  DecoderInfo info;
  DecoderHandle decoder = OpenForCommand("thumbs", o.in, 1.0f, NeededStream::kVideo, &info);
  if (!decoder) return 1;
  const int turn = UprightTurn("thumbs", info.rotation);
  const int upright_width = turn % 180 == 0 ? info.width : info.height;
  // The limit applies to the upright width, so after a quarter turn it is measured against the
  // stored height. A 640x480 video turned by 90 degrees with width 240 gets scale 0.5, is
  // delivered as 320x240 and stands upright as 240x320.
  const float scale =
      std::min(1.0f, static_cast<float>(o.width) / static_cast<float>(upright_width));
  const int stored_width = std::max(1, static_cast<int>(static_cast<float>(info.width) * scale));
  const int stored_height = std::max(1, static_cast<int>(static_cast<float>(info.height) * scale));
  if (zk_set_output(decoder.get(), stored_width, stored_height, ZK_PIXEL_RGB, ZK_SCALE_AREA) != 1) {
    std::fprintf(stderr, "zk thumbs: cannot deliver %dx%d pictures of %s: %s\n", stored_width,
                 stored_height, o.in.c_str(), zk_last_error());
    return 1;
  }
  // From here on info.width and info.height are the size of one upright thumbnail, no longer that
  // of the video.
  TurnedSize(turn, stored_width, stored_height, &info.width, &info.height);
  std::vector<uint8_t> upright(turn == 0 ? 0 : static_cast<size_t>(info.width) * info.height * 3);

  // Times count from the start of the file, as the decoder's are the
  // streams' own (a transport stream starts at 1.4 s, a recording may an
  // hour in); the labels too.
  MediaClock clock;
  ProbeMediaClock(o.in, &clock);
  std::vector<IndexedFrame> frames;
  double start = clock.start, span = info.duration > 0 ? info.duration : 0.0;
  // Exact frames come through the frame index; so do the key frames of a
  // stream without time stamps (an elementary stream) or of no stated
  // length, which the index times.
  if (o.exact || clock.untimed || !(span > 0)) {
    if (!BuildFrameIndex(decoder.get(), "index", &frames) || frames.empty()) {
      std::fprintf(stderr, "zk thumbs: %s has no frames to show\n", o.in.c_str());
      return 1;
    }
    // Sampling now follows the indexed frames, but the labels still subtract clock.start.
    start = frames.front().time;
    span = Summarise(frames).duration;
  }

  // The grid is nearly square: 10 pictures give 4 columns and 3 rows, with the last two cells left
  // as background.
  const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(o.count))));
  const int rows = (o.count + columns - 1) / columns;
  const int label_scale = info.width >= 200 ? 2 : 1;
  // Leaves label_scale + 1 pixels above the text and as many below; the y passed to DrawLabel
  // relies on this.
  const int label_height = LabelHeight(label_scale) + 2 * label_scale + 2;
  const int cell_w = info.width, cell_h = info.height + label_height;
  const int sheet_w = kGap + columns * (cell_w + kGap);
  const int sheet_h = kGap + rows * (cell_h + kGap);
  // The product is taken in size_t because 100 square pictures 4096 wide need over five billion
  // bytes, more than an int holds.
  std::vector<uint8_t> sheet(static_cast<size_t>(sheet_w) * sheet_h * 3, kBackground);
  const size_t row_bytes = static_cast<size_t>(info.width) * 3;

  int delivered = 0;
  double first_time = 0, last_time = 0;
  {
    ProgressBar bar("thumbs");
    for (int i = 0; i < o.count; ++i) {
      // The last time lies one step before the end: 12 pictures over 60 s fall 0, 5, ... 55 s
      // after start.
      const double at = start + span * i / o.count;
      double time = -1.0;
      const uint8_t *picture = nullptr;
      if (o.exact)
        picture = zk_frame_at(decoder.get(), FrameAtOrBefore(frames, at), &time);
      else
        picture = zk_seek_keyframe(decoder.get(), at, &time);
      const int x = kGap + (i % columns) * (cell_w + kGap);
      const int y = kGap + (i / columns) * (cell_h + kGap);
      // Stays "-" when no picture arrives; otherwise it shows the time the decoder reported, which
      // can differ from the one asked for.
      std::string label = "-";
      if (picture != nullptr && turn != 0) {
        TurnPicture(picture, stored_width, stored_height, 3, turn, upright.data(), 3);
        picture = upright.data();
      }
      if (picture != nullptr) {
        // Copied row by row, as a sheet row is longer than a picture row.
        for (int r = 0; r < info.height; ++r)
          std::memcpy(&sheet[(static_cast<size_t>(y + r) * sheet_w + x) * 3],
                      picture + r * row_bytes, row_bytes);
        label = TimeLabel(time - clock.start);
        if (delivered == 0) first_time = time;
        last_time = time;
        ++delivered;
      }
      // A label wider than its cell starts at the cell's left edge instead of running into the gap
      // before it.
      const int label_x = x + std::max(0, (cell_w - LabelWidth(label, label_scale)) / 2);
      DrawLabel(sheet.data(), sheet_w, sheet_h, label_x, y + info.height + label_scale + 1, label,
                label_scale, kLabelColour);
      bar.Update(static_cast<double>(i + 1) / o.count,
                 std::to_string(i + 1) + "/" + std::to_string(o.count) + " pictures");
    }
  }
  if (delivered == 0) {
    std::fprintf(stderr, "zk thumbs: no picture could be decoded from %s: %s\n", o.in.c_str(),
                 zk_last_error());
    return 1;
  }
  OutputFile file(o.out);
  if (!WriteImage(file.path(), sheet.data(), sheet_w, sheet_h, PixelLayout::kRgb24) ||
      !file.Commit("thumbs"))
    return 1;
  if (!o.quiet)
    std::printf("%s: %d %s of %dx%d in %d columns, %s to %s (%dx%d)\n", o.out.c_str(), delivered,
                o.exact ? "exact frames" : "key-frame pictures", info.width, info.height, columns,
                TimeLabel(first_time - clock.start).c_str(),
                TimeLabel(last_time - clock.start).c_str(), sheet_w, sheet_h);
  return 0;
}

}  // namespace zk::tool
