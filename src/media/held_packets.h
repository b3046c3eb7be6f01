// Packets a decoder could not take yet (it had frames to give out first),
// kept in their order until it can.
#pragma once

#include <deque>

extern "C" {
#include <libavcodec/packet.h>
}

namespace zk::media {

class HeldPackets {
 public:
  HeldPackets() = default;
  HeldPackets(const HeldPackets &) = delete;
  HeldPackets &operator=(const HeldPackets &) = delete;
  ~HeldPackets() { Clear(); }

  bool empty() const { return packets_.empty(); }

  // Keeps a reference to `packet` (null: the end of input) behind the others.
  // False when there is no memory for it.
  bool Push(const AVPacket *packet) {
    AVPacket *held = av_packet_alloc();
    if (held == nullptr) return false;
    if (packet != nullptr && av_packet_ref(held, packet) < 0) {
      av_packet_free(&held);
      return false;
    }
    packets_.push_back(held);
    return true;
  }

  // The oldest packet held, null for the end of input; valid until Pop.
  const AVPacket *Front() const {
    const AVPacket *front = packets_.front();
    return front->data == nullptr && front->side_data_elems == 0 ? nullptr : front;
  }

  void Pop() {
    av_packet_free(&packets_.front());
    packets_.pop_front();
  }

  void Clear() {
    while (!packets_.empty()) Pop();
  }

 private:
  std::deque<AVPacket *> packets_;
};

}  // namespace zk::media
