// The delivered picture: its size, layout (ZK_PIXEL_*) and scaling filter
// (ZK_SCALE_*), and the conversion of decoded frames into it. Plain video
// goes through the scaler with the stream's own matrix and range, as the
// ffmpeg CLI's scale filter converts it; PQ and HLG video through the
// tone-mapping graph; SDR BT.2020 video through a graph that converts its
// primaries to BT.709.
#pragma once

#include <cstdint>

#include "media/decoder.h"

namespace zk::media {

// The conversion a stream's colour description calls for.
Conversion ConversionFor(const AVCodecContext *codec);

// FFmpeg's pixel format of a ZK_PIXEL_* layout and its bytes per pixel.
AVPixelFormat OutputPixelFormat(int32_t layout);
int32_t OutputBytesPerPixel(int32_t layout);

// Prepares the conversion to the record's output settings (out_width,
// out_height, out_format, out_filter): the picture buffer and the scaler or
// graph. False after logging why.
bool PrepareOutput(zk_decoder *decoder);

// (Re)creates the scaler for frames like `frame` (size, pixel format, matrix
// and range); false after logging why.
bool MakeConverter(zk_decoder *decoder, const AVFrame &frame);

// Converts `frame` (left as it is) into the picture buffer; the picture, or
// null after logging why.
uint8_t *ConvertFrame(zk_decoder *decoder, AVFrame *frame);

// Releases the scaler or graph and their working frames (not the picture).
void ReleaseConversion(zk_decoder *decoder);

// zk_set_output on a record: 1, or -1 after logging why with nothing changed.
int32_t SetOutput(zk_decoder *decoder, int32_t width, int32_t height, int32_t pixel_format,
                  int32_t filter);

// Changes the output settings (arguments valid) and converts the picture
// held, if any, again; false after logging why, with the settings, the
// scaler or graph and the picture as they were. The output left is kept
// (one, for a switch back to it without building it again); the picture
// handed out last stays valid until the next picture call.
bool ChangeOutput(zk_decoder *decoder, int32_t width, int32_t height, int32_t pixel_format,
                  int32_t filter);

// Releases the kept output (its scaler or graph were made for the stream in
// use then).
void DropKeptOutput(zk_decoder *decoder);

// Releases the picture left readable across an output change; called when
// the next picture is asked for.
void ReleaseRetiredPicture(zk_decoder *decoder);

// Records what a picture call handed out (`picture`, null for nothing).
void NoteDelivered(zk_decoder *decoder, const uint8_t *picture);

}  // namespace zk::media
