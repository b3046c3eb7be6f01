// Packed RGB(A) to planar YUV(A): the weights of the matrix and range, and
// kernels that work through each band in tiles of pixels held as floats
// (the same operations, in the same order, for a pixel wherever it lies), so
// that a band gives the same bits on any thread.
#include "encode/picture_converter.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zk::encode {
namespace {

struct InputLayout {
  const char *name;
  int bytes_per_pixel;
  bool alpha;
  // Channels of 16 bits rather than 8; Init takes 65535 instead of 255 as the input's maximum from
  // this.
  bool deep;
};

const InputLayout &LayoutOf(InputFormat format) {
  // Indexed by the enum's value, so the entries must stay in the order of InputFormat.
  static const InputLayout layouts[] = {{"rgba", 4, true, false},
                                        {"bgra", 4, true, false},
                                        {"rgb24", 3, false, false},
                                        {"rgb48", 6, false, true},
                                        {"rgba64", 8, true, true}};
  return layouts[static_cast<int>(format)];
}

// Pixels per tile: a multiple of every chroma step, small enough that a
// tile's floats stay on the stack and in the first-level cache.
constexpr int kTile = 64;

template <typename In>
inline float Load(const uint8_t *at) {
  In value;
  // Copied rather than read through a cast pointer, because a row may start at an address not
  // aligned for 16-bit values. The channel is taken in the machine's byte order.
  std::memcpy(&value, at, sizeof value);
  return static_cast<float>(value);
}

// Rounds to the nearest code value within [0, max].
template <typename Out>
inline Out Code(float value, float max) {
  // Clamping is needed even for valid input: full-range 8-bit pure blue gives 0.5 x 255 + 128 =
  // 255.5 for U, which has to become 255. Since nothing negative remains, adding 0.5 and
  // truncating rounds to nearest.
  const float clamped = std::min(std::max(value, 0.0f), max);
  return static_cast<Out>(static_cast<int>(clamped + 0.5f));
}

// linesize counts bytes, so the offset is added before the cast to the sample type.
template <typename Out>
inline Out *RowOf(AVFrame *frame, int plane, int row) {
  return reinterpret_cast<Out *>(frame->data[plane] +
                                 static_cast<ptrdiff_t>(row) * frame->linesize[plane]);
}

// One tile of one source row as floats: columns [x, x + n) with those past
// the picture's last column repeating it; the alpha only when `alpha` (else
// `a` is left alone).
template <typename In, int kChannels, int kR, int kG, int kB, int kA>
inline void Unpack(const uint8_t *row, int x, int n, int width, bool alpha, float opaque, float *r,
                   float *g, float *b, float *a) {
  constexpr int kStep = kChannels * static_cast<int>(sizeof(In));
  // kA is -1 for layouts without alpha. The offset then becomes 0 and goes unused, since the same
  // test picks `opaque` instead of a load.
  constexpr int kAlpha = (kA >= 0 ? kA : 0) * static_cast<int>(sizeof(In));
  // Tiles wholly inside the picture need no clamp per column; only a tile reaching past the right
  // edge takes the slower loop below.
  if (x + n <= width) {
    const uint8_t *p = row + static_cast<ptrdiff_t>(x) * kStep;
    for (int i = 0; i < n; ++i) {
      r[i] = Load<In>(p + i * kStep + kR * sizeof(In));
      g[i] = Load<In>(p + i * kStep + kG * sizeof(In));
      b[i] = Load<In>(p + i * kStep + kB * sizeof(In));
    }
    if (alpha)
      for (int i = 0; i < n; ++i) a[i] = kA >= 0 ? Load<In>(p + i * kStep + kAlpha) : opaque;
    return;
  }
  for (int i = 0; i < n; ++i) {
    // With a width of 1919 coded as 1920, the last tile starts at 1856 and its final column, 1919,
    // reads column 1918 again.
    const uint8_t *p = row + static_cast<ptrdiff_t>(std::min(x + i, width - 1)) * kStep;
    r[i] = Load<In>(p + kR * sizeof(In));
    g[i] = Load<In>(p + kG * sizeof(In));
    b[i] = Load<In>(p + kB * sizeof(In));
    if (alpha) a[i] = kA >= 0 ? Load<In>(p + kAlpha) : opaque;
  }
}

}  // namespace

bool InputFormatFromName(const char *name, InputFormat *format) {
  // The loop's bound makes kRgba64 the last format by name: one added after it would not be found.
  // Names must match exactly, and *format is left alone when none does.
  for (int i = 0; i <= static_cast<int>(InputFormat::kRgba64); ++i)
    if (std::strcmp(name, LayoutOf(static_cast<InputFormat>(i)).name) == 0) {
      *format = static_cast<InputFormat>(i);
      return true;
    }
  return false;
}

const char *InputFormatName(InputFormat format) { return LayoutOf(format).name; }
int InputBytesPerPixel(InputFormat format) { return LayoutOf(format).bytes_per_pixel; }
bool InputHasAlpha(InputFormat format) { return LayoutOf(format).alpha; }
bool InputIsDeep(InputFormat format) { return LayoutOf(format).deep; }

// Null means the format can be written; otherwise the result is a static phrase for the caller's
// message. What passes here is what the kernels rely on: separate planes, one sample of one or two
// bytes per step, and chroma halved at most.
const char *UnwritableFormat(AVPixelFormat format) {
  const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(format);
  if (d == nullptr) return "it is not a pixel format";
  if ((d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                   AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER)) != 0 ||
      d->nb_components < 3)
    return "it is not a YUV format";
  if ((d->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) return "it is not planar";
  if ((d->flags & AV_PIX_FMT_FLAG_BE) != 0) return "it is big-endian";
  // The kernels come with a horizontal step of 1 or 2, and their tile buffers hold two rows, so a
  // stronger reduction has nowhere to go.
  if (d->log2_chroma_w > 1 || d->log2_chroma_h > 1) return "its chroma is reduced more than half";
  const int depth = d->comp[0].depth;
  for (int c = 0; c < d->nb_components; ++c) {
    // This turns away semi-planar formats: in NV12, U and V share plane 1, so component 2 fails
    // the plane test. P010 keeps its bits at the top of each word and would fail on the shift as
    // well.
    const AVComponentDescriptor &comp = d->comp[c];
    // One component per plane, each plane its own, low bits first.
    if (comp.plane != c || comp.shift != 0 || comp.offset != 0 || comp.depth != depth ||
        comp.step != (depth > 8 ? 2 : 1))
      return "its planes are not one component each";
  }
  if (depth < 8 || depth > 16) return "its depth is not from 8 to 16 bits";
  return nullptr;
}

// Gives only the red and blue luma weights; Init derives green as the rest. A matrix not listed,
// the unspecified one included, returns false with the outputs untouched.
bool MatrixWeights(AVColorSpace matrix, double *kr, double *kb) {
  switch (matrix) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      *kr = 0.299, *kb = 0.114;
      return true;
    case AVCOL_SPC_BT709:
      *kr = 0.2126, *kb = 0.0722;
      return true;
    case AVCOL_SPC_FCC:
      *kr = 0.30, *kb = 0.11;
      return true;
    case AVCOL_SPC_SMPTE240M:
      *kr = 0.212, *kb = 0.087;
      return true;
    case AVCOL_SPC_BT2020_NCL:
      *kr = 0.2627, *kb = 0.0593;
      return true;
    default:
      return false;
  }
}

// The bytes of pixels in one input row, without padding: the least distance between rows that do
// not overlap.
size_t PictureConverter::row_bytes() const {
  return static_cast<size_t>(width_) * InputBytesPerPixel(input_);
}

template <typename In, int kChannels, int kR, int kG, int kB, int kA, typename Out, int kHs>
__attribute__((always_inline)) inline void PictureConverter::RowsBody(const PictureConverter &c,
                                                                      const uint8_t *pixels,
                                                                      ptrdiff_t stride,
                                                                      AVFrame *frame, int first_row,
                                                                      int end_row) {
  const Weights &w = c.weights_;
  const int vs = 1 << c.log2_chroma_h_;
  const float opaque = sizeof(In) == 1 ? 255.0f : 65535.0f;
  float r[2][kTile], g[2][kTile], b[2][kTile], a[2][kTile];
  // Goes by whole chroma rows. A band has to start on a multiple of vs, or two luma rows of one
  // chroma row would be split between bands.
  for (int y = first_row; y < end_row; y += vs) {
    const int chroma_row = y >> c.log2_chroma_h_;
    for (int x = 0; x < c.coded_width_; x += kTile) {
      const int n = std::min(kTile, c.coded_width_ - x);
      for (int j = 0; j < vs; ++j) {
        // Rows below the picture repeat its last one: for a height of 1079 coded as 1080, row 1079
        // reads row 1078.
        const int source_row = std::min(y + j, c.height_ - 1);
        Unpack<In, kChannels, kR, kG, kB, kA>(pixels + source_row * stride, x, n, c.width_,
                                              c.alpha_out_, opaque, r[j], g[j], b[j], a[j]);
        Out *luma = RowOf<Out>(frame, 0, y + j) + x;
        for (int i = 0; i < n; ++i)
          luma[i] =
              Code<Out>(w.y[0] * r[j][i] + w.y[1] * g[j][i] + w.y[2] * b[j][i] + w.y_offset, w.max);
        if (c.alpha_out_) {
          Out *alpha = RowOf<Out>(frame, 3, y + j) + x;
          for (int i = 0; i < n; ++i) alpha[i] = Code<Out>(w.alpha * a[j][i], w.max);
        }
      }
      // Each chroma sample from the sums of the kHs x vs pixels it covers
      // (the weights are divided by their count): the rows first, then the
      // columns.
      if (vs == 2)
        for (int i = 0; i < n; ++i) {
          // Adds into row 0 in place, which destroys the values luma was made from. It must
          // therefore stay after the loop above, which has written luma and alpha for both rows.
          r[0][i] += r[1][i];
          g[0][i] += g[1][i];
          b[0][i] += b[1][i];
        }
      Out *u = RowOf<Out>(frame, 1, chroma_row) + x / kHs;
      Out *v = RowOf<Out>(frame, 2, chroma_row) + x / kHs;
      // n is a multiple of kHs even in a short last tile, because Init requires that of the coded
      // width; no column is left without its partner.
      for (int i = 0; i < n / kHs; ++i) {
        const float sr = kHs == 2 ? r[0][2 * i] + r[0][2 * i + 1] : r[0][i];
        const float sg = kHs == 2 ? g[0][2 * i] + g[0][2 * i + 1] : g[0][i];
        const float sb = kHs == 2 ? b[0][2 * i] + b[0][2 * i + 1] : b[0][i];
        // Four blue pixels in limited-range 8-bit 4:2:0 sum to 1020; the weight 0.5 x 224 / 255 /
        // 4 turns that into 112, and the offset of 128 makes it 240.
        u[i] = Code<Out>(w.u[0] * sr + w.u[1] * sg + w.u[2] * sb + w.c_offset, w.max);
        v[i] = Code<Out>(w.v[0] * sr + w.v[1] * sg + w.v[2] * sb + w.c_offset, w.max);
      }
    }
  }
}

template <typename In, int kChannels, int kR, int kG, int kB, int kA, typename Out, int kHs>
void PictureConverter::ConvertRows(const PictureConverter &c, const uint8_t *pixels,
                                   ptrdiff_t stride, AVFrame *frame, int first_row, int end_row) {
  RowsBody<In, kChannels, kR, kG, kB, kA, Out, kHs>(c, pixels, stride, frame, first_row, end_row);
}

// The same body built with AVX2 allowed. RowsBody is forced inline so that it is compiled for the
// target of whichever wrapper holds it; this one may run only where the processor has AVX2.
template <typename In, int kChannels, int kR, int kG, int kB, int kA, typename Out, int kHs>
__attribute__((target("avx2"))) void PictureConverter::ConvertRowsAvx2(const PictureConverter &c,
                                                                       const uint8_t *pixels,
                                                                       ptrdiff_t stride,
                                                                       AVFrame *frame,
                                                                       int first_row, int end_row) {
  RowsBody<In, kChannels, kR, kG, kB, kA, Out, kHs>(c, pixels, stride, frame, first_row, end_row);
}

template <typename Out, int kHs, bool kAvx2>
PictureConverter::Kernel PictureConverter::KernelFor(InputFormat input) {
// The numbers are the channel count and the positions of R, G, B and A within a pixel, so BGRA is
// 4, 2, 1, 0, 3, and -1 marks a missing alpha. The macro is variadic because the template
// arguments contain commas.
#define ZK_KERNEL(...) (kAvx2 ? &ConvertRowsAvx2<__VA_ARGS__> : &ConvertRows<__VA_ARGS__>)
  switch (input) {
    case InputFormat::kRgba:
      return ZK_KERNEL(uint8_t, 4, 0, 1, 2, 3, Out, kHs);
    case InputFormat::kBgra:
      return ZK_KERNEL(uint8_t, 4, 2, 1, 0, 3, Out, kHs);
    case InputFormat::kRgb24:
      return ZK_KERNEL(uint8_t, 3, 0, 1, 2, -1, Out, kHs);
    case InputFormat::kRgb48:
      return ZK_KERNEL(uint16_t, 3, 0, 1, 2, -1, Out, kHs);
    case InputFormat::kRgba64:
      return ZK_KERNEL(uint16_t, 4, 0, 1, 2, 3, Out, kHs);
  }
#undef ZK_KERNEL
  // Reached only by a value outside the enum; Init then reports failure.
  return nullptr;
}

// Has to return true before ConvertBands is called, as it picks the kernel that ConvertBands calls
// without a check.
bool PictureConverter::Init(InputFormat input, int width, int height, AVPixelFormat output,
                            int coded_width, int coded_height, AVColorSpace matrix,
                            AVColorRange range) {
  // Cleared first, so a failed call does not leave the kernel of an earlier setup in place.
  kernel_ = nullptr;
  double kr = 0, kb = 0;
  if (UnwritableFormat(output) != nullptr || !MatrixWeights(matrix, &kr, &kb)) return false;
  const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(output);
  const int hs = 1 << d->log2_chroma_w, vs = 1 << d->log2_chroma_h;
  // The coded size may exceed the picture, the rest being filled by repeating edges, but it must
  // divide evenly into chroma samples.
  if (width < 1 || height < 1 || coded_width < width || coded_height < height ||
      coded_width % hs != 0 || coded_height % vs != 0)
    return false;
  input_ = input;
  width_ = width, height_ = height;
  coded_width_ = coded_width, coded_height_ = coded_height;
  log2_chroma_h_ = d->log2_chroma_h;
  alpha_out_ = d->nb_components == 4;
  // Rounded up, so a remainder of rows gets a shorter band of its own.
  bands_ = (coded_height + kBandRows - 1) / kBandRows;

  const int depth = d->comp[0].depth;
  const double input_max = InputIsDeep(input) ? 65535.0 : 255.0;
  const double output_max = static_cast<double>((1 << depth) - 1);
  // Limited-range levels are defined for 8 bits and grow with the depth: at 10 bits the step is 4,
  // which puts black at 64 and white at (16 + 219) x 4 = 940.
  const double step = static_cast<double>(1 << (depth - 8));
  const bool full = range == AVCOL_RANGE_JPEG;
  const double luma_scale = (full ? output_max : 219.0 * step) / input_max;
  // Divided by the pixels per chroma sample because the kernel sums them without averaging: by 4
  // for 4:2:0, by 2 for 4:2:2.
  const double chroma_scale = (full ? output_max : 224.0 * step) / input_max / (hs * vs);
  const double kg = 1.0 - kr - kb;
  const double y[3] = {kr, kg, kb};
  // Blue minus luma, scaled to reach 0.5 at pure blue. The three weights sum to zero, so a grey
  // pixel lands on the chroma offset; v does the same with red.
  const double u[3] = {-kr / (2 * (1 - kb)), -kg / (2 * (1 - kb)), 0.5};
  const double v[3] = {0.5, -kg / (2 * (1 - kr)), -kb / (2 * (1 - kr))};
  for (int i = 0; i < 3; ++i) {
    weights_.y[i] = static_cast<float>(y[i] * luma_scale);
    weights_.u[i] = static_cast<float>(u[i] * chroma_scale);
    weights_.v[i] = static_cast<float>(v[i] * chroma_scale);
  }
  weights_.y_offset = static_cast<float>(full ? 0.0 : 16.0 * step);
  weights_.c_offset = static_cast<float>(full ? (1 << (depth - 1)) : 128.0 * step);
  // Alpha uses the full scale even when the colours are limited-range: an opaque 255 becomes 1023
  // at 10 bits.
  weights_.alpha = static_cast<float>(output_max / input_max);
  weights_.max = static_cast<float>(output_max);

  // Asked once per process; later calls reuse the answer.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  // Sample size and horizontal step are template parameters, fixed here for the whole picture. The
  // vertical step is not among them: the kernel reads it from log2_chroma_h_.
  if (depth > 8 && hs == 2)
    kernel_ = avx2 ? KernelFor<uint16_t, 2, true>(input) : KernelFor<uint16_t, 2, false>(input);
  else if (depth > 8)
    kernel_ = avx2 ? KernelFor<uint16_t, 1, true>(input) : KernelFor<uint16_t, 1, false>(input);
  else if (hs == 2)
    kernel_ = avx2 ? KernelFor<uint8_t, 2, true>(input) : KernelFor<uint8_t, 2, false>(input);
  else
    kernel_ = avx2 ? KernelFor<uint8_t, 1, true>(input) : KernelFor<uint8_t, 1, false>(input);
  return kernel_ != nullptr;
}

// Handles bands [first, last), so an empty range does nothing. It changes no member and writes
// only the rows of its own bands, so calls on separate ranges can share one converter and frame.
// The frame needs the format and coded size given to Init.
void PictureConverter::ConvertBands(const uint8_t *pixels, ptrdiff_t stride, AVFrame *frame,
                                    int64_t first, int64_t last) const {
  for (int64_t band = first; band < last; ++band) {
    const int begin = static_cast<int>(band) * kBandRows;
    const int end = std::min(coded_height_, begin + kBandRows);
    kernel_(*this, pixels, stride, frame, begin, end);
  }
}

}  // namespace zk::encode
