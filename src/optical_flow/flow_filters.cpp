/*
 * Smooths, differentiates and averages interleaved images, with plain loops and with row-based
 * forms of the smoothing and central-difference filters that give the same values. The plain
 * filters go pixel by pixel; the fast ones hand whole rows to WeightedRows and clamp column by
 * column only near the left and right borders. Both add the taps from the lowest offset upwards,
 * starting at 0, and that order must stay the same in both for the results to agree exactly.
 * Source and output must be separate buffers, because outputs are written while neighbours are
 * still to be read.
 */
#include "optical_flow/flow_filters.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "optical_flow/flow_rows.h"

namespace zk::optical_flow {
namespace {

// Before normalising, the taps are 1 at the centre, then about 0.6065, 0.1353 and 0.0111 outwards,
// with sum 2.506, so the centre tap ends near 0.399. Dividing by the sum makes a constant image
// keep its value, up to rounding.
std::array<double, 7> MakeSmoothingKernel() {
  std::array<double, 7> kernel{};
  double sum = 0;
  for (int i = -3; i <= 3; ++i) {
    kernel[i + 3] = std::exp(-(i * i) / 2.0);
    sum += kernel[i + 3];
  }
  for (double &tap : kernel) tap /= sum;
  return kernel;
}

// Gives `out` the source's shape, cleared and marked as a derivative.
void PrepareDerivative(const OFImage<double> &source, OFImage<double> &out) {
  // The clearing is needed even when the shape already fits: the central differences accumulate
  // with +=, and the forward differences never write their last column or row.
  if (!out.SameShape(source)) out.Create(source.width, source.height, source.channels);
  out.FillZero();
  out.derivativeFlag = true;
}

}  // namespace

const double *SmoothingKernel() {
  // A function-local static is initialised once, even if several threads arrive together, so the
  // returned pointer stays valid and its contents do not change.
  static const std::array<double, 7> kernel = MakeSmoothingKernel();
  return kernel.data();
}

void GaussianSmoothPairHorizontal(const double *sourceA, double *temporaryA, const double *sourceB,
                                  double *temporaryB, int32_t width, int32_t height,
                                  int32_t channels) {
  const double *kernel = SmoothingKernel();
  for (int32_t y = 0; y < height; ++y) {
    int64_t row = static_cast<int64_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      double *outA = temporaryA + (row + x) * channels;
      double *outB = temporaryB + (row + x) * channels;
      for (int32_t c = 0; c < channels; ++c) outA[c] = outB[c] = 0;
      for (int32_t i = -3; i <= 3; ++i) {
        // Clamping repeats the edge pixel. At x = 0 the offsets -3 to 0 all read column 0, which
        // therefore receives about 0.70 of the total weight.
        int64_t at = (row + std::clamp(x + i, 0, width - 1)) * channels;
        double tap = kernel[i + 3];
        for (int32_t c = 0; c < channels; ++c) {
          outA[c] += tap * sourceA[at + c];
          outB[c] += tap * sourceB[at + c];
        }
      }
    }
  }
}

void GaussianSmoothPairVertical(const double *temporaryA, double *destinationA,
                                const double *temporaryB, double *destinationB, int32_t width,
                                int32_t height, int32_t channels) {
  const double *kernel = SmoothingKernel();
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int64_t o = (static_cast<int64_t>(y) * width + x) * channels;
      double *outA = destinationA + o;
      double *outB = destinationB + o;
      for (int32_t c = 0; c < channels; ++c) outA[c] = outB[c] = 0;
      for (int32_t i = -3; i <= 3; ++i) {
        // Rows are clamped as columns are in the horizontal pass, so the top and bottom rows
        // repeat outwards.
        int64_t at =
            (static_cast<int64_t>(std::clamp(y + i, 0, height - 1)) * width + x) * channels;
        double tap = kernel[i + 3];
        for (int32_t c = 0; c < channels; ++c) {
          outA[c] += tap * temporaryA[at + c];
          outB[c] += tap * temporaryB[at + c];
        }
      }
    }
  }
}

void DerivativeFilterX(const OFImage<double> &source, OFImage<double> &out) {
  PrepareDerivative(source, out);
  const int32_t width = source.width, channels = source.channels;
  for (int32_t y = 0; y < source.height; ++y) {
    int64_t row = static_cast<int64_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      double *pixel = out.data + (row + x) * channels;
      // On a ramp whose value equals x, an interior pixel gets (-8 * (x - 1) + (x - 2) + 8 * (x +
      // 1) - (x + 2)) / 12 = 1. At x = 0 the clamped columns are 0, 0, 0, 1, 2 and the result
      // falls to 8/12 - 2/12 = 0.5.
      for (int32_t k = -2; k <= 2; ++k) {
        const double *from = source.data + (row + std::clamp(x + k, 0, width - 1)) * channels;
        for (int32_t c = 0; c < channels; ++c) pixel[c] += kDerivativeTaps[k + 2] * from[c];
      }
    }
  }
}

void DerivativeFilterY(const OFImage<double> &source, OFImage<double> &out) {
  PrepareDerivative(source, out);
  const int32_t width = source.width, height = source.height, channels = source.channels;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      double *pixel = out.data + (static_cast<int64_t>(y) * width + x) * channels;
      for (int32_t k = -2; k <= 2; ++k) {
        const double *from =
            source.data +
            (static_cast<int64_t>(std::clamp(y + k, 0, height - 1)) * width + x) * channels;
        for (int32_t c = 0; c < channels; ++c) pixel[c] += kDerivativeTaps[k + 2] * from[c];
      }
    }
  }
}

void ForwardDifferenceX(const OFImage<double> &source, OFImage<double> &out) {
  PrepareDerivative(source, out);
  const int32_t width = source.width, channels = source.channels;
  for (int32_t y = 0; y < source.height; ++y) {
    int64_t row = static_cast<int64_t>(y) * width;
    // Stops one column early because the last has no right neighbour; it keeps the 0 from
    // PrepareDerivative. A one-column image comes out all zero.
    for (int32_t x = 0; x + 1 < width; ++x) {
      const double *here = source.data + (row + x) * channels;
      double *pixel = out.data + (row + x) * channels;
      for (int32_t c = 0; c < channels; ++c) pixel[c] = here[c + channels] - here[c];
    }
  }
}

void ForwardDifferenceY(const OFImage<double> &source, OFImage<double> &out) {
  PrepareDerivative(source, out);
  const int64_t stride = static_cast<int64_t>(source.width) * source.channels;
  // Elements a full stride apart are the same channel one row down, so one flat loop covers all
  // channels. The last row keeps its 0.
  for (int32_t y = 0; y + 1 < source.height; ++y) {
    const double *here = source.data + y * stride;
    double *row = out.data + y * stride;
    for (int64_t e = 0; e < stride; ++e) row[e] = here[e + stride] - here[e];
  }
}

void ChannelMean(const OFImage<double> &source, OFImage<double> &out) {
  if (source.channels == 1) {
    // Release sets the element count to 0, so CopyFrom allocates a new buffer instead of reusing
    // the old one. It also means out must not be the source itself, whose values would be gone
    // before the copy.
    out.Release();
    out.CopyFrom(source);
    return;
  }
  if (!out.SameShape(source.width, source.height, 1)) out.Create(source.width, source.height, 1);
  out.derivativeFlag = source.derivativeFlag;
  const int32_t channels = source.channels;
  for (int32_t p = 0; p < source.pixelCount; ++p) {
    const double *pixel = source.data + static_cast<int64_t>(p) * channels;
    double sum = 0;
    for (int32_t c = 0; c < channels; ++c) sum += pixel[c];
    // Channels 3, 4 and 8 give 15 / 3 = 5.
    out.data[p] = sum / channels;
  }
}

}  // namespace zk::optical_flow

namespace zk::optical_flow {

namespace {

// out[e] = sum over taps t of kernel[t] * rows[t][e], accumulated from 0 in
// tap order, for e in [begin, end): the same order as the plain filters,
// with the loop over elements innermost so that it vectorises.
template <int Taps>
void WeightedRows(const double *const *rows, const double *kernel, double *out, int64_t begin,
                  int64_t end) {
  // Local copies cannot be changed by the stores to out, so the compiler need not reload the taps
  // for each element.
  double taps[Taps];
  const double *from[Taps];
  for (int t = 0; t < Taps; ++t) {
    taps[t] = kernel[t];
    from[t] = rows[t];
  }
  for (int64_t e = begin; e < end; ++e) {
    // Starting from +0 matters for signs: a negative tap times +0 is -0, but +0 plus -0 is +0, so
    // all-zero channels stay at +0.
    double sum = 0;
    for (int t = 0; t < Taps; ++t) sum += taps[t] * from[t][e];
    out[e] = sum;
  }
}

// One row of a horizontal filter of `Taps` taps centred on each pixel, with
// clamped borders. The interior runs over whole pixels (all channels); the
// border pixels only over the listed ones.
template <int Taps>
void FilterRow(const double *row, double *out, int32_t width, int32_t channels,
               const double *kernel, const ChannelList &list) {
  constexpr int32_t half = Taps / 2;
  for (int32_t x = 0; x < width; ++x) {
    // True at most once per row, and only if some pixel has all its taps inside. With 7 taps,
    // width 7 leaves one interior pixel, x = 3, while width 6 has none and each pixel takes the
    // clamped path.
    if (x == half && x + half < width) {
      // Interior: x in [half, width - half).
      const double *rows[Taps];
      // Each tap sees the row shifted by its offset, so element e reads the same channel of a
      // neighbouring pixel. The range starts at half * channels, where tap 0 reads element 0 of
      // the row.
      for (int t = 0; t < Taps; ++t) rows[t] = row + static_cast<int64_t>(t - half) * channels;
      WeightedRows<Taps>(rows, kernel, out, static_cast<int64_t>(half) * channels,
                         static_cast<int64_t>(width - half) * channels);
      // Jumps to the last interior pixel, and the loop's increment moves on to the first right
      // border pixel. With width 10 and 7 taps, pixels 3 to 6 are done at once, x becomes 6 and
      // the loop resumes at 7.
      x = width - half - 1;
      continue;
    }
    for (int32_t c : list.index) {
      double sum = 0;
      for (int32_t t = -half; t <= half; ++t)
        sum += kernel[t + half] *
               row[static_cast<int64_t>(std::clamp(x + t, 0, width - 1)) * channels + c];
      out[static_cast<int64_t>(x) * channels + c] = sum;
    }
  }
}

// One row of a vertical filter: the rows at clamped offsets, weighted.
template <int Taps>
void FilterColumnsRow(const double *image, double *out, int32_t y, int32_t width, int32_t height,
                      int32_t channels, const double *kernel) {
  constexpr int32_t half = Taps / 2;
  const int64_t stride = static_cast<int64_t>(width) * channels;
  const double *rows[Taps];
  // Rows beyond the image point to the edge row, so WeightedRows needs no border case and can
  // cover the full stride.
  for (int32_t t = -half; t <= half; ++t)
    rows[t + half] = image + std::clamp(y + t, 0, height - 1) * stride;
  WeightedRows<Taps>(rows, kernel, out + y * stride, 0, stride);
}

}  // namespace

void SmoothChannels(const double *source, double *temporary, double *out, int32_t width,
                    int32_t height, int32_t channels, const ChannelList &list) {
  const double *kernel = SmoothingKernel();
  const int64_t stride = static_cast<int64_t>(width) * channels;
  ForRows(height, stride, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y)
      FilterRow<7>(source + y * stride, temporary + y * stride, width, channels, kernel, list);
  });
  // A separate pass, since an output row needs horizontal results from up to three rows above and
  // below, which may belong to another band of the first pass.
  ForRows(height, stride, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y)
      FilterColumnsRow<7>(temporary, out, y, width, height, channels, kernel);
  });
}

// Allocates and clears nothing, so out must already have its buffer. Unlisted channels of border
// pixels keep whatever out held before.
void DerivativeChannelsX(const OFImage<double> &source, OFImage<double> &out,
                         const ChannelList &list) {
  const int64_t stride = static_cast<int64_t>(source.width) * source.channels;
  ForRows(source.height, stride, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y)
      FilterRow<5>(source.data + y * stride, out.data + y * stride, source.width, source.channels,
                   kDerivativeTaps, list);
  });
}

// The list goes unused because whole rows are filtered, unlisted channels included.
void DerivativeChannelsY(const OFImage<double> &source, OFImage<double> &out, const ChannelList &) {
  ForRows(source.height, static_cast<int64_t>(source.width) * source.channels,
          [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y)
              FilterColumnsRow<5>(source.data, out.data, y, source.width, source.height,
                                  source.channels, kDerivativeTaps);
          });
}

}  // namespace zk::optical_flow
