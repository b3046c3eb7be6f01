#include "common/retime_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zk::tool {
namespace {

// Source frames read at a time.
constexpr int64_t kPiece = 8192;

}  // namespace

RetimeSound::RetimeSound(zk_decoder *decoder, int rate)
    : reader_(decoder, rate, 2), rate_(rate), piece_(static_cast<size_t>(2 * kPiece)) {}

bool RetimeSound::Start(const MediaClock &clock, double origin, double end, double factor) {
  const double track_start = TrackStart(&reader_, clock);
  if (std::isnan(track_start)) {
    std::fprintf(stderr, "zk retime: the sound could not be read; none is written\n");
    return false;
  }
  // Track frame of a time of the streams' clock.
  auto frame_at = [&](double time) {
    return std::llround((time - clock.start - track_start) * rate_);
  };
  next_ = frame_at(origin);
  if (std::isfinite(end)) stop_ = frame_at(end);
  stretch_ = std::fabs(factor - 1) >= 1e-9;
  if (stretch_ && !stretcher_.Open(rate_, factor)) return false;
  return true;
}

bool RetimeSound::Produce() {
  // Without an end stop_ is the largest frame number: the difference is taken
  // only when it is small, so that a start before the track cannot overflow.
  const int64_t want = next_ >= stop_ ? 0 : stop_ - kPiece > next_ ? kPiece : stop_ - next_;
  int64_t got = 0;
  if (want > 0 && next_ < 0) {
    // Before the track: silence.
    got = std::min(want, -next_);
    std::fill(piece_.begin(), piece_.begin() + 2 * got, 0.0f);
  } else if (want > 0) {
    got = reader_.Read(next_, piece_.data(), want);
    if (got < 0) {
      ended_ = true;
      return false;
    }
  }
  next_ += got;
  const bool last = got == 0 || (next_ >= 0 && reader_.EndsBy(next_)) || next_ >= stop_;
  // The consumed front goes before more is added.
  out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(out_at_));
  out_at_ = 0;
  bool ok = true;
  if (stretch_) {
    ok = stretcher_.Push(piece_.data(), got, &out_);
    if (last) ok = stretcher_.Finish(&out_) && ok;
  } else {
    out_.insert(out_.end(), piece_.begin(), piece_.begin() + 2 * got);
  }
  ended_ = last || !ok;
  return ok;
}

bool RetimeSound::WriteUntil(zk_encoder *encoder, int64_t due) {
  while (sent_ < due) {
    const int64_t available = static_cast<int64_t>(out_.size() - out_at_) / 2;
    if (available == 0) {
      if (ended_) return true;
      if (!Produce()) return false;
      continue;
    }
    const int64_t n = std::min({available, due - sent_, int64_t{1} << 20});
    if (zk_encode_audio(encoder, out_.data() + out_at_, static_cast<int32_t>(n)) != 1) return false;
    out_at_ += static_cast<size_t>(2 * n);
    sent_ += n;
  }
  return true;
}

}  // namespace zk::tool
