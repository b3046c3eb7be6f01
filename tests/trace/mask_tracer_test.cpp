// Mask tracing: thresholding, the serialised buffer and agreement with the
// potrace command-line tool on the same bitmap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/failure_table.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/traced_paths.h"
#include "trace/mask_bitmap.h"
#include "zk.hpp"

namespace {

// The buffer is read back as the header lays it out; the reader refuses a
// buffer whose length is not the one its fields give.
using Path = zk::test::TracedPath;
using Segment = zk::test::TracedSegment;

double EndX(const Segment &s) { return s.c[4]; }
double EndY(const Segment &s) { return s.c[5]; }

struct Params {
  int32_t turdsize = 2;
  int32_t turnpolicy = 4;  // minority
  double alphamax = 1.0;
  int32_t opticurve = 1;
  double opttolerance = 0.2;
};

// Traces `image` and parses the result; `ok` tells whether a buffer came back.
std::vector<Path> Trace(const std::vector<uint8_t> &image, int width, int height, int bpp,
                        int channel, float threshold, const Params &p = Params(),
                        bool *ok = nullptr) {
  int32_t size = -7;
  const zk::PathBuffer buffer(zk_bpath_generate(image.data(), width, height, bpp, channel,
                                                threshold, &size, p.turdsize, p.turnpolicy,
                                                p.alphamax, p.opticurve, p.opttolerance));
  if (ok != nullptr) *ok = buffer != nullptr;
  EXPECT_NE(buffer, nullptr);
  if (buffer == nullptr) return {};
  std::vector<Path> paths;
  EXPECT_TRUE(zk::test::ReadTracedPaths(buffer.get(), size, &paths))
      << "layout of " << size << " bytes";
  return paths;
}

// A width x height one-byte image with `value` inside [x0, x1) x [y0, y1).
void Fill(std::vector<uint8_t> &image, int width, int x0, int y0, int x1, int y1, uint8_t value,
          int bpp = 1, int channel = 0) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) image[(y * width + x) * bpp + channel] = value;
}

// The outline of the pixel-aligned rectangle [x0, x1] x [y0, y1]: four
// corners whose vertices are the rectangle's corners.
void ExpectRectangle(const Path &path, double x0, double y0, double x1, double y1) {
  // With the default alphamax a pixel-aligned rectangle traces as 4 corners.
  ASSERT_EQ(path.segments.size(), 4u);
  std::vector<std::pair<double, double>> vertices;
  for (const Segment &s : path.segments) {
    EXPECT_EQ(s.tag, 2);
    vertices.emplace_back(s.c[2], s.c[3]);
    // The unused first control point of a corner repeats the vertex.
    EXPECT_EQ(s.c[0], s.c[2]);
    EXPECT_EQ(s.c[1], s.c[3]);
  }
  for (double cx : {x0, x1})
    for (double cy : {y0, y1}) {
      bool found = false;
      for (auto &v : vertices) found |= v.first == cx && v.second == cy;
      EXPECT_TRUE(found) << "corner " << cx << "," << cy;
    }
}

TEST(BpathGenerate, AllZeroMaskGivesOnlyTheCount) {
  std::vector<uint8_t> image(40 * 30, 0);
  int32_t size = 0;
  const zk::PathBuffer buffer(
      zk_bpath_generate(image.data(), 40, 30, 1, 0, 0.5f, &size, 2, 4, 1.0, 1, 0.2));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 4);
  std::vector<Path> paths;
  EXPECT_TRUE(zk::test::ReadTracedPaths(buffer.get(), size, &paths));
  EXPECT_TRUE(paths.empty());
  zk_bpath_free(nullptr);
}

TEST(BpathGenerate, RectangleAndRectangleWithHole) {
  const int w = 48, h = 32;
  std::vector<uint8_t> image(w * h, 0);
  Fill(image, w, 5, 4, 35, 24, 255);
  std::vector<Path> paths = Trace(image, w, h, 1, 0, 0.5f);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].sign, 43);
  EXPECT_EQ(paths[0].area, 30 * 20);
  ExpectRectangle(paths[0], 5, 4, 35, 24);  // y counts rows from the buffer's first row

  Fill(image, w, 12, 9, 22, 15, 0);  // a 10 x 6 hole, larger than turdsize
  paths = Trace(image, w, h, 1, 0, 0.5f);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].sign, 43);
  EXPECT_EQ(paths[1].sign, 45);
  EXPECT_EQ(paths[1].area, 10 * 6);
  for (const Segment &s : paths[1].segments) {  // a hole's corners may come out rounded
    EXPECT_TRUE(EndX(s) >= 12 && EndX(s) <= 22 && EndY(s) >= 9 && EndY(s) <= 15)
        << EndX(s) << "," << EndY(s);
  }

  Params keep_small;
  keep_small.turdsize = 59;  // paths up to turdsize in area are dropped
  EXPECT_EQ(Trace(image, w, h, 1, 0, 0.5f, keep_small).size(), 2u);
  keep_small.turdsize = 60;
  EXPECT_EQ(Trace(image, w, h, 1, 0, 0.5f, keep_small).size(), 1u);
}

TEST(BpathGenerate, ThresholdIsStrictOnTheByteOver255) {
  // One row holding every byte value: the first set column is the first
  // value whose byte / 255 exceeds the threshold.
  std::vector<uint8_t> ramp(256);
  for (int v = 0; v < 256; ++v) ramp[v] = static_cast<uint8_t>(v);
  struct Case {
    float threshold;
    int first_set;  // 256: none
  };
  const Case cases[] = {{0.5f, 128}, {0.0f, 1},   {127.0f / 255.0f, 128},
                        {1.0f, 256}, {2.0f, 256}, {-0.25f, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.threshold);
    zk::trace::MaskBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(256, 1));
    bitmap.Threshold(ramp.data(), 1, 0, c.threshold);
    for (int x = 0; x < 256; ++x) EXPECT_EQ(bitmap.Get(x, 0), x >= c.first_set) << x;
  }

  // Through the export: 1.0 and more select nothing even in a white image,
  // a negative threshold selects every pixel of a black one.
  const int w = 20, h = 10;
  EXPECT_TRUE(Trace(std::vector<uint8_t>(w * h, 255), w, h, 1, 0, 1.0f).empty());
  std::vector<Path> all = Trace(std::vector<uint8_t>(w * h, 0), w, h, 1, 0, -0.01f);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].area, w * h);
  ExpectRectangle(all[0], 0, 0, w, h);
}

TEST(BpathGenerate, OnlyTheChosenByteOfEachPixelDecides) {
  const int w = 30, h = 20;
  std::vector<uint8_t> rgba(w * h * 4, 0);
  for (size_t p = 0; p < rgba.size(); p += 4) rgba[p] = rgba[p + 1] = rgba[p + 2] = 255;
  Fill(rgba, w, 3, 2, 13, 9, 200, 4, 3);  // alpha rectangle
  std::vector<Path> paths = Trace(rgba, w, h, 4, 3, 0.5f);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].area, 10 * 7);
  ExpectRectangle(paths[0], 3, 2, 13, 9);
  paths = Trace(rgba, w, h, 4, 1, 0.5f);  // green is everywhere
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].area, w * h);
}

// Each refused argument: null, the size left alone, no log line, and the
// reason naming the argument and its value.
TEST(BpathGenerate, RefusedArgumentsReturnNullAndLeaveTheSize) {
  std::vector<uint8_t> image(16 * 16, 255);
  zk::test::LogCapture log(ZK_LOG_TRACE);
  auto refused = [&](const uint8_t *pixels, int32_t width, int32_t height, int32_t bpp,
                     int32_t channel, bool with_size = true) {
    int32_t size = -7;
    return zk_bpath_generate(pixels, width, height, bpp, channel, 0.5f, with_size ? &size : nullptr,
                             2, 4, 1.0, 1, 0.2) == nullptr &&
           size == -7;
  };
  const uint8_t *p = image.data();
  zk::test::CheckFailures({
      {"zk_bpath_generate", {"size 0x16 is not positive"}, [&] { return refused(p, 0, 16, 1, 0); }},
      {"zk_bpath_generate",
       {"size 16x-1 is not positive"},
       [&] { return refused(p, 16, -1, 1, 0); }},
      {"zk_bpath_generate",
       {"bytesPerPixel 0 is not positive"},
       [&] { return refused(p, 16, 16, 0, 0); }},
      {"zk_bpath_generate", {"channel 1 is not in 0..0"}, [&] { return refused(p, 16, 16, 1, 1); }},
      {"zk_bpath_generate",
       {"channel -1 is not in 0..0"},
       [&] { return refused(p, 16, 16, 1, -1); }},
      {"zk_bpath_generate", {"null outSize"}, [&] { return refused(p, 16, 16, 1, 0, false); }},
      {"zk_bpath_generate", {"null image"}, [&] { return refused(nullptr, 16, 16, 1, 0); }},
  });
  EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0].second;
  zk::test::CheckSuccessKeepsReason([&] {
    int32_t size = 0;
    zk::PathBuffer paths(zk_bpath_generate(p, 16, 16, 1, 0, 0.5f, &size, 2, 4, 1.0, 1, 0.2));
    return paths != nullptr && size > 4;
  });
}

// ---- agreement with the potrace tool ----------------------------------------

// A mask with blobs, holes, a ring, diagonal edges and specks.
std::vector<uint8_t> BlobMask(int w, int h) {
  std::vector<uint8_t> image(w * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d1 = std::hypot(x - 30.0, y - 28.0), d2 = std::hypot(x - 85.0, y - 50.0);
      bool on = d1 < 20 && d1 > 8;                                        // ring
      on |= d2 < 25 && !(std::abs(x - 85) < 6 && std::abs(y - 50) < 9);   // disc with a hole
      on |= x + y > 150 && x < 60 && y < 85;                              // diagonal wedge
      on |= (x % 17 == 3 && y % 13 == 5);                                 // single-pixel specks
      on |= x >= 100 && x < 115 && y >= 5 && y < 12 && (x + y) % 4 != 0;  // ragged block
      image[y * w + x] = on ? 255 : 0;
    }
  return image;
}

// The CLI reads PBM rows top first into its bitmap from the top row down, so
// the rows are written in reverse to give it the very bitmap the library
// builds (bitmap row y = image row y).
void WritePbm(const std::string &path, const std::vector<uint8_t> &image, int w, int h) {
  std::ofstream out(path);
  out << "P1\n" << w << " " << h << "\n";
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) out << (image[y * w + x] > 127 ? '1' : '0');
    out << "\n";
  }
}

struct CliPath {
  std::vector<std::pair<double, double>> ends;  // end point of each segment
};

// Reads the path data of potrace's SVG output (absolute "M", relative "m",
// "l" and "c"; corners appear as two line pieces) in pixel units.
std::vector<CliPath> ParseSvgPaths(const std::string &svg, double unit) {
  std::vector<CliPath> paths;
  size_t at = 0;
  while ((at = svg.find(" d=\"", at)) != std::string::npos) {
    at += 4;
    const std::string d = svg.substr(at, svg.find('"', at) - at);
    std::vector<std::string> tokens;
    for (size_t i = 0; i < d.size();) {
      if (std::isalpha(static_cast<unsigned char>(d[i]))) {
        tokens.emplace_back(1, d[i++]);
      } else if (d[i] == '-' || std::isdigit(static_cast<unsigned char>(d[i]))) {
        size_t j = i + 1;
        while (j < d.size() && (std::isdigit(static_cast<unsigned char>(d[j])) || d[j] == '.')) ++j;
        tokens.push_back(d.substr(i, j - i));
        i = j;
      } else {
        ++i;
      }
    }
    double cx = 0, cy = 0, startX = 0, startY = 0;
    char command = 0;
    std::vector<double> numbers;
    CliPath current;
    auto flush = [&] {
      if (command == 'M' || command == 'm') {
        const double x = (command == 'm' ? startX : 0) + numbers[0];
        const double y = (command == 'm' ? startY : 0) + numbers[1];
        if (!current.ends.empty()) paths.push_back(current);
        current = CliPath();
        cx = startX = x;
        cy = startY = y;
      } else if (command == 'l') {
        for (size_t k = 0; k + 1 < numbers.size(); k += 2) {
          cx += numbers[k];
          cy += numbers[k + 1];
          if (k % 4 == 2) current.ends.emplace_back(cx / unit, cy / unit);  // corner end
        }
      } else if (command == 'c') {
        for (size_t k = 0; k + 5 < numbers.size(); k += 6) {
          cx += numbers[k + 4];
          cy += numbers[k + 5];
          current.ends.emplace_back(cx / unit, cy / unit);
        }
      } else if (command == 'z') {
        cx = startX;
        cy = startY;
      }
      numbers.clear();
    };
    for (const std::string &t : tokens) {
      if (std::isalpha(static_cast<unsigned char>(t[0]))) {
        if (command != 0) flush();
        command = t[0];
      } else {
        numbers.push_back(std::stod(t));
      }
    }
    if (command != 0) flush();
    if (!current.ends.empty()) paths.push_back(current);
  }
  return paths;
}

TEST(BpathGenerate, AgreesWithThePotraceTool) {
  const int w = 128, h = 96;
  const std::vector<uint8_t> image = BlobMask(w, h);
  const std::string pbm = zk::test::FixturePath("trace-blobs-" + std::to_string(getpid()) + ".pbm");
  WritePbm(pbm, image, w, h);
  const char *policies[] = {"black", "white", "left", "right", "minority", "majority", "random"};
  std::vector<Params> cases(4);
  cases[1].turdsize = 0, cases[1].turnpolicy = 0, cases[1].alphamax = 0.0, cases[1].opticurve = 0;
  cases[2].turdsize = 5, cases[2].turnpolicy = 5, cases[2].alphamax = 1.3,
  cases[2].opttolerance = 1;
  cases[3].turdsize = 1, cases[3].turnpolicy = 2, cases[3].alphamax = 0.6, cases[3].opticurve = 0;
  // Coordinates are written quantised to 1/1000 pixel and as relative moves.
  const double unit = 1000, kCliQuantisation = 0.01;
  for (const Params &p : cases) {
    SCOPED_TRACE(testing::Message() << "turdsize " << p.turdsize << " policy " << p.turnpolicy
                                    << " alphamax " << p.alphamax << " opticurve " << p.opticurve);
    std::ostringstream command;
    command << "potrace -b svg --flat -u " << unit << " -t " << p.turdsize << " -z "
            << policies[p.turnpolicy] << " -a " << p.alphamax << " -O " << p.opttolerance
            << (p.opticurve ? "" : " -n") << " -o - '" << pbm << "' 2>&1";
    std::string svg;
    ASSERT_EQ(zk::test::RunCommand(command.str(), &svg), 0) << command.str() << "\n" << svg;
    const std::vector<CliPath> theirs = ParseSvgPaths(svg, unit);
    const std::vector<Path> ours = Trace(image, w, h, 1, 0, 0.5f, p);
    ASSERT_GE(ours.size(), 5u);
    ASSERT_EQ(ours.size(), theirs.size());
    // Match each of our paths to an unused one of the tool's with the same
    // segments ending at the same points, in order.
    std::vector<bool> used(theirs.size(), false);
    for (size_t i = 0; i < ours.size(); ++i) {
      bool matched = false;
      for (size_t j = 0; j < theirs.size() && !matched; ++j) {
        if (used[j] || theirs[j].ends.size() != ours[i].segments.size()) continue;
        bool same = true;
        for (size_t s = 0; s < ours[i].segments.size() && same; ++s)
          same = std::abs(EndX(ours[i].segments[s]) - theirs[j].ends[s].first) < kCliQuantisation &&
                 std::abs(EndY(ours[i].segments[s]) - theirs[j].ends[s].second) < kCliQuantisation;
        if (same) used[j] = matched = true;
      }
      EXPECT_TRUE(matched) << "path " << i << " (" << ours[i].segments.size() << " segments)";
    }
  }
  std::remove(pbm.c_str());
}

}  // namespace
