#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "platform/media/iso_bmff/big_endian.h"

// Appends the fields and boxes of an ISO base media file to a byte buffer.
// The caller reserves the buffer when it knows the length, so a box of known
// size is built with one allocation. Not thread-safe: one writer, one buffer.

namespace platform::iso_bmff {

class BoxWriter {
 public:
  explicit BoxWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  // Unsigned big-endian field of `length` (1 to 8) bytes.
  void put(std::uint64_t value, int length) {
    for (int shift = 8 * (length - 1); shift >= 0; shift -= 8)
      out_.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  void uint8(std::uint8_t value) { out_.push_back(value); }
  void uint16(std::uint16_t value) { put(value, 2); }
  void uint32(std::uint32_t value) { put(value, 4); }
  void uint64(std::uint64_t value) { put(value, 8); }

  // Bytes as they are: a four-character type, text without terminator, a payload.
  void text(std::string_view bytes) { append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()); }
  void bytes(std::span<const std::uint8_t> bytes) { append(bytes.data(), bytes.size()); }

  // ISO/IEC 14496-12, 4.2 (Box): a 32-bit size that counts the whole box,
  // then the four-character type. This header states `size` as given.
  void boxHeader(std::uint32_t size, std::string_view type) {
    uint32(size);
    text(type);
  }

  // Opens a box whose size is filled in by endBox; returns where it starts.
  std::size_t beginBox(std::string_view type) {
    const std::size_t start = out_.size();
    boxHeader(0, type);
    return start;
  }
  // The same with the type given as its 32-bit value, as an item list names
  // its items by key index.
  std::size_t beginBox(std::uint32_t type) {
    const std::size_t start = out_.size();
    uint32(0);
    uint32(type);
    return start;
  }
  // ISO/IEC 14496-12, 4.2 (FullBox): a box header, then an 8-bit version and
  // 24-bit flags.
  std::size_t beginFullBox(std::string_view type, std::uint8_t version, std::uint32_t flags) {
    const std::size_t start = beginBox(type);
    uint8(version);
    put(flags, 3);
    return start;
  }
  // Sets the size of the box begun at `start` to what has been appended
  // since. The caller keeps every box below 2^32 bytes.
  void endBox(std::size_t start) { writeUint32(out_, start, static_cast<std::uint32_t>(out_.size() - start)); }

 private:
  // Runs of bytes: grown, then copied into (an insert after push_back trips
  // GCC 12's -O3 overflow analysis).
  void append(const std::uint8_t* data, std::size_t length) {
    if (length == 0) return;
    const std::size_t at = out_.size();
    out_.resize(at + length);
    std::memcpy(out_.data() + at, data, length);
  }

  std::vector<std::uint8_t>& out_;
};

}  // namespace platform::iso_bmff
