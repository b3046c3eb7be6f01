// The ffmpeg and ffprobe command-line tools found at configure time: what
// they make of a file is the reference the media tests compare with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zk::test {

const char *FfmpegCli();
const char *FfprobeCli();

// Runs a shell command; returns its exit status and, if `output` is given,
// what it printed on standard output.
int RunCommand(const std::string &command, std::string *output = nullptr);

// `ffmpeg INPUT_ARGS -i path OUTPUT_ARGS -`: what the CLI writes on standard
// output for the output options `output_args` (e.g. "-f rawvideo -pix_fmt
// rgb24") and the input options `input_args` (e.g. "-ss 0.5"). Returns the
// exit status.
int CliConvert(const std::string &path, const std::string &output_args, std::string *output,
               const std::string &input_args = "");

// Raw RGB24 frames of `path` converted by the ffmpeg CLI with `filter`
// (e.g. "scale=960:540:flags=neighbor"), `frame_bytes` each, reading the input
// with `input_args`. Empty on failure.
std::vector<std::vector<uint8_t>> CliFrames(const std::string &path, const std::string &filter,
                                            size_t frame_bytes, int max_frames,
                                            const std::string &input_args = "");

// Interleaved float samples of `path` as the CLI converts them to `rate` Hz
// and `channels` channels. Empty on failure.
std::vector<float> CliSamples(const std::string &path, int rate, int channels);

// Interleaved float `samples` (`channels` wide at `rate` Hz) through the
// CLI's audio filters `filter` (e.g. "atempo=0.5"), as floats of the same
// layout. Empty on failure.
std::vector<float> CliFilteredSamples(const std::vector<float> &samples, int rate, int channels,
                                      const std::string &filter);

// The time stamp, in ticks of num/den seconds, from which the ffmpeg CLI
// keeps frames for `-ss seconds` (on a file that starts at 0): the time in
// whole microseconds, to the nearest tick, half a tick up. A request for a
// time is answered with the first frame at or after this tick.
int64_t CliStartTick(double seconds, int num, int den);

// What `ffprobe -v error ARGS path` prints.
std::string Probe(const std::string &args, const std::string &path);

// The non-empty lines of `text`.
std::vector<std::string> Lines(const std::string &text);

// A video frame as ffprobe decodes it: its best-effort time (seconds, NaN
// when it has none) as printed (six decimals) and as a number, and its key
// flag.
struct ProbedFrame {
  std::string text;
  double time = 0;
  int key = 0;
};

// ffprobe's video frames of `path`, in the order the decoder gives them.
std::vector<ProbedFrame> ProbeFrames(const std::string &path);

// The video stream's time base as ffprobe gives it ("num/den"): *num, *den;
// false when there is no video stream.
bool ProbeTimeBase(const std::string &path, int *num, int *den);

// The sorted pts (time-base units) of the video frames as ffprobe sees them.
std::vector<int64_t> ProbePts(const std::string &path);

// The time in seconds of the first decoded frame of stream `stream` ("v:0",
// "a:0") as ffprobe sees it, NaN when there is none.
double ProbeFirstFrameTime(const std::string &path, const std::string &stream);

}  // namespace zk::test
