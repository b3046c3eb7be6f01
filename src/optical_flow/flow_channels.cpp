/*
 * Turns a pair of level images into five-channel features and lets later passes work on fewer
 * channels. ActiveChannels scans the images for channels with a nonzero bit pattern, and
 * CompactChannels::Prepare packs the listed ones side by side. Finish has to follow Prepare on the
 * same object, because it scatters warpedCompact through the source indices that Prepare stored.
 * Where ForRows splits the rows, image chunks write separate pixels, while ActiveChannels merges
 * its chunks through an atomic mask.
 */
#include "optical_flow/flow_channels.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "optical_flow/flow_filters.h"
#include "optical_flow/flow_rows.h"
#include "optical_flow/flow_solver.h"

namespace zk::optical_flow {

namespace {
using Image = OFImage<double>;
}  // namespace

void OpticalFlow::MakeFeaturePair(Image &feature1, const Image &level1, Image &feature2,
                                  const Image &level2) {
  // Both levels are walked with level1's size, so level2 must have the same width and height.
  const int32_t width = level1.width, height = level1.height;
  const Image *levels[2] = {&level1, &level2};
  Image *features[2] = {&feature1, &feature2};
  for (int n = 0; n < 2; ++n) {
    const Image &level = *levels[n];
    Image &feature = *features[n];
    feature.Create(level.width, level.height, 5);
    if (level.channels == 3) {
      ForRows(height, 8 * static_cast<int64_t>(width), [&](int32_t first, int32_t end) {
        for (int64_t p = static_cast<int64_t>(first) * width; p < static_cast<int64_t>(end) * width;
             ++p) {
          const double *c = level.data + p * 3;
          double *f = feature.data + p * 5;
          // The weights sum to 1, so a pixel with three equal values keeps that value here. The
          // pixel (10, 20, 30) gives 18.15, with differences 10 and -10; f[1] and f[2] are not
          // written.
          f[0] = 0.587 * c[1] + 0.299 * c[0] + 0.114 * c[2];
          f[3] = c[1] - c[0];
          f[4] = c[1] - c[2];
        }
      });
    } else if (level.channels == 1) {
      // Grey levels have no colour differences: channels 1 to 4 stay zero.
      // The mean of one channel is the channel itself.
      ForRows(height, 6 * static_cast<int64_t>(width), [&](int32_t first, int32_t end) {
        for (int64_t p = static_cast<int64_t>(first) * width; p < static_cast<int64_t>(end) * width;
             ++p)
          feature.data[p * 5] = level.data[p];
      });
    } else {
      Image grey;
      ChannelMean(level, grey);
      for (int64_t p = 0; p < static_cast<int64_t>(width) * height; ++p)
        feature.data[p * 5] = grey.data[p];
    }
  }
}

ChannelList ActiveChannels(const Image &a, const Image &b, const Image &c3, bool skipZero) {
  ChannelList list;
  const int32_t channels = a.channels;
  // The mask below has 32 bits, one per channel, so wider images list every channel instead.
  if (!skipZero || channels > 32) {
    for (int32_t c = 0; c < channels; ++c) list.index.push_back(c);
    return list;
  }
  // One pass over the three images: bit c of a chunk's mask is set when
  // channel c holds anything but +0 there (the bits of +0 are all zero).
  std::atomic<uint32_t> used{0};
  for (const Image *image : {&a, &b, &c3}) {
    ForRows(image->height, static_cast<int64_t>(image->width) * channels,
            [&](int32_t first, int32_t end) {
              uint32_t mask = 0;
              for (int64_t p = first * static_cast<int64_t>(image->width);
                   p < end * static_cast<int64_t>(image->width); ++p) {
                const double *pixel = image->data + p * channels;
                for (int32_t c = 0; c < channels; ++c) {
                  uint64_t bits;
                  std::memcpy(&bits, pixel + c, sizeof bits);
                  // Testing the bits rather than the value counts -0 as used, although -0 == 0 in
                  // floating point.
                  if (bits != 0) mask |= 1u << c;
                }
              }
              // One merge per chunk keeps the shared word out of the pixel loop. OR gives the same
              // mask in whatever order chunks finish, so relaxed ordering is enough.
              used.fetch_or(mask, std::memory_order_relaxed);
            });
  }
  const uint32_t mask = used.load();
  for (int32_t c = 0; c < channels; ++c)
    if (mask & (1u << c)) list.index.push_back(c);
  return list;
}

void CompactChannels::Prepare(const Image &feature1, const Image &feature2, const Image &warped,
                              const ChannelList &active) {
  used = static_cast<int32_t>(active.index.size()) < feature1.channels;
  if (!used) {
    list = active;
    return;
  }
  // Copy reads source, so it must be set before the copies below. Active channels {0, 3, 4} of
  // five give source {0, 3, 4} and list {0, 1, 2}.
  source = active;
  list.index.clear();
  for (size_t c = 0; c < active.index.size(); ++c) list.index.push_back(static_cast<int32_t>(c));
  Copy(feature1, first);
  Copy(feature2, second);
  Copy(warped, warpedCompact);
}

void CompactChannels::Finish(Image &warped) const {
  if (!used) return;
  // K is the full pixel stride and k the compact one. With source {0, 3, 4} and K = 5, compact
  // element 7 (pixel 2, c = 1) goes to full element 13; dropped channels keep their contents.
  const int32_t K = warped.channels, k = warpedCompact.channels, width = warped.width;
  ForRows(warped.height, static_cast<int64_t>(width) * K, [&](int32_t first, int32_t end) {
    for (int64_t p = static_cast<int64_t>(first) * width; p < static_cast<int64_t>(end) * width;
         ++p)
      for (int32_t c = 0; c < k; ++c)
        warped.data[p * K + source.index[c]] = warpedCompact.data[p * k + c];
  });
}

void CompactChannels::Copy(const Image &from, Image &to) const {
  const int32_t K = from.channels, k = static_cast<int32_t>(source.index.size());
  const int32_t width = from.width;
  EnsureShape(to, from.width, from.height, k);
  ForRows(from.height, static_cast<int64_t>(width) * K, [&](int32_t first, int32_t end) {
    for (int64_t p = static_cast<int64_t>(first) * width; p < static_cast<int64_t>(end) * width;
         ++p)
      for (int32_t c = 0; c < k; ++c) to.data[p * k + c] = from.data[p * K + source.index[c]];
  });
}

}  // namespace zk::optical_flow
