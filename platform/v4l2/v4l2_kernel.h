#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform::v4l2 {

// Every call the camera backend makes into the kernel. The system
// implementation forwards to the real calls; FakeV4l2Kernel simulates
// cameras in process, so the backend runs unchanged in tests.
// Each call behaves like the system call of the same name: -1 (or
// MAP_FAILED) with errno set on failure.
// Thread-safe: discovery, configuration and streaming threads call it at once.
class V4l2Kernel {
 public:
  virtual ~V4l2Kernel() = default;

  // The names of the entries of /dev, in no particular order.
  virtual std::vector<std::string> deviceDirectoryEntries() = 0;
  virtual int open(const std::string& path, int flags) = 0;
  virtual int close(int fd) = 0;
  virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual void* mmap(std::size_t length, int protection, int flags, int fd, off_t offset) = 0;
  virtual int munmap(void* address, std::size_t length) = 0;
  virtual int poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) = 0;
};

// The machine's own kernel. Shared: stateless.
std::shared_ptr<V4l2Kernel> systemV4l2Kernel();

}  // namespace platform::v4l2
