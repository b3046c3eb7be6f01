/*
 * Checks how Resize sets the strides and keeps, drops or leaves alone the buffer of a TrackImage,
 * and that a byte view indexes outside memory without owning it.
 */
#include "tracking/track_image.h"

#include <gtest/gtest.h>

namespace {

using zk::tracking::TrackImage;

TEST(TrackImages, ResizeKeepsTheBufferOfAnUnchangedShape) {
  TrackImage image;
  EXPECT_EQ(image.data, nullptr);
  EXPECT_EQ(image.channel_stride, 1);
  zk::tracking::Resize(&image, 4, 5, 3);
  EXPECT_EQ(image.row_stride, 15);
  EXPECT_EQ(image.col_stride, 3);
  float *buffer = image.data;
  image(3, 4, 2) = 7;
  zk::tracking::Resize(&image, 4, 5, 3);
  EXPECT_EQ(image.data, buffer);
  EXPECT_EQ(image(3, 4, 2), 7);
  zk::tracking::Resize(&image, 0, 5, 3);
  EXPECT_EQ(image.data, nullptr);

  // A non-owning image only takes the shape.
  float outside[6] = {};
  TrackImage borrowed;
  borrowed.owns_data = false;
  borrowed.data = outside;
  zk::tracking::Resize(&borrowed, 2, 1, 3);
  EXPECT_EQ(borrowed.data, outside);
  EXPECT_EQ(borrowed.row_stride, 3);

  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
  zk::tracking::ByteImageView view(bytes, 2, 2, 2);
  // Each row is 2 * 2 = 4 values, so (1, 0, 1) is element 4 + 0 + 1 = 5, which holds 6.
  EXPECT_EQ(view(1, 0, 1), 6);
  EXPECT_FALSE(view.owns_data);
}

}  // namespace
