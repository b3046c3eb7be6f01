/*
 * Runs the ffmpeg and ffprobe tools through the shell and turns what they print into frames,
 * samples and times that tests compare with. Each tool run goes through RunCommand: CliConvert
 * builds the ffmpeg command lines for the functions that return media, and Probe builds the
 * ffprobe ones, whose text the other Probe functions parse. CliStartTick runs no tool and only
 * does arithmetic.
 */
#include "support/ffmpeg_cli.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/files.h"

namespace zk::test {

const char *FfmpegCli() { return ZK_FFMPEG_CLI; }
const char *FfprobeCli() { return ZK_FFPROBE_CLI; }

// Returns -1 when the pipe cannot be opened or the command did not exit normally, for example when
// a signal ended it. Output is appended, so text already in the string stays.
int RunCommand(const std::string &command, std::string *output) {
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n;
  // Reads to the end even when output is null, so the command does not block on a full pipe while
  // pclose waits for it.
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    if (output != nullptr) output->append(buffer, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int CliConvert(const std::string &path, const std::string &output_args, std::string *output,
               const std::string &input_args) {
  return RunCommand(std::string(FfmpegCli()) + " -hide_banner -loglevel error -nostdin " +
                        input_args + " -i '" + path + "' " + output_args + " -",
                    output);
}

std::vector<std::vector<uint8_t>> CliFrames(const std::string &path, const std::string &filter,
                                            size_t frame_bytes, int max_frames,
                                            const std::string &input_args) {
  std::string output;
  std::vector<std::vector<uint8_t>> frames;
  if (CliConvert(path,
                 "-vf '" + filter + "' -pix_fmt rgb24 -frames:v " + std::to_string(max_frames) +
                     " -f rawvideo",
                 &output, input_args) != 0)
    return frames;
  // Only whole frames are kept: 15 bytes at 6 a frame give the frames at 0 and 6, and the last 3
  // bytes are dropped. frame_bytes is also the step, so it must be above zero.
  for (size_t at = 0; at + frame_bytes <= output.size(); at += frame_bytes)
    frames.emplace_back(output.begin() + at, output.begin() + at + frame_bytes);
  return frames;
}

std::vector<float> CliSamples(const std::string &path, int rate, int channels) {
  std::string output;
  std::vector<float> samples;
  if (CliConvert(path,
                 "-vn -f f32le -ar " + std::to_string(rate) + " -ac " + std::to_string(channels),
                 &output) != 0)
    return samples;
  samples.resize(output.size() / sizeof(float));
  std::memcpy(samples.data(), output.data(), samples.size() * sizeof(float));
  return samples;
}

std::vector<float> CliFilteredSamples(const std::vector<float> &samples, int rate, int channels,
                                      const std::string &filter) {
  std::vector<float> filtered;
  const std::string path = WriteTempFile(reinterpret_cast<const uint8_t *>(samples.data()),
                                         samples.size() * sizeof(float), ".f32");
  if (path.empty()) return filtered;
  std::string output;
  // A raw float file has no header, so the rate and channel count must be given as input options.
  const int status =
      CliConvert(path, "-af '" + filter + "' -f f32le", &output,
                 "-f f32le -ar " + std::to_string(rate) + " -ac " + std::to_string(channels));
  // Removed before the status is checked, so a failed conversion leaves no file either.
  std::remove(path.c_str());
  if (status != 0) return filtered;
  filtered.resize(output.size() / sizeof(float));
  std::memcpy(filtered.data(), output.data(), filtered.size() * sizeof(float));
  return filtered;
}

int64_t CliStartTick(double seconds, int num, int den) {
  // From whole microseconds on the arithmetic is exact, in 128 bits to leave room for the
  // products. For 0.5 s in ticks of 1/25, n is 12500000 and d is 1000000; twice becomes 26000000,
  // and dividing by 2000000 gives tick 13 for 12.5.
  const auto micro = static_cast<__int128>(std::llround(seconds * 1e6));
  const __int128 n = micro * den, d = static_cast<__int128>(1000000) * num;
  // Rounded to the nearest, halves away from zero.
  const __int128 twice = 2 * n + (n < 0 ? -d : d);
  return static_cast<int64_t>(twice / (2 * d));
}

std::string Probe(const std::string &args, const std::string &path) {
  std::string output;
  RunCommand(std::string(FfprobeCli()) + " -v error " + args + " '" + path + "'", &output);
  return output;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<ProbedFrame> ProbeFrames(const std::string &path) {
  std::vector<ProbedFrame> frames;
  for (const std::string &line :
       Lines(Probe("-select_streams v:0 -show_entries frame=best_effort_timestamp_time,key_frame "
                   "-of csv=p=0",
                   path))) {
    // "key,time" (ffprobe prints the fields in its own order).
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    ProbedFrame f;
    f.key = std::atoi(line.substr(0, comma).c_str());
    // Without a second comma, find returns npos and the count is large enough for substr to take
    // the rest of the line.
    f.text = line.substr(comma + 1, line.find(',', comma + 1) - comma - 1);
    f.time = f.text == "N/A" ? std::nan("") : std::atof(f.text.c_str());
    frames.push_back(f);
  }
  return frames;
}

bool ProbeTimeBase(const std::string &path, int *num, int *den) {
  const std::string text =
      Probe("-select_streams v:0 -show_entries stream=time_base -of csv=p=0", path);
  return std::sscanf(text.c_str(), "%d/%d", num, den) == 2 && *num > 0 && *den > 0;
}

std::vector<int64_t> ProbePts(const std::string &path) {
  std::vector<int64_t> pts;
  for (const std::string &line :
       Lines(Probe("-select_streams v:0 -show_entries frame=pts -of csv=p=0", path)))
    pts.push_back(std::stoll(line));
  std::sort(pts.begin(), pts.end());
  return pts;
}

// The read interval stops ffprobe after 8 packets, so a long file is not decoded whole. A frame
// without a time is passed over for the next one.
double ProbeFirstFrameTime(const std::string &path, const std::string &stream) {
  // The first field of the first frame line (side data may follow it).
  for (const std::string &line : Lines(Probe("-select_streams " + stream +
                                                 " -show_entries frame=pts_time -of csv=p=0 "
                                                 "-read_intervals %+#8",
                                             path))) {
    const std::string field = line.substr(0, line.find(','));
    if (!field.empty() && field != "N/A") return std::stod(field);
  }
  return std::nan("");
}

}  // namespace zk::test
