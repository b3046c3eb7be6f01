// The host's packed RGB pictures converted to an encoder's planar YUV (or
// YUVA) frame: any depth from 8 to 16 bits, chroma kept whole or halved
// across and/or down (each chroma sample the mean of the pixels it covers),
// with the matrix and range the file is tagged with. The picture is
// converted in bands of rows that depend only on its height; each output
// row is computed from its own source rows alone, so bands may run on any
// thread, in any order, and the frame is the same bits either way.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace zk::encode {

// The host's pixel layouts: 8 bits per channel (RGBA, BGRA, RGB), or 16 bits
// per channel in the machine's byte order (RGB48, RGBA64).
enum class InputFormat { kRgba, kBgra, kRgb24, kRgb48, kRgba64 };

// "rgba", "bgra", "rgb24", "rgb48", "rgba64"; false for any other name.
bool InputFormatFromName(const char *name, InputFormat *format);
const char *InputFormatName(InputFormat format);
int InputBytesPerPixel(InputFormat format);
bool InputHasAlpha(InputFormat format);
bool InputIsDeep(InputFormat format);  // 16 bits per channel

// Why the converter cannot write `format` (null when it can): it writes
// planar YUV and YUVA of 8 to 16 bits in the machine's byte order, chroma
// halved at most.
const char *UnwritableFormat(AVPixelFormat format);

// The luma and chroma weights of a matrix tag (BT.601 for bt470bg and
// smpte170m, BT.709, FCC, SMPTE 240M, BT.2020 non-constant); false for a
// matrix the converter does not apply.
bool MatrixWeights(AVColorSpace matrix, double *kr, double *kb);

class PictureConverter {
 public:
  // Rows per band.
  static constexpr int kBandRows = 16;

  // Pictures of width x height in `input` to frames of `output` of
  // coded_width x coded_height (at least the picture's size, a multiple of
  // the chroma subsampling: the extra columns and rows repeat the last ones).
  // False when the format, the matrix or the sizes do not fit.
  bool Init(InputFormat input, int width, int height, AVPixelFormat output, int coded_width,
            int coded_height, AVColorSpace matrix, AVColorRange range);

  int64_t bands() const { return bands_; }
  InputFormat input() const { return input_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int coded_width() const { return coded_width_; }
  int coded_height() const { return coded_height_; }
  // Bytes one row of the host's picture takes.
  size_t row_bytes() const;

  // Converts bands [first, last) of the picture at `pixels` (rows `stride`
  // bytes apart) into `frame` (allocated in the output format and coded
  // size). Safe to call for different bands at once.
  void ConvertBands(const uint8_t *pixels, ptrdiff_t stride, AVFrame *frame, int64_t first,
                    int64_t last) const;

  // The weights applied, for the kernels.
  struct Weights {
    float y[3], u[3], v[3];  // per input code value, before the offsets
    float y_offset, c_offset;
    float alpha;  // output alpha per input code value
    float max;    // largest output code value
  };

 private:
  using Kernel = void (*)(const PictureConverter &, const uint8_t *, ptrdiff_t, AVFrame *, int,
                          int);
  // The rows [first_row, end_row) of one layout: the plain body, and the
  // same compiled for AVX2 (no fused multiply-add, so the same bits) where
  // the processor has it.
  template <typename In, int kChannels, int kR, int kG, int kB, int kA, typename Out, int kHs>
  static void RowsBody(const PictureConverter &converter, const uint8_t *pixels, ptrdiff_t stride,
                       AVFrame *frame, int first_row, int end_row);
  template <typename In, int kChannels, int kR, int kG, int kB, int kA, typename Out, int kHs>
  static void ConvertRows(const PictureConverter &converter, const uint8_t *pixels,
                          ptrdiff_t stride, AVFrame *frame, int first_row, int end_row);
  template <typename In, int kChannels, int kR, int kG, int kB, int kA, typename Out, int kHs>
  static void ConvertRowsAvx2(const PictureConverter &converter, const uint8_t *pixels,
                              ptrdiff_t stride, AVFrame *frame, int first_row, int end_row);
  template <typename Out, int kHs, bool kAvx2>
  static Kernel KernelFor(InputFormat input);

  InputFormat input_ = InputFormat::kRgba;
  int width_ = 0, height_ = 0, coded_width_ = 0, coded_height_ = 0;
  int log2_chroma_h_ = 0;
  bool alpha_out_ = false;
  int64_t bands_ = 0;
  Weights weights_{};
  Kernel kernel_ = nullptr;
};

}  // namespace zk::encode
