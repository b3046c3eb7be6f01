/*
 * Checks how the image container manages its buffer, shape and tags when it is created, copied,
 * resized, released or used as a result. Most tests fill images with consecutive numbers through
 * Filled, so each element's value tells its position. The buffer pointer is compared as well as
 * the contents, because reuse of an allocation and the null buffer of an empty image are part of
 * what is expected.
 */
#include "optical_flow/flow_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/output_capture.h"

namespace {

using namespace zk::optical_flow;
using Image = OFImage<double>;

// Element i holds start + i in storage order, so a misplaced or missed element changes a value
// that the tests compare.
Image Filled(int w, int h, int c, double start) {
  Image image;
  image.Create(w, h, c);
  for (int i = 0; i < image.elementCount; ++i) image.data[i] = start + i;
  return image;
}

TEST(OFImageTest, CreateZeroFillsAndEmptyShapesHoldNoBuffer) {
  Image image;
  image.Create(4, 3, 2);
  EXPECT_EQ(image.pixelCount, 12);
  EXPECT_EQ(image.elementCount, 24);
  for (int i = 0; i < image.elementCount; ++i) EXPECT_EQ(image.data[i], 0.0);
  // A zero width on an image that already holds a buffer must drop the buffer and not keep the old
  // one.
  image.Create(0, 5, 3);
  EXPECT_EQ(image.data, nullptr);
  EXPECT_EQ(image.elementCount, 0);
  image.Create(2, 2, 1);
  image.Release();
  EXPECT_EQ(image.data, nullptr);
  EXPECT_EQ(image.width + image.height + image.channels + image.elementCount, 0);
}

TEST(OFImageTest, CopyFromTakesShapeFlagTagAndValuesAndReusesBufferOfEqualCount) {
  Image source = Filled(3, 2, 2, 1.5);
  source.derivativeFlag = true;
  source.colorTag = 7;
  Image copy;
  copy.Create(4, 3, 1);  // 12 elements, as many as the source
  const double *buffer = copy.data;
  copy.Assign(source);
  EXPECT_EQ(copy.data, buffer);
  EXPECT_TRUE(copy.SameShape(source));
  EXPECT_TRUE(copy.derivativeFlag);
  EXPECT_EQ(copy.colorTag, 7);
  for (int i = 0; i < source.elementCount; ++i) EXPECT_EQ(copy.data[i], source.data[i]);

  // 75 elements do not fit the 12 held so far, so this assignment has to grow the buffer; the last
  // value is then 74.
  Image larger = Filled(5, 5, 3, 0);
  copy = larger;
  EXPECT_EQ(copy.elementCount, 75);
  EXPECT_EQ(copy.data[74], 74.0);
  Image empty;
  copy = empty;
  EXPECT_EQ(copy.data, nullptr);
  EXPECT_EQ(copy.elementCount, 0);
}

TEST(OFImageTest, ScaleSizeResamplesInPlace) {
  Image empty;
  EXPECT_FALSE(empty.ScaleSize(0.5));
  // A horizontal ramp halves to samples at columns 1 and 3.
  Image ramp;
  ramp.Create(5, 5, 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) ramp.data[y * 5 + x] = x;
  ASSERT_TRUE(ramp.ScaleSize(0.5));
  // 5 * 0.5 = 2.5 is cut to 2 in each direction.
  EXPECT_EQ(ramp.width, 2);
  EXPECT_EQ(ramp.height, 2);
  EXPECT_EQ(ramp.elementCount, 4);
  EXPECT_DOUBLE_EQ(ramp.data[0], 1.0);
  EXPECT_DOUBLE_EQ(ramp.data[1], 3.0);
  // Element 3 is column 1 of row 1; the ramp does not vary by row, so it equals element 1.
  EXPECT_DOUBLE_EQ(ramp.data[3], 3.0);
}

TEST(OFImageTest, SubtractIsElementwiseAndTakesTheFirstOperandsShape) {
  Image a = Filled(3, 2, 3, 10);
  a.derivativeFlag = true;
  a.colorTag = 3;
  Image b = Filled(3, 2, 3, 1);
  Image out;
  Subtract(out, a, b);
  ASSERT_TRUE(out.SameShape(a));
  EXPECT_TRUE(out.derivativeFlag);
  EXPECT_EQ(out.colorTag, 3);
  // Both inputs rise by one per element, so (10 + i) - (1 + i) is 9 everywhere.
  for (int i = 0; i < out.elementCount; ++i) EXPECT_EQ(out.data[i], 9.0);
}

TEST(OFImageTest, SubtractOfMismatchedShapesPrintsAndLeavesTheResult) {
  Image a = Filled(3, 2, 3, 0);
  Image b = Filled(3, 2, 1, 0);
  // The shape differs from both operands, so a resize before the shape check would be noticed as
  // well as a write.
  Image out = Filled(2, 2, 1, 42);
  // The capture has to start before the call, since the message goes to standard output.
  zk::test::OutputCapture printed(STDOUT_FILENO);
  Subtract(out, a, b);
  EXPECT_EQ(printed.Finish(), "Error in image dimensions--function OFImage<T>::Subtract()!\n");
  EXPECT_EQ(out.width, 2);
  EXPECT_EQ(out.channels, 1);
  for (int i = 0; i < out.elementCount; ++i) EXPECT_EQ(out.data[i], 42.0 + i);
}

}  // namespace
