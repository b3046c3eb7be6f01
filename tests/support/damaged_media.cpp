/*
 * Finds packets and boxes in media files and writes damaged, cut or joined copies of them. Each
 * copy goes through one helper, which reuses a finished fixture or has the caller's function fill
 * the bytes and then puts the file in place. An empty source path, the mark of an earlier failure,
 * is passed on as an empty result.
 */
#include "support/damaged_media.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>

#include "support/ffmpeg_cli.h"
#include "support/files.h"
#include "support/fixtures.h"

namespace zk::test {
namespace {

// Makes fixture `name` once from `make`, which fills the bytes; written under
// a temporary name first, as MakeMedia does, since test processes run side by
// side.
std::string Derived(const std::string &name,
                    const std::function<bool(std::vector<uint8_t> *)> &make) {
  // Shared by every fixture of the process and not recursive, so `make` must not ask for another
  // fixture through here.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  const std::string path = FixturePath(name);
  struct stat info;
  // A file already there is returned whatever `make` would produce, so different damage needs a
  // different name. An empty file is made again.
  if (stat(path.c_str(), &info) == 0 && info.st_size > 0) return path;
  std::vector<uint8_t> bytes;
  // The process id keeps processes from writing the same temporary file, and rename shows the
  // others only a complete fixture.
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  if (!make(&bytes) || !WriteFile(temp, bytes) || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    ADD_FAILURE() << "could not make fixture " << name;
    return "";
  }
  return path;
}

}  // namespace

std::vector<PacketPlace> ProbePackets(const std::string &path, const std::string &stream) {
  std::vector<PacketPlace> packets;
  for (const std::string &line : Lines(Probe(
           "-select_streams " + stream + " -show_entries packet=pts_time,pos,size -of compact=p=0",
           path))) {
    PacketPlace place;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '|');) {
      // Fields are matched by key, so their order does not matter:
      // "pts_time=1.5|size=200|pos=4096" gives time 1.5, size 200 and pos 4096. A position of N/A
      // stays 0.
      const size_t eq = field.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
      if (key == "pts_time") place.time = value == "N/A" ? std::nan("") : std::stod(value);
      if (key == "pos" && value != "N/A") place.pos = std::stoul(value);
      if (key == "size") place.size = std::stoul(value);
    }
    packets.push_back(place);
  }
  return packets;
}

std::vector<size_t> BoxPositions(const std::string &path, const char *type) {
  std::vector<size_t> positions;
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) return positions;
  // Steps from box to box without looking inside: a 32-bit big-endian size, then four type bytes.
  // Size bytes 0, 0, 0, 24 at position 0 put the next box at 24.
  for (size_t at = 0; at + 8 <= bytes.size();) {
    size_t size = static_cast<size_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 |
                  bytes[at + 3];
    // Recorded before the size is judged, so a last box that is open-ended or cut short is still
    // reported.
    if (std::memcmp(&bytes[at + 4], type, 4) == 0) positions.push_back(at);
    // Size 0 means that the box runs to the end of the file.
    if (size == 0) break;
    // Size 1 means that the real size is in the 64 bits after the type.
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | bytes[at + i];
    }
    // A size smaller than the header itself cannot lead to a next box, and a 0 here would loop
    // forever.
    if (size < 8) break;
    at += size;
  }
  return positions;
}

std::string DamagedCopy(const std::string &source, const std::string &name,
                        const std::vector<std::pair<size_t, size_t>> &ranges) {
  if (source.empty()) return "";
  return Derived(name, [&](std::vector<uint8_t> *bytes) {
    if (!ReadFile(source, bytes)) return false;
    // A fixed seed gives the same damage in each build tree. One generator serves all ranges in
    // turn, so reordering them changes the bytes; parts past the end of the file are skipped.
    std::mt19937 random(16);
    for (const auto &[at, length] : ranges)
      for (size_t i = at; i < at + length && i < bytes->size(); ++i)
        (*bytes)[i] = static_cast<uint8_t>(random());
    return true;
  });
}

std::string CutCopy(const std::string &source, const std::string &name, size_t from, size_t to) {
  if (source.empty()) return "";
  return Derived(name, [&](std::vector<uint8_t> *bytes) {
    std::vector<uint8_t> whole;
    // An empty or reversed range, or one past the end, fails the test instead of leaving a shorter
    // fixture.
    if (!ReadFile(source, &whole) || from >= to || to > whole.size()) return false;
    bytes->assign(whole.begin() + from, whole.begin() + to);
    return true;
  });
}

std::string CutShare(const std::string &source, const std::string &name, double from, double to) {
  std::vector<uint8_t> bytes;
  if (source.empty() || !ReadFile(source, &bytes)) return "";
  // Shares are rounded down to whole bytes: 0 to 0.5 of 1001 bytes is [0, 500), and a share of 1
  // is the full size.
  const auto at = [&](double share) { return static_cast<size_t>(share * bytes.size()); };
  return CutCopy(source, name, at(from), at(to));
}

std::string JoinedCopy(const std::vector<std::string> &sources, const std::string &name) {
  for (const std::string &source : sources)
    if (source.empty()) return "";
  return Derived(name, [&](std::vector<uint8_t> *bytes) {
    for (const std::string &source : sources) {
      std::vector<uint8_t> part;
      if (!ReadFile(source, &part)) return false;
      // Parts are appended in the order given, with nothing between them.
      bytes->insert(bytes->end(), part.begin(), part.end());
    }
    return true;
  });
}

}  // namespace zk::test
