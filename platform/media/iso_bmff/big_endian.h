#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Fields of ISO base media files: every integer is big-endian (ISO/IEC
// 14496-12, 4.2). Pure functions; the caller has checked that the bytes
// read or written lie inside the span.

namespace platform::iso_bmff {

// The unsigned big-endian value of `length` (1 to 8) bytes at `at`.
inline std::uint64_t readBigEndian(std::span<const std::uint8_t> bytes, std::size_t at, int length) {
  std::uint64_t value = 0;
  for (int i = 0; i < length; ++i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

inline std::uint32_t readUint32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(readBigEndian(bytes, at, 4));
}

// The four-character type at `at`, as a view into the bytes.
inline std::string_view fourCCAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return {reinterpret_cast<const char*>(bytes.data() + at), 4};
}

// Overwrites the 4 bytes at `at`, as when a box's size field is patched.
inline void writeUint32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

}  // namespace platform::iso_bmff
