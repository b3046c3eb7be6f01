// Reading typed values off a fuzzer's byte string. Once the bytes run out
// every read returns zero, so a target never reads past its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zk::fuzz {

class Input {
 public:
  Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  template <typename T>
  T Take() {
    T value{};
    size_t n = sizeof(T) < size_ ? sizeof(T) : size_;
    std::memcpy(&value, data_, n);
    data_ += n;
    size_ -= n;
    return value;
  }
  // An integer in [lo, hi].
  int32_t Range(int32_t lo, int32_t hi) {
    uint32_t raw = Take<uint32_t>();
    return lo + static_cast<int32_t>(raw % static_cast<uint32_t>(hi - lo + 1));
  }
  // A float in [lo, hi], or occasionally a raw (possibly non-finite) value.
  float Float(float lo, float hi) {
    uint8_t kind = Take<uint8_t>();
    if (kind == 255) return Take<float>();
    return lo + (hi - lo) * (Take<uint16_t>() / 65535.0f);
  }
  // A float in [lo, hi], never a raw value.
  float Bounded(float lo, float hi) { return lo + (hi - lo) * (Take<uint16_t>() / 65535.0f); }
  const uint8_t *data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t *data_;
  size_t size_;
};

}  // namespace zk::fuzz
