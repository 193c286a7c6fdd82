// The bytes of a fuzz input read as a stream of small decisions. An input
// that runs out reads as zeros, so every input decodes to some call sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zudfuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }
  // One of `n` choices.
  std::size_t pick(std::size_t n) { return n ? byte() % n : 0; }
  std::vector<unsigned char> bytes(std::size_t n) {
    std::vector<unsigned char> out(n);
    for (unsigned char& b : out) b = byte();
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace zudfuzz
