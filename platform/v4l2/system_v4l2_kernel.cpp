/*
 * Forwards each V4l2Kernel call straight to the matching system call. Open and ioctl are repeated
 * while a signal interrupts them; the other calls return whatever the system returns. One shared
 * instance serves every caller.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "platform/v4l2/v4l2_kernel.h"

namespace platform::v4l2 {
namespace {

// The real calls. Interrupted calls are repeated: a signal is no failure of
// the device.
class SystemV4l2Kernel final : public V4l2Kernel {
 public:
  std::vector<std::string> deviceDirectoryEntries() override {
    std::vector<std::string> names;
    // Lists every name in /dev, "." and ".." included. If /dev cannot be opened, the list is
    // empty.
    if (DIR* directory = ::opendir("/dev")) {
      while (const dirent* entry = ::readdir(directory)) names.emplace_back(entry->d_name);
      ::closedir(directory);
    }
    return names;
  }

  int open(const std::string& path, int flags) override {
    int fd;
    do {
      // O_CLOEXEC keeps the descriptor out of any program this process later executes.
      fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
  }

  int close(int fd) override { return ::close(fd); }

  int ioctl(int fd, unsigned long request, void* argument) override {
    int result;
    do {
      result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
  }

  void* mmap(std::size_t length, int protection, int flags, int fd, off_t offset) override {
    // A null address lets the kernel choose where to place the mapping.
    return ::mmap(nullptr, length, protection, flags, fd, offset);
  }

  int munmap(void* address, std::size_t length) override { return ::munmap(address, length); }

  int poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) override {
    return ::poll(fds, count, timeoutMilliseconds);
  }
};

}  // namespace

std::shared_ptr<V4l2Kernel> systemV4l2Kernel() {
  // A function-local static: it is built once, on the first call, with thread-safe initialisation,
  // and then shared by all callers.
  static const auto kernel = std::make_shared<SystemV4l2Kernel>();
  return kernel;
}

}  // namespace platform::v4l2
