// Media fixtures generated at test time with the ffmpeg CLI into the build
// tree. A fixture is made once per build tree and reused by later tests.
#pragma once

#include <string>

#include "support/decoding.h"
#include "support/ffmpeg_cli.h"

namespace zk::test {

// Returns the path of fixture `name` (a file name with extension, e.g.
// "h264_1080p25_2s.mp4"), creating it with `ffmpeg -y <args> <path>` if it does
// not exist yet. `args` are everything between "ffmpeg -y" and the output
// path, e.g. "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=2 -c:v libx264".
// Fails the calling test (ADD_FAILURE) and returns "" when ffmpeg fails.
std::string MakeMedia(const std::string &name, const std::string &args);

// Fixture `name` made as MakeMedia does and opened at `scale`; the handle is
// null when either fails.
Opened OpenMedia(const std::string &name, const std::string &args, float scale);

// A path inside the fixture directory (nothing is created).
std::string FixturePath(const std::string &name);

}  // namespace zk::test
