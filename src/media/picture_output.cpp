// The conversion of decoded frames into the delivered picture, and changes
// of the output settings on a live handle.
#include "media/picture_output.h"

#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "frame/guard.h"
#include "media/filter_library.h"
#include "zk.h"

namespace zk::media {
namespace {

// The largest side zk_set_output accepts.
constexpr int32_t kMaxOutputSide = 16384;

// The scaler's flags of each ZK_SCALE_* filter and the CLI's name for them,
// in the order of the codes.
struct ScaleFilter {
  int flags;
  const char *name;
};
constexpr ScaleFilter kScaleFilters[] = {{SWS_POINT, "neighbor"},
                                         {SWS_BILINEAR, "bilinear"},
                                         {SWS_BICUBIC, "bicubic"},
                                         {SWS_AREA, "area"}};

// The filter of a code SetOutput has checked (the nearest one otherwise).
const ScaleFilter &FilterOf(int32_t filter) {
  return kScaleFilters[filter >= ZK_SCALE_NEAREST && filter <= ZK_SCALE_AREA ? filter : 0];
}

// FFmpeg's pixel format of each ZK_PIXEL_* layout and its bytes per pixel,
// in the order of the codes.
struct Layout {
  AVPixelFormat format;
  int32_t bytes;
};
constexpr Layout kLayouts[] = {
    {AV_PIX_FMT_RGB24, 3}, {AV_PIX_FMT_RGBA, 4}, {AV_PIX_FMT_BGRA, 4}, {AV_PIX_FMT_RGB48LE, 6}};

// The layout of a code SetOutput has checked (RGB24 otherwise).
const Layout &LayoutOf(int32_t layout) {
  return kLayouts[layout >= ZK_PIXEL_RGB && layout <= ZK_PIXEL_RGB48 ? layout : 0];
}

// The full-range "yuvj" formats as the scaler wants them: the plain format,
// with the range said separately (it warns about the deprecated ones).
AVPixelFormat WithoutJpegRange(AVPixelFormat format, bool *full) {
  *full = true;
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      return AV_PIX_FMT_YUV411P;
    default:
      *full = false;
      return format;
  }
}

// The YCbCr-to-RGB coefficients of a matrix, chosen as the CLI's scale
// filter chooses them: the stream's own, BT.601 where it names none the
// scaler knows.
const int *CoefficientsOf(AVColorSpace space) {
  const bool known =
      space >= AVCOL_SPC_BT709 && space <= AVCOL_SPC_BT2020_CL && space != AVCOL_SPC_YCGCO;
  return sws_getCoefficients(known ? space : AVCOL_SPC_BT470BG);
}

// Hands the stream's matrix and range to the scaler, as the CLI's scale
// filter does for every frame.
void SetColourDetails(SwsContext *scaler, const AVFrame &frame, bool jpeg_format) {
  int *inverse = nullptr;
  int *table = nullptr;
  int source_full = 0;
  int destination_full = 0;
  int brightness = 0;
  int contrast = 0;
  int saturation = 0;
  sws_getColorspaceDetails(scaler, &inverse, &source_full, &table, &destination_full, &brightness,
                           &contrast, &saturation);
  const int *coefficients = CoefficientsOf(frame.colorspace);
  if (jpeg_format)
    source_full = 1;
  else if (frame.color_range != AVCOL_RANGE_UNSPECIFIED)
    source_full = frame.color_range == AVCOL_RANGE_JPEG;
  sws_setColorspaceDetails(scaler, coefficients, source_full, coefficients, destination_full,
                           brightness, contrast, saturation);
}

// A picture buffer of the record's output, its rows `align`-byte aligned (1:
// packed); null after logging why.
AVFrame *NewPicture(const zk_decoder *d, int align) {
  AVFrame *frame = av_frame_alloc();
  ZK_FAIL_IF(frame == nullptr, nullptr, AV_LOG_ERROR, "Could not allocate frame\n");
  frame->format = OutputPixelFormat(d->out_format);
  frame->width = d->out_width;
  frame->height = d->out_height;
  if (av_frame_get_buffer(frame, align) < 0) av_frame_free(&frame);
  ZK_FAIL_IF(frame == nullptr, nullptr, AV_LOG_ERROR, "Could not allocate frameRGB\n");
  return frame;
}

bool AllocatePicture(zk_decoder *d) {
  // Every path delivers from this buffer: rows of exactly width x bytes per
  // pixel following each other directly.
  d->rgb_frame = NewPicture(d, 1);
  if (d->rgb_frame == nullptr) return false;
  if (d->conversion != Conversion::kScaler) return true;
  // The scaler's vector code leaves the last columns of a 4:2:0 picture
  // unwritten when rows are packed, so it writes padded rows, copied into the
  // packed picture; rows that FFmpeg would not pad are written in place.
  d->scaled_frame = NewPicture(d, 0);
  if (d->scaled_frame == nullptr) return false;
  if (d->scaled_frame->linesize[0] == d->out_width * OutputBytesPerPixel(d->out_format))
    av_frame_free(&d->scaled_frame);
  return true;
}

const char kToneMap[] =
    "format=gbrpf32le,zscale=t=linear:npl=100:p=bt709,tonemap=tonemap=hable:desat=0,"
    "zscale=t=bt709:m=bt709:r=full";
const char kPrimaries[] = "zscale=p=bt709:t=bt709:m=bt709";

// The graph of the tone-mapping or primaries path. The tone-mapping graph
// scales only when the delivered size differs from the video's own, with
// the graph's default scaling unless another filter than the nearest one is
// asked; the primaries graph ends in the scale step the CLI is given.
std::string GraphDescription(const zk_decoder *d) {
  char scale[96];
  std::snprintf(scale, sizeof scale, ",scale=%d:%d", d->out_width, d->out_height);
  std::string flags = std::string(":flags=") + FilterOf(d->out_filter).name;
  if (d->conversion == Conversion::kPrimaries) return kPrimaries + (scale + flags);
  const bool resized =
      d->out_width != d->video_codec->width || d->out_height != d->video_codec->height;
  if (d->out_filter != ZK_SCALE_NEAREST) return kToneMap + (scale + flags);
  return resized ? kToneMap + std::string(scale) : std::string(kToneMap);
}

bool PrepareGraph(zk_decoder *d) {
  d->filtered_frame = av_frame_alloc();
  ZK_FAIL_IF(d->filtered_frame == nullptr, false, AV_LOG_ERROR, "Could not allocate frame\n");
  const std::string description = GraphDescription(d);
  const int ret = init_filters(d, description.c_str(), OutputPixelFormat(d->out_format));
  ZK_FAIL_IF_CAUSE(ret < 0, false, AV_LOG_ERROR, Cause::FromAvError(ret).c_str(),
                   "Could not build the %s graph\n",
                   d->conversion == Conversion::kToneMap ? "tone-mapping" : "colour conversion");
  return true;
}

uint8_t *ConvertScaled(zk_decoder *d, AVFrame *frame) {
  if (frame->width != d->converter_width || frame->height != d->converter_height ||
      frame->format != d->converter_format || frame->colorspace != d->converter_space ||
      frame->color_range != d->converter_range) {
    if (!MakeConverter(d, *frame)) return nullptr;
  }
  AVFrame *scaled = d->scaled_frame != nullptr ? d->scaled_frame : d->rgb_frame;
  // The scaler reads the frame's format; a "yuvj" one is its plain twin here.
  const int format = frame->format;
  frame->format = d->converter_source_format;
  const int ret = sws_scale_frame(d->converter, scaled, frame);
  frame->format = format;
  ZK_FAIL_IF_CAUSE(ret < 0, nullptr, AV_LOG_ERROR, Cause::FromAvError(ret).c_str(),
                   "Error converting the picture\n");
  if (scaled != d->rgb_frame)
    av_image_copy_plane(d->rgb_frame->data[0], d->rgb_frame->linesize[0], scaled->data[0],
                        scaled->linesize[0], d->out_width * OutputBytesPerPixel(d->out_format),
                        d->out_height);
  return d->rgb_frame->data[0];
}

uint8_t *ConvertInGraph(zk_decoder *d, AVFrame *frame) {
  const AVCodecContext *c = d->video_codec;
  frame->colorspace = c->colorspace;
  frame->color_primaries = c->color_primaries;
  frame->color_trc = c->color_trc;
  frame->color_range = c->color_range;
  // The graph exists, so the filter library is loaded.
  const FilterLibrary *f = Filters();
  ZK_FAIL_IF(f->buffersrc_add_frame_flags(d->source, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0,
             nullptr, AV_LOG_ERROR, "Error while feeding the filtergraph\n");
  // One frame comes out per frame fed; should there be more, the last wins.
  // Each is copied into the packed picture, whatever the graph's row padding.
  bool delivered = false;
  const AVPixelFormat format = OutputPixelFormat(d->out_format);
  while (f->buffersink_get_frame(d->sink, d->filtered_frame) >= 0) {
    AVFrame *out = d->filtered_frame;
    if (out->format == format && out->width == d->out_width && out->height == d->out_height) {
      av_image_copy_plane(d->rgb_frame->data[0], d->rgb_frame->linesize[0], out->data[0],
                          out->linesize[0], d->out_width * OutputBytesPerPixel(d->out_format),
                          d->out_height);
      delivered = true;
    } else {
      ReportFailure(AV_LOG_ERROR, nullptr, "Tone-mapped picture is %dx%d, expected %dx%d\n",
                    out->width, out->height, d->out_width, d->out_height);
    }
    av_frame_unref(out);
  }
  return delivered ? d->rgb_frame->data[0] : nullptr;
}

// The record's output moved out (the record left without one).
KeptOutput Take(zk_decoder *d) {
  KeptOutput s;
  s.width = d->out_width;
  s.height = d->out_height;
  s.format = d->out_format;
  s.filter = d->out_filter;
  s.picture = d->rgb_frame;
  s.scaled = d->scaled_frame;
  s.filtered = d->filtered_frame;
  s.converter = d->converter;
  s.graph = d->graph;
  s.source = d->source;
  s.sink = d->sink;
  s.converter_width = d->converter_width;
  s.converter_height = d->converter_height;
  s.converter_format = d->converter_format;
  s.converter_source_format = d->converter_source_format;
  s.converter_space = d->converter_space;
  s.converter_range = d->converter_range;
  d->rgb_frame = d->scaled_frame = d->filtered_frame = nullptr;
  d->converter = nullptr;
  d->graph = nullptr;
  d->source = d->sink = nullptr;
  d->converter_format = -1;
  return s;
}

// Releases the record's output and puts `s` in its place.
void Put(zk_decoder *d, const KeptOutput &s) {
  ReleaseConversion(d);
  av_frame_free(&d->rgb_frame);
  d->out_width = s.width;
  d->out_height = s.height;
  d->out_format = s.format;
  d->out_filter = s.filter;
  d->rgb_frame = s.picture;
  d->scaled_frame = s.scaled;
  d->filtered_frame = s.filtered;
  d->converter = s.converter;
  d->graph = s.graph;
  d->source = s.source;
  d->sink = s.sink;
  d->converter_width = s.converter_width;
  d->converter_height = s.converter_height;
  d->converter_format = s.converter_format;
  d->converter_source_format = s.converter_source_format;
  d->converter_space = s.converter_space;
  d->converter_range = s.converter_range;
}

// Releases a kept output. Its picture, when it is the one the last picture
// call handed out, stays readable until the next picture call.
void Release(zk_decoder *d, KeptOutput *s) {
  if (s->picture != nullptr && s->picture == d->delivered_frame) {
    av_frame_free(&d->retired_frame);
    d->retired_frame = s->picture;
  } else {
    av_frame_free(&s->picture);
  }
  av_frame_free(&s->scaled);
  av_frame_free(&s->filtered);
  sws_freeContext(s->converter);
  if (s->graph != nullptr) Filters()->graph_free(&s->graph);
  *s = KeptOutput();
}

bool Matches(const KeptOutput &s, int32_t width, int32_t height, int32_t format, int32_t filter) {
  return s.picture != nullptr && s.width == width && s.height == height && s.format == format &&
         s.filter == filter;
}

}  // namespace

Conversion ConversionFor(const AVCodecContext *codec) {
  if (codec->color_trc == AVCOL_TRC_SMPTE2084 || codec->color_trc == AVCOL_TRC_ARIB_STD_B67)
    return Conversion::kToneMap;
  if (codec->color_primaries == AVCOL_PRI_BT2020) return Conversion::kPrimaries;
  return Conversion::kScaler;
}

AVPixelFormat OutputPixelFormat(int32_t layout) { return LayoutOf(layout).format; }

int32_t OutputBytesPerPixel(int32_t layout) { return LayoutOf(layout).bytes; }

bool MakeConverter(zk_decoder *d, const AVFrame &frame) {
  sws_freeContext(d->converter);
  d->converter = nullptr;
  const AVPixelFormat format = static_cast<AVPixelFormat>(frame.format);
  bool jpeg_format = false;
  const AVPixelFormat source = WithoutJpegRange(format, &jpeg_format);
  // The scaler asserts (stopping the process) on a pixel format it cannot
  // read, such as the "none" of a stream whose format is unknown, so such
  // sources and empty sizes are refused before it is built.
  const bool buildable = source != AV_PIX_FMT_NONE && sws_isSupportedInput(source) > 0 &&
                         frame.width > 0 && frame.height > 0 && d->out_width > 0 &&
                         d->out_height > 0;
  if (buildable) d->converter = sws_alloc_context();
  if (d->converter != nullptr) {
    SwsContext *c = d->converter;
    av_opt_set_int(c, "srcw", frame.width, 0);
    av_opt_set_int(c, "srch", frame.height, 0);
    av_opt_set_int(c, "src_format", source, 0);
    av_opt_set_int(c, "dstw", d->out_width, 0);
    av_opt_set_int(c, "dsth", d->out_height, 0);
    av_opt_set_int(c, "dst_format", OutputPixelFormat(d->out_format), 0);
    av_opt_set_int(c, "sws_flags", FilterOf(d->out_filter).flags, 0);
    if (jpeg_format) av_opt_set_int(c, "src_range", 1, 0);
    // The picture may be split over FFmpeg's slice threads.
    av_opt_set_int(c, "threads", d->threads, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0) {
      sws_freeContext(c);
      d->converter = nullptr;
    }
  }
  if (d->converter == nullptr) {
    const char *name = av_get_pix_fmt_name(format);
    ReportFailure(AV_LOG_ERROR, nullptr, "Could not create the RGB converter for %s %dx%d\n",
                  name ? name : "unknown", frame.width, frame.height);
    d->converter_format = -1;
    return false;
  }
  SetColourDetails(d->converter, frame, jpeg_format);
  d->converter_width = frame.width;
  d->converter_height = frame.height;
  d->converter_format = format;
  d->converter_source_format = source;
  d->converter_space = frame.colorspace;
  d->converter_range = frame.color_range;
  return true;
}

bool PrepareOutput(zk_decoder *d) {
  if (!AllocatePicture(d)) return false;
  if (d->conversion != Conversion::kScaler) return PrepareGraph(d);
  // The scaler is made for the stream's stated parameters; a frame that
  // differs gets a new one.
  const AVCodecContext *c = d->video_codec;
  AVFrame *like = av_frame_alloc();
  ZK_FAIL_IF(like == nullptr, false, AV_LOG_ERROR, "Could not allocate frame\n");
  like->width = c->width;
  like->height = c->height;
  like->format = c->pix_fmt;
  like->colorspace = c->colorspace;
  like->color_range = c->color_range;
  const bool made = MakeConverter(d, *like);
  av_frame_free(&like);
  return made;
}

uint8_t *ConvertFrame(zk_decoder *d, AVFrame *frame) {
  return d->conversion == Conversion::kScaler ? ConvertScaled(d, frame) : ConvertInGraph(d, frame);
}

void ReleaseConversion(zk_decoder *d) {
  sws_freeContext(d->converter);
  d->converter = nullptr;
  av_frame_free(&d->scaled_frame);
  // A graph was only made with the filter library loaded.
  if (d->graph != nullptr) Filters()->graph_free(&d->graph);
  d->source = d->sink = nullptr;
  av_frame_free(&d->filtered_frame);
}

int32_t SetOutput(zk_decoder *d, int32_t width, int32_t height, int32_t pixel_format,
                  int32_t filter) {
  ZK_FAIL_IF(d->video_stream < 0, -1, AV_LOG_ERROR, "zk_set_output: the input has no video\n");
  ZK_FAIL_IF(width < 1 || width > kMaxOutputSide || height < 1 || height > kMaxOutputSide, -1,
             AV_LOG_ERROR, "zk_set_output: size %dx%d is outside 1x1 to %dx%d\n", width, height,
             kMaxOutputSide, kMaxOutputSide);
  ZK_FAIL_IF(pixel_format < ZK_PIXEL_RGB || pixel_format > ZK_PIXEL_RGB48, -1, AV_LOG_ERROR,
             "zk_set_output: pixel_format %d is not a ZK_PIXEL_* layout (0 to 3)\n", pixel_format);
  ZK_FAIL_IF(filter < ZK_SCALE_NEAREST || filter > ZK_SCALE_AREA, -1, AV_LOG_ERROR,
             "zk_set_output: filter %d is not a ZK_SCALE_* filter (0 to 3)\n", filter);
  ZK_FAIL_IF_CAUSE(!ChangeOutput(d, width, height, pixel_format, filter), -1, AV_LOG_ERROR,
                   StepReason(), "zk_set_output: the output stays as it was\n");
  return 1;
}

bool ChangeOutput(zk_decoder *d, int32_t width, int32_t height, int32_t pixel_format,
                  int32_t filter) {
  KeptOutput current = Take(d);
  // The output kept from before the last change comes back as it was;
  // another one is built.
  const bool back = Matches(d->kept_output, width, height, pixel_format, filter);
  bool ready = true;
  if (back) {
    Put(d, d->kept_output);
    d->kept_output = KeptOutput();
  } else {
    d->out_width = width;
    d->out_height = height;
    d->out_format = pixel_format;
    d->out_filter = filter;
    ready = PrepareOutput(d);
  }
  // The picture held is converted again, so that every request it answers
  // gets it in the new form.
  ready = ready && (!d->have_picture || ConvertFrame(d, d->last_frame) != nullptr);
  if (!ready) {
    if (back) d->kept_output = Take(d);
    Put(d, current);
    return false;
  }
  // The output left is kept for a switch back; its picture, if handed out,
  // stays readable until the next picture call, since nothing writes it.
  Release(d, &d->kept_output);
  d->kept_output = current;
  return true;
}

void DropKeptOutput(zk_decoder *d) { Release(d, &d->kept_output); }

void NoteDelivered(zk_decoder *d, const uint8_t *picture) {
  d->delivered_frame = picture != nullptr ? d->rgb_frame : nullptr;
}

void ReleaseRetiredPicture(zk_decoder *d) { av_frame_free(&d->retired_frame); }

}  // namespace zk::media
