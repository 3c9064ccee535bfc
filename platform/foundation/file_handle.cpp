/*
 * Wraps one POSIX descriptor, fd_, with -1 marking a closed handle. forWritingToURL checks the URL
 * and its path, opens an existing file write-only, and wraps the descriptor. The write, seek and
 * truncate methods all act on that one descriptor. The destructor closes it unless
 * closeAndReturnError already has.
 */
#include "platform/foundation/file_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/foundation/errno_error.h"

namespace platform {

std::unique_ptr<FileHandle> FileHandle::forWritingToURL(const URL& url, Error* error) {
  if (!url.isFileURL()) {
    if (error != nullptr) error->localizedDescription = "not a file URL: " + url.absoluteString();
    return nullptr;
  }
  const std::string path = url.path();
  // "%00" decodes to a NUL byte, which would cut the name short at open().
  if (path.find('\0') != std::string::npos) {
    if (error != nullptr) {
      error->localizedDescription = "file name holds a NUL byte: " + url.absoluteString();
    }
    return nullptr;
  }
  int fd = -1;
  do {
    // Without O_CREAT, a missing file fails here. EINTR means nothing was opened, so the open is
    // simply tried again.
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (error != nullptr) *error = errorFromErrno("cannot open '" + path + "' for writing", errno);
    return nullptr;
  }
  return std::unique_ptr<FileHandle>(new FileHandle(fd));
}

std::unique_ptr<FileHandle> FileHandle::adoptDescriptor(int fd) {
  return std::unique_ptr<FileHandle>(new FileHandle(fd));
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<Error> FileHandle::writeData(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return Error{"write to a closed file handle"};
  while (!bytes.empty()) {
    // A short write returns fewer bytes than asked. For example, 10 bytes taken as 6 leaves 4,
    // which the subspan keeps for the next pass.
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errorFromErrno("write failed", errno);
    }
    if (written == 0) return Error{"write failed: no byte was written"};
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

std::uint64_t FileHandle::seekToEndOfFile() {
  const off_t end = fd_ < 0 ? -1 : ::lseek(fd_, 0, SEEK_END);
  return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

std::uint64_t FileHandle::offsetInFile() const {
  const off_t offset = fd_ < 0 ? -1 : ::lseek(fd_, 0, SEEK_CUR);
  return offset < 0 ? 0 : static_cast<std::uint64_t>(offset);
}

std::optional<Error> FileHandle::truncateAtOffset(std::uint64_t offset) {
  if (fd_ < 0) return Error{"truncate of a closed file handle"};
  // Since C++20 this conversion wraps, so an offset of 2^63 or more turns negative and is refused
  // below.
  const auto length = static_cast<off_t>(offset);
  if (length < 0) return Error{"truncate failed: offset out of range"};
  int result = 0;
  do {
    result = ::ftruncate(fd_, length);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return errorFromErrno("truncate failed", errno);
  // ftruncate leaves the position unchanged, so this seek puts it at the new end where the next
  // write lands.
  if (::lseek(fd_, length, SEEK_SET) < 0) return errorFromErrno("seek failed", errno);
  return std::nullopt;
}

std::optional<Error> FileHandle::closeAndReturnError() {
  if (fd_ < 0) return Error{"close of a closed file handle"};
  const int fd = fd_;
  // Cleared before close, so a second call reports a closed handle and the destructor never closes
  // the number again, even if close fails.
  fd_ = -1;
  // No retry on EINTR: on Linux the descriptor is released either way.
  if (::close(fd) < 0 && errno != EINTR) return errorFromErrno("close failed", errno);
  return std::nullopt;
}

}  // namespace platform
