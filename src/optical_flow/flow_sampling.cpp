/*
 * Resamples and warps row-major images of interleaved double channels by bilinear interpolation,
 * with the rows shared out by ForRows. The resampling passes and WarpByFlow go through
 * SampleBilinear, which adds into its pixel, so what the destination holds beforehand matters.
 * WarpChannels does the same warp for chosen channels: it computes the corners and weights once
 * per pixel in InsideSample and assigns the results. Outputs must not overlap inputs, since a
 * pixel may read source rows that another chunk is working on.
 */
#include "optical_flow/flow_sampling.h"

#include <algorithm>
#include <cmath>

#include "optical_flow/flow_rows.h"

namespace zk::optical_flow {

void SampleBilinear(const double *array, int32_t width, int32_t height, int32_t channels, double x,
                    double y, double *pixel) {
  // The cast truncates toward zero, so a position between -1 and 0 gives index 0 and a negative
  // fraction, which the clamp turns into 0: x = -0.5 reads column 0 alone.
  int32_t ix = static_cast<int32_t>(x);
  int32_t iy = static_cast<int32_t>(y);
  double fx = std::clamp(x - ix, 0.0, 1.0);
  double fy = std::clamp(y - iy, 0.0, 1.0);
  for (int32_t i = 0; i <= 1; ++i) {
    int32_t row = std::clamp(iy + i, 0, height - 1);
    // Gives 1 - fy for the upper row and fy for the lower one. At the last row both indices clamp
    // to the same row, and the weights still add up to 1.
    double wy = std::fabs(1 - i - fy);
    for (int32_t j = 0; j <= 1; ++j) {
      int32_t column = std::clamp(ix + j, 0, width - 1);
      double weight = std::fabs(1 - j - fx) * wy;
      const double *source = array + (static_cast<int64_t>(row) * width + column) * channels;
      for (int32_t c = 0; c < channels; ++c) pixel[c] += weight * source[c];
    }
  }
}

void ResampleByRatio(const double *source, double *destination, int32_t width, int32_t height,
                     int32_t channels, double ratio) {
  int32_t newWidth = ScaledExtent(width, ratio);
  int32_t newHeight = ScaledExtent(height, ratio);
  // With no pixel to produce, the destination is left untouched.
  if (newWidth <= 0 || newHeight <= 0) return;
  const int64_t rowElements = static_cast<int64_t>(newWidth) * channels;
  ForRows(newHeight, rowElements, [&](int32_t first, int32_t end) {
    // SampleBilinear accumulates, so each chunk first clears the rows it owns.
    std::fill(destination + first * rowElements, destination + end * rowElements, 0.0);
    for (int32_t i = first; i < end; ++i) {
      // Maps positions as if pixels were counted from 1: at ratio 0.5, row 0 reads source row 1
      // and row 4 reads source row 9. The columns below follow the same rule.
      double y = (i + 1) / ratio - 1;
      for (int32_t j = 0; j < newWidth; ++j) {
        double x = (j + 1) / ratio - 1;
        SampleBilinear(source, width, height, channels, x, y,
                       destination + (static_cast<int64_t>(i) * newWidth + j) * channels);
      }
    }
  });
}

// Resamples two images of the same shape in one pass, with a separate ratio for each axis so that
// the new size is met exactly. The samples are added to what the destinations already hold;
// nothing is cleared here.
void ResamplePairToSize(const double *sourceA, double *destinationA, const double *sourceB,
                        double *destinationB, int32_t width, int32_t height, int32_t channels,
                        int32_t newWidth, int32_t newHeight) {
  double rx = static_cast<double>(newWidth) / width;
  double ry = static_cast<double>(newHeight) / height;
  // The factor 2 counts both images, so a chunk holds half as many rows as for one: 640 columns of
  // 3 channels make 3840 values a row and 4 rows a chunk.
  ForRows(newHeight, 2 * static_cast<int64_t>(newWidth) * channels,
          [&](int32_t first, int32_t end) {
            for (int32_t i = first; i < end; ++i) {
              double y = (i + 1) / ry - 1;
              for (int32_t j = 0; j < newWidth; ++j) {
                double x = (j + 1) / rx - 1;
                int64_t at = (static_cast<int64_t>(i) * newWidth + j) * channels;
                SampleBilinear(sourceA, width, height, channels, x, y, destinationA + at);
                SampleBilinear(sourceB, width, height, channels, x, y, destinationB + at);
              }
            }
          });
}

void WarpByFlow(double *output, const double *reference, const double *moving, const double *u,
                const double *v, int32_t width, int32_t height, int32_t channels) {
  const int64_t rowElements = static_cast<int64_t>(width) * channels;
  ForRows(height, rowElements, [&](int32_t first, int32_t end) {
    std::fill(output + first * rowElements, output + end * rowElements, 0.0);
    for (int32_t y = first; y < end; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        int64_t o = static_cast<int64_t>(y) * width + x;
        double nx = x + u[o];
        double ny = y + v[o];
        double *pixel = output + o * channels;
        // Positions off the image take the reference pixel, so output and reference do not differ
        // there. A NaN flow fails these comparisons and lands in that branch too, before any cast
        // to an integer.
        if (nx >= 0 && nx <= width - 1 && ny >= 0 && ny <= height - 1) {
          SampleBilinear(moving, width, height, channels, nx, ny, pixel);
        } else {
          const double *same = reference + o * channels;
          for (int32_t c = 0; c < channels; ++c) pixel[c] = same[c];
        }
      }
    }
  });
}

namespace {

// The four corners of the bilinear sample of SampleBilinear at a position
// (nx, ny) inside the array (borders included), and their weights, in its
// order: row iy then iy + 1, within each column ix then ix + 1.
struct InsideSample {
  const double *corner[4];
  double weight[4];

  // Needs 0 <= nx <= width - 1 and the same for ny, so only the second row and column have to be
  // clamped. For nx = 2.25, ny = 0.5 the weights are 0.375, 0.125, 0.375, 0.125.
  InsideSample(const double *array, int32_t width, int32_t height, int32_t channels, double nx,
               double ny) {
    const int32_t ix = static_cast<int32_t>(nx), iy = static_cast<int32_t>(ny);
    const double fx = std::clamp(nx - ix, 0.0, 1.0), fy = std::clamp(ny - iy, 0.0, 1.0);
    const double wy[2] = {std::fabs(1 - 0 - fy), std::fabs(1 - 1 - fy)};
    const double wx[2] = {std::fabs(1 - 0 - fx), std::fabs(1 - 1 - fx)};
    const int64_t rows[2] = {static_cast<int64_t>(iy) * width,
                             static_cast<int64_t>(std::min(iy + 1, height - 1)) * width};
    const int32_t columns[2] = {ix, std::min(ix + 1, width - 1)};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        corner[2 * i + j] = array + (rows[i] + columns[j]) * channels;
        weight[2 * i + j] = wx[j] * wy[i];
      }
  }
  // Channel c of the sample, added into a cleared pixel.
  double operator()(int32_t c) const {
    // Starting from 0 and adding the corners in SampleBilinear's order repeats its arithmetic on a
    // cleared pixel.
    double sum = 0;
    for (int k = 0; k < 4; ++k) sum += weight[k] * corner[k][c];
    return sum;
  }
};

// All N channels of pixels of N channels (a compile-time count, so the
// channel loops unroll).
template <int32_t N>
struct AllChannelsOf {
  int32_t Count() const { return N; }
  template <typename F>
  void ForEach(F &&f) const {
    for (int32_t c = 0; c < N; ++c) f(c);
  }
};

// The listed channels of pixels of `channels` channels.
struct ListedChannelsOf {
  int32_t channels;
  const ChannelList &list;
  // The count is the distance between pixels, not the number of listed channels; WarpRows uses it
  // to find a pixel.
  int32_t Count() const { return channels; }
  template <typename F>
  void ForEach(F &&f) const {
    for (int32_t c : list.index) f(c);
  }
};

// WarpChannels on rows [first, end) for the channels of `set`.
template <typename Set>
void WarpRows(double *output, const double *reference, const double *moving, const double *u,
              const double *v, int32_t width, int32_t height, const Set &set, int32_t first,
              int32_t end) {
  const int32_t channels = set.Count();
  for (int32_t y = first; y < end; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int64_t o = static_cast<int64_t>(y) * width + x;
      const double nx = x + u[o];
      const double ny = y + v[o];
      double *pixel = output + o * channels;
      if (nx >= 0 && nx <= width - 1 && ny >= 0 && ny <= height - 1) {
        const InsideSample sample(moving, width, height, channels, nx, ny);
        // Assigns rather than adds, so the output needs no clearing, and channels outside the set
        // keep their former values.
        set.ForEach([&](int32_t c) { pixel[c] = sample(c); });
      } else {
        const double *same = reference + o * channels;
        set.ForEach([&](int32_t c) { pixel[c] = same[c]; });
      }
    }
  }
}

// Whether `list` names every channel of `channels`.
bool AllChannels(const ChannelList &list, int32_t channels) {
  // Equal sizes keep the loop below within the list. The order counts as well: 1, 0, 2 is not
  // accepted and takes the listed path, which gives the same values.
  if (static_cast<int32_t>(list.index.size()) != channels) return false;
  for (int32_t c = 0; c < channels; ++c)
    if (list.index[c] != c) return false;
  return true;
}

}  // namespace

void WarpChannels(double *output, const double *reference, const double *moving, const double *u,
                  const double *v, int32_t width, int32_t height, int32_t channels,
                  const ChannelList &list) {
  const bool all = AllChannels(list, channels);
  ForRows(height, static_cast<int64_t>(width) * channels, [&](int32_t first, int32_t end) {
    // One and three channels get a loop with a compile-time count when all are wanted; other
    // counts, and partial lists, go through the list.
    if (all && channels == 1)
      return WarpRows(output, reference, moving, u, v, width, height, AllChannelsOf<1>(), first,
                      end);
    if (all && channels == 3)
      return WarpRows(output, reference, moving, u, v, width, height, AllChannelsOf<3>(), first,
                      end);
    WarpRows(output, reference, moving, u, v, width, height, ListedChannelsOf{channels, list},
             first, end);
  });
}

}  // namespace zk::optical_flow
