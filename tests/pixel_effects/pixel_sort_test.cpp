// Pixel sort: keys, span rules, alpha, and the thread layouts against the
// plain row loop.
#include "pixel_effects/pixel_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/failure_table.h"
#include "support/worker_scope.h"
#include "zk.h"

namespace {

using zk::pixel_effects::PixelSortParams;
using zk::pixel_effects::SortKey;

const float kKeyTolerance = 1e-6f;  // single-precision rounding of the keys

struct Colour {
  float r, g, b;
};

// The seed fixes the whole image, so a failing case can be repeated exactly. With random_alpha
// set, alpha bytes divisible by 3 become 0 (9 becomes 0, 10 stays 10), which makes about a third
// of the pixels transparent and breaks the rows into many short runs.
std::vector<uint8_t> RandomImage(int width, int height, uint32_t seed, bool random_alpha) {
  std::mt19937 engine(seed);
  // Widening the first factor makes the whole product size_t arithmetic instead of int.
  std::vector<uint8_t> image(static_cast<size_t>(width) * height * 4);
  for (size_t k = 0; k < image.size(); ++k) {
    uint8_t value = static_cast<uint8_t>(engine());
    if (k % 4 == 3) value = random_alpha ? (value % 3 == 0 ? 0 : value) : 255;
    image[k] = value;
  }
  return image;
}

// Goes through the library's own ChannelValue and SortKey, so the order checks below rely on those
// two functions. The PixelSortKey tests pin them against fixed values.
float KeyOf(int mode, const uint8_t *pixel) {
  return SortKey(mode, zk::pixel_effects::ChannelValue(pixel[0]),
                 zk::pixel_effects::ChannelValue(pixel[1]),
                 zk::pixel_effects::ChannelValue(pixel[2]));
}

// The RGB triples of pixels [begin, end) of a row, sorted, to compare as multisets.
std::vector<uint32_t> ColourSet(const uint8_t *row, int begin, int end) {
  // Red goes into the low byte, green and blue above it, so the bytes 1, 2, 3 give 0x030201. Alpha
  // is left out because colours move between pixels while alpha stays where it is.
  std::vector<uint32_t> set;
  for (int i = begin; i < end; ++i)
    set.push_back(row[4 * i] | row[4 * i + 1] << 8 | row[4 * i + 2] << 16);
  std::sort(set.begin(), set.end());
  return set;
}

// Sorts the image in place through the exported function, so a test that needs the input
// afterwards must copy it first.
void Sort(std::vector<uint8_t> &image, int width, int height, int mode, float threshold,
          float probability, bool random_spans, bool reverse) {
  zk_cpu_eft_pixelsort(image.data(), width, height, mode, threshold, probability,
                       random_spans ? 1 : 0, reverse ? 1 : 0);
}

TEST(PixelSortKey, KeysOfKnownColours) {
  struct KeyCase {
    int mode;
    Colour colour;
    float key;
  };
  // The hue rows can be worked out by hand. For {1, 0, 0.5} red is the largest channel: (0 - 0.5)
  // / 1 is -0.5 of a sixth, that is -1/12, and adding a full turn gives 11/12. Mode 5 and the
  // out-of-range mode -1 expect 0 for colours that are not black.
  const KeyCase cases[] = {
      {0, {0.25f, 0.5f, 0.75f}, 0.5f},
      {0, {1, 1, 1}, 1.0f},
      // Hue on the primaries and secondaries, as a fraction of the circle.
      {1, {1, 0, 0}, 0.0f},
      {1, {1, 1, 0}, 1.0f / 6},
      {1, {0, 1, 0}, 2.0f / 6},
      {1, {0, 1, 1}, 3.0f / 6},
      {1, {0, 0, 1}, 4.0f / 6},
      {1, {1, 0, 1}, 5.0f / 6},  // red is tested first: a negative hue wraps
      {1, {1, 0, 0.5f}, 11.0f / 12},
      {1, {0.5f, 0.5f, 0.5f}, 0.0f},
      {2, {1, 0.5f, 0.5f}, 0.5f},
      {2, {0, 0, 0}, 0.0f},
      {2, {0.4f, 0.4f, 0.4f}, 0.0f},
      {3, {0.2f, 0.9f, 0.4f}, 0.9f},
      {4, {0.2f, 0.9f, 0.4f}, 0.2f},
      {5, {0.2f, 0.9f, 0.4f}, 0.0f},
      {-1, {1, 1, 1}, 0.0f},
  };
  for (const KeyCase &c : cases)
    EXPECT_NEAR(SortKey(c.mode, c.colour.r, c.colour.g, c.colour.b), c.key, kKeyTolerance)
        << "mode " << c.mode << " colour " << c.colour.r << "," << c.colour.g << "," << c.colour.b;
}

TEST(PixelSortKey, ByteToChannelAndBackIsExact) {
  // The sort moves colour bytes; this is the same as writing back
  // trunc(v * 255.0) of each channel value only because the round trip is exact.
  for (int b = 0; b < 256; ++b) {
    // All 256 byte values are tried. The product is formed in double and then truncated, so a
    // result even slightly below b would come back as b - 1 and fail.
    float v = zk::pixel_effects::ChannelValue(static_cast<uint8_t>(b));
    EXPECT_EQ(v, static_cast<float>(b) / 255.0f);
    EXPECT_EQ(static_cast<int>(std::trunc(static_cast<double>(v) * 255.0)), b);
  }
}

TEST(PixelSortRandom, DrawsScaleTheMersenneTwisterOutput) {
  // 3499211612 is MT19937's first output for the seed 5489.
  zk::pixel_effects::SpanRandom random(5489);
  // The expected value is about 81.47. Neighbouring floats there are less than 1e-5 apart, so this
  // tolerance leaves room for a few roundings.
  const float kFloatStep = 1e-4f;
  EXPECT_NEAR(random.Draw(0.0f, 100.0f), 3499211612.0 / 4294967296.0 * 100.0, kFloatStep);
  std::mt19937 reference(5489);
  // The first Draw above used up one output, so the reference engine drops one too. Without this
  // the second comparison would be one output behind.
  reference();
  uint32_t second = static_cast<uint32_t>(reference());
  // Exact equality holds only if Draw converts the integer to float before scaling and then forms
  // lo + (hi - lo) * u in this order.
  EXPECT_EQ(random.Draw(1.0f, 100.0f), 1.0f + 99.0f * (static_cast<float>(second) * 0x1p-32f));
}

// With every pixel opaque, threshold 0 and probability 1, each row forms one run, so the order can
// be checked across the full width.
TEST(PixelSort, OpaqueRowsAreSortedWhole) {
  const int width = 53, height = 7;
  for (int mode = 0; mode <= 4; ++mode) {
    for (bool reverse : {false, true}) {
      std::vector<uint8_t> image = RandomImage(width, height, 11 + mode, false);
      std::vector<uint8_t> before = image;
      Sort(image, width, height, mode, 0.0f, 1.0f, false, reverse);
      for (int row = 0; row < height; ++row) {
        const uint8_t *out = image.data() + 4 * row * width;
        // An order check alone would accept a row filled with a single colour. Comparing the
        // colours as a multiset also catches any that were lost or duplicated.
        EXPECT_EQ(ColourSet(out, 0, width), ColourSet(before.data() + 4 * row * width, 0, width));
        for (int i = 1; i < width; ++i) {
          float previous = KeyOf(mode, out + 4 * (i - 1)), key = KeyOf(mode, out + 4 * i);
          // Equal neighbours pass in both directions, so this says nothing about how ties are
          // ordered.
          EXPECT_TRUE(reverse ? previous >= key : previous <= key)
              << "mode " << mode << " row " << row << " at " << i;
        }
      }
    }
  }
}

// Half of the table uses probability 0. The other half uses probability 1 on images one pixel
// wide, where a span has nothing to reorder whatever the mode or direction.
TEST(PixelSort, ProbabilityZeroAndEmptyImagesChangeNothing) {
  struct Case {
    int width, height, mode;
    float probability;
    bool random_spans, reverse;
  };
  const Case cases[] = {
      {40, 6, 0, 0.0f, false, false}, {40, 6, 1, 0.0f, true, true},
      {40, 6, 5, 0.0f, false, true},  {1, 30, 0, 1.0f, false, true},  // width 1
      {1, 30, 3, 1.0f, true, true},   {1, 30, 5, 1.0f, false, true},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> image = RandomImage(c.width, c.height, 5, true);
    std::vector<uint8_t> before = image;
    Sort(image, c.width, c.height, c.mode, 0.0f, c.probability, c.random_spans, c.reverse);
    EXPECT_EQ(image, before) << c.width << "x" << c.height << " mode " << c.mode;
  }
  // A real 8x8 buffer is passed along with the zero and negative sizes, so a stray write would
  // show up in the comparison after the last call. For the null call, the test can only require
  // that it returns.
  std::vector<uint8_t> image = RandomImage(8, 8, 3, false), before = image;
  zk_cpu_eft_pixelsort(image.data(), 8, 0, 0, 0.0f, 1.0f, 0, 0);
  zk_cpu_eft_pixelsort(image.data(), 0, 8, 0, 0.0f, 1.0f, 0, 0);
  zk_cpu_eft_pixelsort(image.data(), -8, 8, 0, 0.0f, 1.0f, 0, 0);
  zk_cpu_eft_pixelsort(nullptr, 8, 8, 0, 0.0f, 1.0f, 0, 0);
  EXPECT_EQ(image, before);
}

// The test does not control the generator behind the exported call, so no exact image is expected.
// With a threshold of 0.2 and a probability of 0.7, it checks what must hold whichever spans get
// sorted.
TEST(PixelSort, AlphaStaysAndRowsKeepTheirColours) {
  const int width = 97, height = 9;
  for (int mode = 0; mode <= 5; ++mode)
    for (bool random_spans : {false, true})
      for (bool reverse : {false, true}) {
        std::vector<uint8_t> image = RandomImage(width, height, 100 + mode, true);
        std::vector<uint8_t> before = image;
        Sort(image, width, height, mode, 0.2f, 0.7f, random_spans, reverse);
        // Starting at 3 and stepping by 4 visits just the alpha bytes. ASSERT stops at the first
        // difference instead of reporting up to 873 of them.
        for (size_t k = 3; k < image.size(); k += 4) ASSERT_EQ(image[k], before[k]) << k;
        // Rows are compared one at a time, because a colour that moved into another row would go
        // unnoticed in a multiset of the whole image.
        for (int row = 0; row < height; ++row)
          EXPECT_EQ(ColourSet(image.data() + 4 * row * width, 0, width),
                    ColourSet(before.data() + 4 * row * width, 0, width));
      }
}

TEST(PixelSort, TransparentPixelSplitsRuns) {
  // The split leaves two runs, pixels 0 to 11 and 13 to 29.
  const int width = 30, split = 12;
  std::vector<uint8_t> image = RandomImage(width, 1, 21, false);
  image[4 * split + 3] = 0;
  std::vector<uint8_t> before = image;
  Sort(image, width, 1, 0, 0.0f, 1.0f, false, false);
  // The transparent pixel is in no span; each side is sorted on its own.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(image[4 * split + c], before[4 * split + c]);
  EXPECT_EQ(ColourSet(image.data(), 0, split), ColourSet(before.data(), 0, split));
  EXPECT_EQ(ColourSet(image.data(), split + 1, width), ColourSet(before.data(), split + 1, width));
  for (int i = 1; i < width; ++i) {
    // The pairs (11, 12) and (12, 13) include the transparent pixel, whose key has no fixed
    // relation to its neighbours, so they are left out of the order check.
    if (i != split && i != split + 1) {
      EXPECT_LE(KeyOf(0, &image[4 * (i - 1)]), KeyOf(0, &image[4 * i])) << i;
    }
  }
}

TEST(PixelSort, RandomSpansRunOverTransparentPixels) {
  // One bright opaque pixel followed by dark transparent ones: a random span
  // starting at it holds at least one transparent pixel, whose darker colour
  // moves into the opaque pixel while every alpha stays.
  const int width = 10;
  // Sort takes no seed, so the span length is not under the test's control. Repeating the call
  // gives different lengths a chance to occur.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::vector<uint8_t> image(4 * width, 0);
    for (int i = 0; i < width; ++i) image[4 * i] = static_cast<uint8_t>(10 + i);
    image[0] = image[1] = image[2] = image[3] = 255;
    Sort(image, width, 1, 0, 0.5f, 1.0f, true, false);
    EXPECT_EQ(image[3], 255);
    for (int i = 1; i < width; ++i) EXPECT_EQ(image[4 * i + 3], 0);
    // An ascending sort puts the darkest colour of the span first. If the span covers pixels 0 to
    // 3, for example, their reds 255, 11, 12, 13 become 11, 12, 13, 255.
    EXPECT_LT(image[0], 255) << "attempt " << attempt;
    EXPECT_EQ(ColourSet(image.data(), 0, width).size(), static_cast<size_t>(width));
  }
}

// Mode 5 gives every pixel the key 0, so all pixels tie, and the reversed result must be an exact
// mirror of each run. The expected image is built independently by swapping from both ends.
TEST(PixelSort, NoKeyModeMirrorsEachRun) {
  const int width = 41, height = 3;
  std::vector<uint8_t> image = RandomImage(width, height, 77, true);
  std::vector<uint8_t> expected = image;
  for (int row = 0; row < height; ++row) {
    uint8_t *line = expected.data() + 4 * row * width;
    int i = 0;
    while (i < width) {
      if (line[4 * i + 3] == 0) {
        ++i;
        continue;
      }
      // end stops one past the last non-transparent pixel. A run over pixels 4 to 7 has end 8 and
      // swaps 4 with 7 and 5 with 6; the alpha bytes are not swapped.
      int end = i;
      while (end < width && line[4 * end + 3] != 0) ++end;
      for (int a = i, b = end - 1; a < b; ++a, --b)
        for (int c = 0; c < 3; ++c) std::swap(line[4 * a + c], line[4 * b + c]);
      i = end;
    }
  }
  Sort(image, width, height, 5, 0.0f, 1.0f, false, true);
  EXPECT_EQ(image, expected);
}

TEST(PixelSort, RandomSpanLengthsFollowTheDraws) {
  // Row 1 of a 250-wide image, keys all distinct (mode 3 on red only): with
  // a seeded generator each span is [i, trunc(2.5 + i + L)] and the pixel after
  // it is skipped.
  const int width = 250;
  // Row 0 stays solid white, and the final comparison covers it too, so sorting row 1 must not
  // write into the row above.
  std::vector<uint8_t> image(4 * width * 2, 255);
  // The shuffle has its own engine, which leaves the reference engine below at its first output,
  // in step with the SpanRandom of the same seed.
  std::mt19937 shuffle(9);
  std::vector<uint8_t> reds(width);
  for (int i = 0; i < width; ++i) reds[i] = static_cast<uint8_t>(i);
  std::shuffle(reds.begin(), reds.end(), shuffle);
  uint8_t *row = image.data() + 4 * width;
  for (int i = 0; i < width; ++i) {
    row[4 * i] = reds[i];
    row[4 * i + 1] = row[4 * i + 2] = 0;
  }
  std::vector<uint8_t> expected = image;
  std::mt19937 reference(1234);
  auto draw = [&](float lo, float hi) {
    return lo + (hi - lo) * (static_cast<float>(static_cast<uint32_t>(reference())) * 0x1p-32f);
  };
  uint8_t *expected_row = expected.data() + 4 * width;
  int spans = 0;
  // Absolute indices matter because the rounding is applied to the image-wide index. With i = 250
  // and length 40, end is trunc(292.5) = 292, so 43 pixels are sorted, pixel 293 is skipped and
  // the next span starts at 294. The last span is cut off at pixel 499.
  for (int64_t i = width; i < 2 * width;) {  // absolute pixel indices of row 1
    auto length = static_cast<int64_t>(draw(1.0f, 100.0f));
    int64_t end = std::min<int64_t>(2 * width - 1, static_cast<int64_t>(2.5 + i + length));
    // The value is dropped because every span is sorted at probability 1, but the draw must still
    // be taken, and after the length draw. Otherwise all later lengths would differ from the
    // library's.
    draw(0.0f, 100.0f);  // the probability draw
    std::sort(reds.begin() + (i - width), reds.begin() + (end - width + 1));
    i = end + 2;
    ++spans;
  }
  // A length of 99 moves i on by 103, so a few long spans could fill the row. This makes sure the
  // seed gives enough spans for the test to mean something.
  ASSERT_GT(spans, 3);
  for (int i = 0; i < width; ++i) expected_row[4 * i] = reds[i];
  PixelSortParams params;
  params.width = width;
  params.height = 2;
  params.mode = 3;
  params.threshold = 0.0f;
  params.probability = 1.0f;
  params.random_spans = true;
  zk::pixel_effects::SpanRandom random(1234);
  // One entry per pixel of a row.
  std::vector<zk::pixel_effects::SortEntry> scratch(width);
  zk::pixel_effects::SortRow(image.data(), params, 1, random, scratch.data());
  EXPECT_EQ(image, expected);
}

// Stands in for the function that starts a thread. It never runs the work it is handed, so the
// caller has to get the rows sorted in some other way.
bool RefuseThread(std::thread *, void (*)(void *), void *) { return false; }

TEST(PixelSort, ThreadLayoutsMatchThePlainRowLoop) {
  const int width = 64, height = 37;
  for (int mode = 0; mode <= 5; ++mode) {
    PixelSortParams params;
    params.width = width;
    params.height = height;
    params.mode = mode;
    params.threshold = mode == 5 ? 0.0f : 0.25f;  // mode 5's key is 0
    // The layouts receive no generator or seed, while the plain loop uses its own. The images can
    // be compared only if the draws do not decide which spans are sorted, hence probability 1.
    params.probability = 1.0f;
    params.reverse = mode % 2 == 1;
    // Quantised colours give many equal keys.
    std::vector<uint8_t> source = RandomImage(width, height, 300 + mode, true);
    // Keeping the top three bits leaves eight levels per channel, so 123 becomes 96. With that
    // many ties, a layout that ordered equal keys differently would be noticed.
    for (size_t k = 0; k < source.size(); ++k)
      if (k % 4 != 3) source[k] &= 0xE0;

    std::vector<uint8_t> plain = source;
    zk::pixel_effects::SpanRandom random(1);
    std::vector<zk::pixel_effects::SortEntry> scratch(width);
    for (int row = 0; row < height; ++row)
      zk::pixel_effects::SortRow(plain.data(), params, row, random, scratch.data());
    // If the plain loop changed nothing, a layout that did nothing would pass too.
    ASSERT_NE(plain, source) << "mode " << mode;

    // run is a plain function pointer, so the lambdas below cannot capture anything and receive
    // the parameters as an argument.
    struct Layout {
      const char *name;
      void (*run)(uint8_t *, const PixelSortParams &);
    };
    const Layout layouts[] = {
        {"pool",
         [](uint8_t *p, const PixelSortParams &s) { zk::pixel_effects::PixelSortPooled(p, s); }},
        {"pool of 3",
         [](uint8_t *p, const PixelSortParams &s) {
           // The scope is a named object so that it lives until after the sort on the next line.
           // An unnamed temporary would be gone before the sort began.
           zk::test::WorkerCountScope scope(3);
           zk::pixel_effects::PixelSortPooled(p, s);
         }},
        {"calling thread only",
         [](uint8_t *p, const PixelSortParams &s) {
           zk::test::WorkerCountScope scope(1);
           zk::pixel_effects::PixelSortPooled(p, s);
         }},
        {"thread per row",
         [](uint8_t *p, const PixelSortParams &s) {
           zk::pixel_effects::PixelSortThreadPerRow(p, s);
         }},
        {"thread per row, no thread starts",
         [](uint8_t *p, const PixelSortParams &s) {
           zk::pixel_effects::PixelSortThreadPerRow(p, s, RefuseThread);
         }},
        {"export",
         [](uint8_t *p, const PixelSortParams &s) {
           zk_cpu_eft_pixelsort(p, s.width, s.height, s.mode, s.threshold, s.probability, 0,
                                s.reverse ? 1 : 0);
         }},
    };
    for (const Layout &layout : layouts) {
      // Each layout sorts in place, so it needs a fresh copy of the unsorted source.
      std::vector<uint8_t> image = source;
      layout.run(image.data(), params);
      EXPECT_EQ(image, plain) << layout.name << ", mode " << mode;
    }
  }
}

// Every refusal, with its reason.
TEST(PixelSort, EachRefusalSaysWhy) {
  uint8_t pixel[4] = {1, 2, 3, 255};
  // The lambda always returns true, so a refusal shows only in the reason that CheckFailures
  // compares.
  auto sort = [](uint8_t *pixels, int32_t width, int32_t height) {
    zk_cpu_eft_pixelsort(pixels, width, height, ZK_SORT_BRIGHTNESS, 0, 1, 0, 0);
    return true;
  };
  zk::test::CheckFailures({
      {"zk_cpu_eft_pixelsort", {"null pixels"}, [&] { return sort(nullptr, 1, 1); }},
      {"zk_cpu_eft_pixelsort", {"size 1x-2 is not positive"}, [&] { return sort(pixel, 1, -2); }},
  });
  // A valid 1x1 sort must leave a previously recorded reason in place.
  zk::test::CheckSuccessKeepsReason([&] { return sort(pixel, 1, 1); });
}

}  // namespace
