// Generated media made the way files go wrong: bytes overwritten, a file cut
// short at either end, files joined byte after byte (what a recorder that
// splices or the concat protocol gives); and where ffprobe places a stream's
// packets and an ISO file's boxes, to aim the damage.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zk::test {

struct PacketPlace {
  double time = 0;  // presentation time in seconds (NaN when it has none)
  size_t pos = 0, size = 0;
};

// The packets of stream `stream` ("v:0", "a:0") of `path` in file order.
std::vector<PacketPlace> ProbePackets(const std::string &path, const std::string &stream);

// The byte positions of the top-level boxes of `type` (e.g. "moof") of an
// ISO media file.
std::vector<size_t> BoxPositions(const std::string &path, const char *type);

// Fixture `name` (made once per build tree, as MakeMedia's): a copy of
// `source` with each range [at, at + length) overwritten by fixed
// pseudo-random bytes. "" after failing the calling test.
std::string DamagedCopy(const std::string &source, const std::string &name,
                        const std::vector<std::pair<size_t, size_t>> &ranges);

// Fixture `name`: the bytes [from, to) of `source`, a file cut at either end.
std::string CutCopy(const std::string &source, const std::string &name, size_t from, size_t to);

// Fixture `name`: the part of `source` between the shares `from` and `to` (0
// to 1) of its size.
std::string CutShare(const std::string &source, const std::string &name, double from, double to);

// Fixture `name`: the files joined byte after byte.
std::string JoinedCopy(const std::vector<std::string> &sources, const std::string &name);

}  // namespace zk::test
