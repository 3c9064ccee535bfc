#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/foundation/error.h"
#include "platform/foundation/url.h"

namespace platform {

// An open file, written through its descriptor.
// Owner: whoever holds it; one writer at a time (not internally locked).
class FileHandle {
 public:
  // Opens an existing file for writing at offset 0 (no O_CREAT, no O_TRUNC).
  static std::unique_ptr<FileHandle> forWritingToURL(const URL& url, Error* error);
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Writes every byte at the current position, retrying short and interrupted
  // writes; on failure returns the reason (the position is then unspecified).
  std::optional<Error> writeData(std::span<const std::uint8_t> bytes);
  std::uint64_t seekToEndOfFile();
  std::uint64_t offsetInFile() const;
  std::optional<Error> truncateAtOffset(std::uint64_t offset);  // also moves there
  std::optional<Error> closeAndReturnError();
  bool isOpen() const { return fd_ >= 0; }

  // For tests that need a handle on an arbitrary descriptor (a closed pipe,
  // /dev/full); takes ownership.
  static std::unique_ptr<FileHandle> adoptDescriptor(int fd);

 private:
  explicit FileHandle(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform
