// What the commands that write media files (export, lut --apply-video,
// retime) let the user choose about the file, declared once for all three,
// and the library's encoder set up from it: settings by name, every refusal
// in the library's own words. The tool encodes and muxes nothing itself.
#pragma once

#include <cstdint>
#include <string>

#include "common/cli.h"
#include "zk.hpp"

namespace zk::tool {

struct WriterOptions {
  std::string codec = "h264";  // --codec: a video codec of the library's
  std::string profile;         // --profile; empty: the codec's own
  std::string pixel_format;    // --pix-fmt; empty: the codec's own
  long crf = 23;               // --crf, for the codecs that take one
  std::string bitrate;         // --bitrate; empty: the crf
  std::string preset;          // --preset, for the encoders with presets
  long gop = 0;                // --gop; 0: the encoder's own
  std::string audio_codec;     // --audio-codec; empty: the container's
  bool no_audio = false;       // --no-audio
  std::string fps;             // --fps as given; empty: the command's own rate
  std::string format;          // --format: FFmpeg's container name; empty: OUT's extension
  // Set by WriterOptionsProblem: which of them the command line gave.
  bool crf_given = false, preset_given = false;
  bool rate_declared = false;  // --fps and --format are these options' own
};

// Declares --codec, --profile, --pix-fmt, --crf, --bitrate, --preset, --gop,
// --audio-codec and --no-audio on `cli` (with --fps and --format when
// `rate_and_format`), binding them to `options`, whose values are the
// defaults shown; `applies` ends each help line (e.g. " (--apply-video)").
void DeclareWriterOptions(CommandLine &cli, WriterOptions *options, const char *applies,
                          bool rate_and_format);

// After cli.Ready(): records which options were given and checks the values
// the declarations cannot (--fps, --bitrate). The problem to report as a
// usage error, or empty.
std::string WriterOptionsProblem(const CommandLine &cli, WriterOptions *options);

// Frames per second as --fps takes them: a fraction ("30000/1001"), a
// decimal ("29.97") or a whole number, above 0 and at most 1000. False for
// anything else.
bool ParseFrameRate(const std::string &text, int64_t *numerator, int64_t *denominator);
// A frame rate as the encoder's frame_rate setting: `fps` exactly when it is
// a whole number or NTSC's n x 1000/1001, else the nearest fraction with a
// numerator and denominator up to 1001000.
std::string FrameRateText(double fps);

// The encoder settings the options ask for, before the picture's size and
// rate: the container (--format), the codecs, profile, pixel format and rate
// control, and sound (48 kHz stereo) unless `sound` is false or --no-audio
// was given.
EncoderOptions WriterSettings(const WriterOptions &options, bool sound);

// Why the library refuses `settings` for a file at `path` (its reason, as it
// logs it), or empty when it takes them. Nothing is written.
std::string SettingsProblem(const std::string &path, const EncoderOptions &settings);

// Whether the library has a container for the extension of `path` (the
// name it chooses the container by when none is given). Logs nothing.
bool NamesContainer(const std::string &path);

// The encoder for `path` with `settings`, started; empty when the library
// refuses them (its lines on standard error say why).
EncoderHandle StartWriter(const std::string &path, const EncoderOptions &settings);

// "h264 crf 23 preset medium, aac sound" (or "..., no sound"): the summary
// line's part about the streams of a started encoder, as it decided them.
std::string DescribeWriter(zk_encoder *encoder, const WriterOptions &options);

}  // namespace zk::tool
