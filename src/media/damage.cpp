#include "media/damage.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

namespace zk::media {
namespace {

// ---- Matroska: EBML elements -----------------------------------------------

constexpr uint32_t kEbmlHeader = 0x1A45DFA3;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kVoid = 0xEC;
constexpr uint32_t kCrc32 = 0xBF;
constexpr uint32_t kSimpleBlock = 0xA3;
constexpr uint32_t kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1;

// The elements of a segment: its sections (clusters among them) and filler.
bool IsSection(uint32_t id) {
  switch (id) {
    case 0x114D9B74:  // SeekHead
    case 0x1549A966:  // Info
    case 0x1654AE6B:  // Tracks
    case 0x1C53BB6B:  // Cues
    case kCluster:
    case 0x1254C367:  // Tags
    case 0x1941A469:  // Attachments
    case 0x1043A770:  // Chapters
    case kVoid:
    case kCrc32:
      return true;
    default:
      return false;
  }
}

bool IsClusterChild(uint32_t id) {
  switch (id) {
    case 0xE7:    // Timestamp
    case 0x5854:  // SilentTracks
    case 0xA7:    // Position
    case 0xAB:    // PrevSize
    case kSimpleBlock:
    case kBlockGroup:
    case 0xAF:  // EncryptedBlock
    case kVoid:
    case kCrc32:
      return true;
    default:
      return false;
  }
}

bool IsGroupChild(uint32_t id) {
  switch (id) {
    case kBlock:
    case 0xA2:    // BlockVirtual
    case 0x75A1:  // BlockAdditions
    case 0x9B:    // BlockDuration
    case 0xFA:    // ReferencePriority
    case 0xFB:    // ReferenceBlock
    case 0xA4:    // CodecState
    case 0x75A2:  // DiscardPadding
    case 0x8E:    // Slices
    case kVoid:
    case kCrc32:
      return true;
    default:
      return false;
  }
}

struct Element {
  uint32_t id = 0;
  int64_t start = 0, data = 0, end = 0;
  bool unknown = false;  // a size of all ones: the element runs to its parent's end
};

enum class Header {
  kNone,     // no element header there
  kPastEnd,  // a header whose element would run past the bound
  kValid,
};

// The length of a variable-length integer from its first byte: one more than
// its leading zero bits, 0 when it has none set.
int VintLength(uint8_t first) {
  for (int n = 1; n <= 8; ++n)
    if (first & (0x80 >> (n - 1))) return n;
  return 0;
}

// The element header at `at` inside a parent ending at `bound`.
Header ReadElement(const ByteView &view, int64_t at, int64_t bound, Element *e) {
  uint8_t b[12];
  const int64_t n = view.Read(at, b, sizeof b);
  if (n < 2) return Header::kNone;
  const int id_length = VintLength(b[0]);
  if (id_length == 0 || id_length > 4 || id_length >= n) return Header::kNone;
  uint32_t id = 0;
  for (int i = 0; i < id_length; ++i) id = id << 8 | b[i];
  const int size_length = VintLength(b[id_length]);
  if (size_length == 0 || id_length + size_length > n) return Header::kNone;
  uint64_t size = b[id_length] & (0xFF >> size_length);
  bool all_ones = size == (0xFFu >> size_length);
  for (int i = 1; i < size_length; ++i) {
    size = size << 8 | b[id_length + i];
    all_ones = all_ones && b[id_length + i] == 0xFF;
  }
  e->id = id;
  e->start = at;
  e->data = at + id_length + size_length;
  e->unknown = all_ones;
  if (e->data > bound) return Header::kPastEnd;
  if (all_ones) {
    e->end = bound;
    return Header::kValid;
  }
  if (size > static_cast<uint64_t>(bound - e->data)) return Header::kPastEnd;
  e->end = e->data + static_cast<int64_t>(size);
  return Header::kValid;
}

// Whether the track number a block starts with (at `at`) is one of `tracks`.
bool NamesTrack(const ByteView &view, int64_t at, const std::vector<int64_t> &tracks) {
  uint8_t b[8];
  const int64_t n = view.Read(at, b, sizeof b);
  if (n < 1) return false;
  const int length = VintLength(b[0]);
  if (length == 0 || length > n) return false;
  int64_t track = b[0] & (0xFF >> length);
  for (int i = 1; i < length; ++i) track = track << 8 | b[i];
  return std::find(tracks.begin(), tracks.end(), track) != tracks.end();
}

// An element that can stand at `at` inside a cluster ending at `bound`: a
// block of one of the tracks, a block group that starts with one of its own
// elements, or another element of a cluster.
bool ClusterChildAt(const ByteView &view, int64_t at, int64_t bound,
                    const std::vector<int64_t> &tracks, Element *e) {
  if (ReadElement(view, at, bound, e) != Header::kValid || e->unknown || !IsClusterChild(e->id))
    return false;
  if (e->id == kSimpleBlock) return e->end - e->data >= 4 && NamesTrack(view, e->data, tracks);
  if (e->id != kBlockGroup) return true;
  Element child;
  return ReadElement(view, e->data, e->end, &child) == Header::kValid && !child.unknown &&
         IsGroupChild(child.id) && (child.id != kBlock || NamesTrack(view, child.data, tracks));
}

// A section (not filler) at `at`; a cluster must also begin with one of its
// own elements.
bool SectionAt(const ByteView &view, int64_t at, int64_t bound, const std::vector<int64_t> &tracks,
               Element *e) {
  if (ReadElement(view, at, bound, e) != Header::kValid || !IsSection(e->id) || e->id == kVoid ||
      e->id == kCrc32)
    return false;
  if (e->id != kCluster) return true;
  Element child;
  return ClusterChildAt(view, e->data, e->end, tracks, &child);
}

// A variable-length size of `length` bytes holding `value`; false when it
// does not fit.
bool EncodeSize(uint64_t value, int length, uint8_t *out) {
  if (length < 1 || length > 8) return false;
  const uint64_t limit = (uint64_t{1} << (7 * length)) - 1;  // all ones means "unknown"
  if (value >= limit) return false;
  const uint64_t coded = value | (uint64_t{1} << (7 * length));
  for (int i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(coded >> (8 * (length - 1 - i)));
  return true;
}

// A Void element exactly `length` bytes long, which every Matroska reader
// skips; false when no such element exists (a single byte).
bool VoidOf(int64_t length, std::vector<uint8_t> *bytes) {
  for (int n = 1; n <= 8; ++n) {
    const int64_t payload = length - 1 - n;
    if (payload < 0) return false;
    uint8_t size[8];
    if (!EncodeSize(static_cast<uint64_t>(payload), n, size)) continue;
    bytes->assign(1, static_cast<uint8_t>(kVoid));
    bytes->insert(bytes->end(), size, size + n);
    return true;
  }
  return false;
}

// Reads the file in windows, for scans that look at every byte.
class Window {
 public:
  explicit Window(const ByteView &view) : view_(view) {}
  // The byte at `at`, -1 past the end.
  int At(int64_t at) {
    if (at < start_ || at >= start_ + length_) {
      start_ = at;
      length_ = std::max<int64_t>(0, view_.Read(at, bytes_.data(), kSize));
      if (length_ == 0) return -1;
    }
    return bytes_[static_cast<size_t>(at - start_)];
  }

 private:
  static constexpr int64_t kSize = 64 << 10;
  const ByteView &view_;
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(kSize);
  int64_t start_ = 0, length_ = 0;
};

// The cluster being walked when damage is met, if any.
struct Enclosing {
  bool inside = false;
  Element cluster;
  int64_t bound = 0;  // where its elements end
};

// First bytes of the section IDs a scan resumes at.
bool MaySectionStart(int byte) {
  switch (byte) {
    case 0x1F:
    case 0x1C:
    case 0x12:
    case 0x10:
    case 0x19:
    case 0x11:
    case 0x15:
    case 0x16:
      return true;
    default:
      return false;
  }
}

// The first position after `damaged` where readable elements start again: a
// block followed by another element of its cluster (or the cluster's end),
// or a section. *section tells which.
int64_t ResumePoint(const ByteView &view, const std::vector<int64_t> &tracks, int64_t damaged,
                    const Enclosing &in, bool *section) {
  const int64_t size = view.size();
  Window window(view);
  for (int64_t r = damaged + 1; r < size; ++r) {
    const int byte = window.At(r);
    if (byte < 0) break;
    Element e;
    if (in.inside && r < in.bound && (byte == kSimpleBlock || byte == kBlockGroup) &&
        ClusterChildAt(view, r, in.bound, tracks, &e)) {
      Element next;
      if (e.end == in.bound || e.end == size ||
          ClusterChildAt(view, e.end, in.bound, tracks, &next) ||
          SectionAt(view, e.end, size, tracks, &next)) {
        *section = false;
        return r;
      }
    }
    if (MaySectionStart(byte) && SectionAt(view, r, size, tracks, &e)) {
      *section = true;
      return r;
    }
  }
  return -1;
}

// The covers that make [damaged, resume) filler; false when it cannot be.
bool CoverMatroska(const ByteView &view, const std::vector<int64_t> &tracks, int64_t damaged,
                   const Enclosing &in, Repair *repair) {
  for (int64_t from = damaged;;) {
    bool section = false;
    const int64_t resume = ResumePoint(view, tracks, from, in, &section);
    if (resume < 0) return false;
    repair->covers.clear();
    std::vector<uint8_t> filler;
    bool ok = true;
    if (section && in.inside && !in.cluster.unknown && resume != in.bound) {
      if (resume < in.bound) {
        // The cluster now ends where the section starts.
        const Element &c = in.cluster;
        const int size_length = static_cast<int>(c.data - c.start) - 4;
        std::vector<uint8_t> size(static_cast<size_t>(std::max(size_length, 0)));
        ok = size_length > 0 &&
             EncodeSize(static_cast<uint64_t>(resume - c.data), size_length, size.data());
        if (ok) repair->covers.emplace_back(c.start + 4, size);
        ok = ok && VoidOf(resume - damaged, &filler);
        if (ok) repair->covers.emplace_back(damaged, filler);
      } else {
        // Filler to the cluster's end, and between it and the section.
        ok = VoidOf(in.bound - damaged, &filler);
        if (ok) repair->covers.emplace_back(damaged, filler);
        ok = ok && VoidOf(resume - in.bound, &filler);
        if (ok) repair->covers.emplace_back(in.bound, filler);
      }
    } else {
      ok = VoidOf(resume - damaged, &filler);
      if (ok) repair->covers.emplace_back(damaged, filler);
    }
    if (ok) {
      repair->damaged = damaged;
      repair->resume = resume;
      return true;
    }
    from = resume;
  }
}

// The track numbers the segment's Tracks section lists (TrackEntry >
// TrackNumber); 1 to 16 when it cannot be read.
std::vector<int64_t> TrackNumbers(const ByteView &view, int64_t from, int64_t end) {
  std::vector<int64_t> tracks;
  for (int64_t p = from; p < end;) {
    Element e;
    if (ReadElement(view, p, end, &e) != Header::kValid || e.unknown || !IsSection(e.id)) break;
    if (e.id == 0x1654AE6B) {
      for (int64_t t = e.data; t < e.end;) {
        Element entry;
        if (ReadElement(view, t, e.end, &entry) != Header::kValid || entry.unknown) break;
        for (int64_t f = entry.data; entry.id == 0xAE && f < entry.end;) {
          Element field;
          if (ReadElement(view, f, entry.end, &field) != Header::kValid || field.unknown) break;
          uint8_t b[8];
          const int64_t length = field.end - field.data;
          if (field.id == 0xD7 && length >= 1 && length <= 8 &&
              view.Read(field.data, b, length) == length) {
            int64_t number = 0;
            for (int64_t i = 0; i < length; ++i) number = number << 8 | b[i];
            tracks.push_back(number);
          }
          f = field.end;
        }
        t = entry.end;
      }
      break;
    }
    if (e.id == kCluster) break;
    p = e.end;
  }
  if (tracks.empty())
    for (int64_t n = 1; n <= 16; ++n) tracks.push_back(n);
  return tracks;
}

// Bytes of slack between the end of the last packet read and the next
// element: a Matroska block's header follows its packet's position.
constexpr int64_t kBlockSlack = 16;

bool MatroskaRepair(const ByteView &view, int64_t from, int64_t until, Repair *repair,
                    WalkStart *start) {
  const int64_t size = view.size();
  Element ebml, segment;
  if (ReadElement(view, 0, size, &ebml) != Header::kValid || ebml.id != kEbmlHeader) return false;
  const Header segment_header = ReadElement(view, ebml.end, size, &segment);
  if (segment_header == Header::kNone || segment.id != kSegment) return false;
  // A segment cut short runs to the end of the file.
  const int64_t segment_end = segment_header == Header::kValid ? segment.end : size;
  if (start->tracks.empty()) start->tracks = TrackNumbers(view, segment.data, segment_end);
  const std::vector<int64_t> &tracks = start->tracks;
  // Elements before the data read were found good by an earlier walk.
  const int64_t known_section = start->section, known_child = start->child;
  const bool resumed = known_section > segment.data && known_section <= from;
  int64_t p = resumed ? known_section : segment.data;
  while (p < segment_end && p < until) {
    Element e;
    const Header header = ReadElement(view, p, segment_end, &e);
    if (header == Header::kNone || !IsSection(e.id)) {
      Enclosing none;
      if (p + kBlockSlack >= from) return CoverMatroska(view, tracks, p, none, repair);
      // Damage the demuxer got past by itself: walk on from where it did.
      bool section = false;
      const int64_t resume = ResumePoint(view, tracks, p, none, &section);
      if (resume < 0) return false;
      p = resume;
      continue;
    }
    if (header == Header::kPastEnd && e.id != kCluster) return false;  // cut short
    if (p <= from) {
      start->section = p;
      start->child = -1;
    }
    if (e.id != kCluster) {
      p = e.end;
      continue;
    }
    Enclosing in;
    in.inside = true;
    in.cluster = e;
    in.bound = header == Header::kPastEnd || e.unknown ? segment_end : e.end;
    if (header == Header::kValid && !e.unknown && in.bound + kBlockSlack <= from) {
      p = in.bound;
      continue;
    }
    const bool inside_known = resumed && known_section == p && known_child > e.data;
    int64_t q = inside_known && known_child <= from ? known_child : e.data;
    while (q < in.bound && q < until) {
      Element c;
      if (ClusterChildAt(view, q, in.bound, tracks, &c)) {
        if (q <= from) {
          start->section = p;
          start->child = q;
        }
        q = c.end;
        continue;
      }
      const Header child = ReadElement(view, q, in.bound, &c);
      // A cluster of unknown size ends where a section begins.
      if (e.unknown && child != Header::kNone && IsSection(c.id)) break;
      // An element cut by the end of the file is no damage.
      if (child == Header::kPastEnd && in.bound >= size && IsClusterChild(c.id)) return false;
      if (q + kBlockSlack >= from) return CoverMatroska(view, tracks, q, in, repair);
      bool section = false;
      const int64_t resume = ResumePoint(view, tracks, q, in, &section);
      if (resume < 0) return false;
      if (section) break;
      q = resume;
    }
    if (q >= until) return false;
    p = q < in.bound && !e.unknown ? in.bound : q;
    if (p <= e.start) return false;
  }
  return false;
}

bool MatroskaCut(const ByteView &view) {
  const int64_t size = view.size();
  Element ebml, segment;
  if (ReadElement(view, 0, size, &ebml) != Header::kValid || ebml.id != kEbmlHeader) return false;
  const Header header = ReadElement(view, ebml.end, size, &segment);
  if (header == Header::kNone || segment.id != kSegment) return false;
  if (header == Header::kPastEnd) return true;
  for (int64_t p = segment.data; p < segment.end;) {
    Element e;
    const Header h = ReadElement(view, p, segment.end, &e);
    if (h == Header::kPastEnd) return true;
    if (h == Header::kNone || !IsSection(e.id)) return false;
    if (!e.unknown) {
      p = e.end;
      continue;
    }
    // A section of unknown size (a cluster written live): its elements.
    int64_t q = e.data;
    for (;;) {
      Element c;
      const Header ch = ReadElement(view, q, segment.end, &c);
      if (ch == Header::kPastEnd) return true;
      if (ch == Header::kNone || c.unknown) return false;
      if (IsSection(c.id) && c.id != kVoid && c.id != kCrc32) break;
      q = c.end;
      if (q >= segment.end) return false;
    }
    p = q;
  }
  return false;
}

// ---- ISO media: boxes ------------------------------------------------------

bool IsBoxType(const uint8_t *type) {
  for (int i = 0; i < 4; ++i)
    if (!((type[i] >= 0x20 && type[i] < 0x7F) || type[i] == 0xA9)) return false;
  return true;
}

struct Box {
  char type[5] = {};
  int64_t start = 0, end = 0;
};

// The box header at `at`.
Header ReadBox(const ByteView &view, int64_t at, Box *box) {
  uint8_t b[16];
  const int64_t n = view.Read(at, b, sizeof b);
  if (n < 8 || !IsBoxType(b + 4)) return Header::kNone;
  uint64_t size = static_cast<uint64_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
  int header = 8;
  if (size == 1) {
    if (n < 16) return Header::kNone;
    size = 0;
    for (int i = 8; i < 16; ++i) size = size << 8 | b[i];
    header = 16;
  } else if (size == 0) {
    size = static_cast<uint64_t>(view.size() - at);
  }
  if (size < static_cast<uint64_t>(header)) return Header::kNone;
  std::memcpy(box->type, b + 4, 4);
  box->start = at;
  if (size > static_cast<uint64_t>(view.size() - at)) return Header::kPastEnd;
  box->end = at + static_cast<int64_t>(size);
  return Header::kValid;
}

// A fragment box at `at` followed by another box (or the end of the file).
bool FragmentAt(const ByteView &view, int64_t at) {
  Box box, next;
  if (ReadBox(view, at, &box) != Header::kValid || std::strcmp(box.type, "moof") != 0) return false;
  return box.end == view.size() || ReadBox(view, box.end, &next) == Header::kValid;
}

std::vector<uint8_t> FreeBox(int64_t length) {
  std::vector<uint8_t> bytes;
  auto put = [&](uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  if (length < (int64_t{1} << 32)) {
    put(static_cast<uint64_t>(length), 4);
    bytes.insert(bytes.end(), {'f', 'r', 'e', 'e'});
  } else {
    put(1, 4);
    bytes.insert(bytes.end(), {'f', 'r', 'e', 'e'});
    put(static_cast<uint64_t>(length), 8);
  }
  return bytes;
}

bool IsoRepair(const ByteView &view, int64_t from, int64_t until, bool read_to_end,
               Repair *repair) {
  const int64_t size = view.size();
  Window window(view);
  for (int64_t p = 0; p < size;) {
    Box box;
    const Header header = ReadBox(view, p, &box);
    if (header == Header::kPastEnd) return false;  // cut short
    if (header == Header::kNone) {
      if (p == 0 || p + 8 > size || p >= until) return false;
      // The next fragment after the damage.
      int64_t resume = -1;
      for (int64_t r = p + 5; r + 4 <= size && resume < 0; ++r)
        if (window.At(r) == 'm' && FragmentAt(view, r - 4)) resume = r - 4;
      if (resume < 0) return false;
      // Damage before the data read (in media data the demuxer does not
      // read as boxes): walk on after it.
      if (p + 16 < from) {
        p = resume;
        continue;
      }
      repair->damaged = p;
      repair->resume = resume;
      repair->covers.assign(1, {p, FreeBox(resume - p)});
      return true;
    }
    // A fragment the demuxer stopped at without a packet of it: its
    // description is damaged; it is passed over.
    if (read_to_end && p >= from && p < until && std::strcmp(box.type, "moof") == 0) {
      repair->damaged = p;
      repair->resume = box.end;
      repair->covers.assign(1, {p + 4, std::vector<uint8_t>{'f', 'r', 'e', 'e'}});
      return true;
    }
    p = box.end;
  }
  return false;
}

bool IsoCut(const ByteView &view) {
  for (int64_t p = 0; p < view.size();) {
    Box box;
    const Header header = ReadBox(view, p, &box);
    if (header == Header::kPastEnd) return true;
    if (header == Header::kNone) return view.size() - p < 8;
    p = box.end;
  }
  return false;
}

}  // namespace

Layout LayoutOf(const AVFormatContext *format) {
  const char *name = format != nullptr && format->iformat != nullptr ? format->iformat->name : "";
  if (std::strncmp(name, "matroska", 8) == 0) return Layout::kMatroska;
  if (std::strstr(name, "mp4") != nullptr || std::strcmp(name, "mov") == 0)
    return Layout::kIsoMedia;
  if (std::strcmp(name, "mpegts") == 0) return Layout::kTransport;
  return Layout::kOther;
}

bool FindRepair(const ByteView &view, Layout layout, int64_t from, int64_t until, bool read_to_end,
                Repair *repair, WalkStart *start) {
  switch (layout) {
    case Layout::kMatroska:
      return MatroskaRepair(view, from, until, repair, start);
    case Layout::kIsoMedia:
      return IsoRepair(view, from, until, read_to_end, repair);
    default:
      return false;
  }
}

bool EndsInsideStructure(const ByteView &view, Layout layout) {
  switch (layout) {
    case Layout::kMatroska:
      return MatroskaCut(view);
    case Layout::kIsoMedia:
      return IsoCut(view);
    case Layout::kTransport: {
      // 188-byte packets, or 192 (with a time code) or 204 (with check bytes).
      const int64_t size = view.size();
      return size % 188 != 0 && size % 192 != 0 && size % 204 != 0;
    }
    default:
      return false;
  }
}

}  // namespace zk::media
