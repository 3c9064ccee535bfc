// Gives a real program one camera where the machine has none: loaded with
// LD_PRELOAD, it puts /dev/video999 ("Lensmoor Test Camera", YUYV 640x480
// and 1280x720 at 30 or 15 frames a second) in the /dev listing and answers
// the calls on it from FakeV4l2Kernel; every other call goes to the C
// library. End-to-end tests use it to record from the real V4L2 path.
// LENSMOOR_FAKE_CAMERA_RATES ("60,30": the rates offered, fastest first),
// LENSMOOR_FAKE_CAMERA_FORMAT ("nv12" instead of YUYV) and
// LENSMOOR_FAKE_CAMERA_NOISE (that many noisy pictures in turn) and
// LENSMOOR_FAKE_CAMERA_FRAME_LOG (numbered frames, and a log of when each
// was made) change the camera for tests and benchmarks that need another.
// Thread-safe: the fake kernel locks itself; the table of its descriptors
// has a lock of its own.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/v4l2/testing/fake_v4l2_kernel.h"

namespace {

using platform::v4l2::FakeCamera;
using platform::v4l2::FakeDiscreteSize;
using platform::v4l2::FakeFrameIntervals;
using platform::v4l2::FakePixelFormat;
using platform::v4l2::FakeV4l2Kernel;

constexpr const char* kNodeName = "video999";
constexpr const char* kNodePath = "/dev/video999";

FakeV4l2Kernel& kernel() {
  // Never destroyed: the program's threads may use it while it exits.
  static auto* const instance = [] {
    FakeFrameIntervals rates;
    rates.discrete = {{1, 30}, {1, 15}};
    if (const char* text = std::getenv("LENSMOOR_FAKE_CAMERA_RATES")) {
      std::vector<v4l2_fract> asked;
      for (const char* p = text; *p != '\0';) {
        char* end = nullptr;
        const unsigned long rate = std::strtoul(p, &end, 10);
        if (end == p) break;
        if (rate > 0) asked.push_back(v4l2_fract{1, static_cast<std::uint32_t>(rate)});
        p = *end == ',' ? end + 1 : end;
      }
      if (!asked.empty()) rates.discrete = asked;
    }
    const char* format = std::getenv("LENSMOOR_FAKE_CAMERA_FORMAT");
    const bool nv12 = format != nullptr && std::strcmp(format, "nv12") == 0;
    FakePixelFormat pixels;
    pixels.fourcc = nv12 ? V4L2_PIX_FMT_NV12 : V4L2_PIX_FMT_YUYV;
    pixels.description = nv12 ? "Y/UV 4:2:0" : "YUYV 4:2:2";
    pixels.sizes.discrete = {FakeDiscreteSize{640, 480, rates}, FakeDiscreteSize{1280, 720, rates}};
    FakeCamera camera;
    camera.path = kNodePath;
    camera.card = "Lensmoor Test Camera";
    camera.busInfo = "preload";
    camera.formats = {pixels};
    if (const char* noise = std::getenv("LENSMOOR_FAKE_CAMERA_NOISE")) {
      camera.noisyPictures = static_cast<std::uint32_t>(std::strtoul(noise, nullptr, 10));
    }
    if (const char* log = std::getenv("LENSMOOR_FAKE_CAMERA_FRAME_LOG")) {
      camera.stampsFrameNumbers = true;
      camera.frameLog = log;
    }
    return new FakeV4l2Kernel({camera});
  }();
  return *instance;
}

// Each fake descriptor stands behind a real one (an eventfd), so its number
// is never given to anything else while it is open. A duplicate (dup,
// F_DUPFD) stands for the same fake descriptor, which closes with the last
// of them, as an open file description does.
struct Descriptors {
  std::mutex mutex;
  std::map<int, int> fakeByReal;  // guarded by mutex
  std::map<int, int> references;  // guarded by mutex: real descriptors a fake one has
  std::map<int, bool> blocking;   // guarded by mutex: by fake descriptor, opened without O_NONBLOCK
  std::atomic<bool> anyMapped{false};
};
Descriptors& descriptors() {
  static auto* const instance = new Descriptors();
  return *instance;
}

int fakeFor(int fd) {
  Descriptors& d = descriptors();
  std::lock_guard lock(d.mutex);
  auto it = d.fakeByReal.find(fd);
  return it == d.fakeByReal.end() ? -1 : it->second;
}

bool isBlocking(int fake) {
  Descriptors& d = descriptors();
  std::lock_guard lock(d.mutex);
  return d.blocking[fake];
}

// A real duplicate `copy` of `fd` now stands for fd's fake descriptor too.
int adoptDuplicate(int fd, int copy) {
  if (copy < 0) return copy;
  Descriptors& d = descriptors();
  std::lock_guard lock(d.mutex);
  auto it = d.fakeByReal.find(fd);
  if (it != d.fakeByReal.end()) {
    d.fakeByReal[copy] = it->second;
    ++d.references[it->second];
  }
  return copy;
}

template <typename Function>
Function* next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

int openFake(int flags) {
  const int fake = kernel().open(kNodePath, flags);
  if (fake < 0) return -1;
  const int real = eventfd(0, EFD_CLOEXEC);
  if (real < 0) {
    kernel().close(fake);
    return -1;
  }
  Descriptors& d = descriptors();
  std::lock_guard lock(d.mutex);
  d.fakeByReal[real] = fake;
  d.references[fake] = 1;
  d.blocking[fake] = (flags & O_NONBLOCK) == 0;
  return real;
}

bool isFakeNode(const char* path) { return path != nullptr && std::strcmp(path, kNodePath) == 0; }

// Directory streams of /dev that have listed the fake node already.
struct Listings {
  std::mutex mutex;
  std::map<DIR*, bool> listed;  // guarded by mutex
  dirent entry{};
  dirent64 entry64{};
};
Listings& listings() {
  static auto* const instance = new Listings();
  return *instance;
}

bool isDevDirectory(DIR* directory) {
  struct stat dev {};
  struct stat opened {};
  return stat("/dev", &dev) == 0 && fstat(dirfd(directory), &opened) == 0 && dev.st_dev == opened.st_dev &&
         dev.st_ino == opened.st_ino;
}

// After the real entries of /dev: the fake node, once.
template <typename Entry>
Entry* fakeEntry(DIR* directory, Entry* storage) {
  if (directory == nullptr || !isDevDirectory(directory)) return nullptr;
  Listings& l = listings();
  std::lock_guard lock(l.mutex);
  if (l.listed[directory]) return nullptr;
  l.listed[directory] = true;
  std::memset(storage, 0, sizeof *storage);
  storage->d_type = DT_CHR;
  std::strncpy(storage->d_name, kNodeName, sizeof storage->d_name - 1);
  return storage;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  if (isFakeNode(path)) return openFake(flags);
  static auto* const real = next<int(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  if (isFakeNode(path)) return openFake(flags);
  static auto* const real = next<int(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

__attribute__((visibility("default"))) int close(int fd) {
  static auto* const real = next<int(int)>("close");
  Descriptors& d = descriptors();
  int fake = -1;
  {
    std::lock_guard lock(d.mutex);
    auto it = d.fakeByReal.find(fd);
    if (it != d.fakeByReal.end()) {
      if (--d.references[it->second] == 0) {
        fake = it->second;
        d.references.erase(fake);
        d.blocking.erase(fake);
      }
      d.fakeByReal.erase(it);
    }
  }
  if (fake >= 0) kernel().close(fake);
  return real(fd);
}

__attribute__((visibility("default"))) int dup(int fd) {
  static auto* const real = next<int(int)>("dup");
  return adoptDuplicate(fd, real(fd));
}

__attribute__((visibility("default"))) int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  static auto* const real = next<int(int, int, ...)>("fcntl");
  const int result = real(fd, command, argument);
  if (command == F_DUPFD || command == F_DUPFD_CLOEXEC) return adoptDuplicate(fd, result);
  if (command == F_SETFL && result == 0) {
    if (const int fake = fakeFor(fd); fake >= 0) {
      Descriptors& d = descriptors();
      std::lock_guard lock(d.mutex);
      d.blocking[fake] = (reinterpret_cast<std::intptr_t>(argument) & O_NONBLOCK) == 0;
    }
  }
  return result;
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  const int fake = fakeFor(fd);
  if (fake >= 0) {
    // A descriptor opened blocking waits in DQBUF for the next frame, as a
    // driver makes it (ffmpeg's reader relies on it).
    while (true) {
      const int result = kernel().ioctl(fake, request, argument);
      if (result == 0 || errno != EAGAIN || request != VIDIOC_DQBUF || !isBlocking(fake)) return result;
      pollfd wait{fake, POLLIN, 0};
      if (kernel().poll(&wait, 1, -1) < 0 || (wait.revents & POLLIN) == 0) {
        errno = EINVAL;
        return -1;
      }
    }
  }
  static auto* const real = next<int(int, unsigned long, ...)>("ioctl");
  return real(fd, request, argument);
}

__attribute__((visibility("default"))) void* mmap(void* address, size_t length, int protection, int flags, int fd,
                                                  off_t offset) {
  const int fake = fd >= 0 ? fakeFor(fd) : -1;
  if (fake >= 0) {
    void* mapped = kernel().mmap(length, protection, flags, fake, offset);
    if (mapped != MAP_FAILED) descriptors().anyMapped.store(true);
    return mapped;
  }
  static auto* const real = next<void*(void*, size_t, int, int, int, off_t)>("mmap");
  return real(address, length, protection, flags, fd, offset);
}

// Programs built with 64-bit file offsets (ffmpeg) call this name.
__attribute__((visibility("default"))) void* mmap64(void* address, size_t length, int protection, int flags, int fd,
                                                    off64_t offset) {
  return mmap(address, length, protection, flags, fd, static_cast<off_t>(offset));
}

__attribute__((visibility("default"))) int munmap(void* address, size_t length) {
  if (descriptors().anyMapped.load() && kernel().munmap(address, length) == 0) return 0;
  static auto* const real = next<int(void*, size_t)>("munmap");
  return real(address, length);
}

// glibc declares poll's array write-only, though poll reads each entry's
// descriptor and events first; so does this.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace {

// Poll over the fake camera's descriptor and real ones together (GStreamer
// waits on the camera and a control descriptor of its own): the fake one
// is asked without waiting, the real ones are waited on in short slices.
// The slice adds at most its length to a frame's delivery and a few hundred
// cheap wake-ups a second, nothing a benchmark notices.
constexpr int kMixedPollSliceMilliseconds = 4;

int pollMixed(struct pollfd* fds, nfds_t count, int timeout) {
  static auto* const real = next<int(struct pollfd*, nfds_t, int)>("poll");
  std::vector<int> fakes(count, -1);
  bool anyFake = false;
  for (nfds_t i = 0; i < count; ++i) {
    fakes[i] = fds[i].fd >= 0 ? fakeFor(fds[i].fd) : -1;
    anyFake = anyFake || fakes[i] >= 0;
  }
  if (!anyFake) return real(fds, count, timeout);
  if (count == 1) {
    pollfd fakeDescriptor = fds[0];
    fakeDescriptor.fd = fakes[0];
    const int result = kernel().poll(&fakeDescriptor, 1, timeout);
    fds[0].revents = fakeDescriptor.revents;
    return result;
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<pollfd> others;
  while (true) {
    int ready = 0;
    others.clear();
    for (nfds_t i = 0; i < count; ++i) {
      if (fakes[i] < 0) {
        others.push_back(fds[i]);
        continue;
      }
      pollfd fakeDescriptor = fds[i];
      fakeDescriptor.fd = fakes[i];
      kernel().poll(&fakeDescriptor, 1, 0);
      fds[i].revents = fakeDescriptor.revents;
      ready += fds[i].revents != 0 ? 1 : 0;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    int slice = ready > 0 ? 0 : kMixedPollSliceMilliseconds;
    if (timeout >= 0) slice = std::min<int>(slice, std::max<int>(0, timeout - static_cast<int>(waited.count())));
    const int result = real(others.data(), others.size(), slice);
    if (result < 0) return result;
    std::size_t o = 0;
    for (nfds_t i = 0; i < count; ++i) {
      if (fakes[i] >= 0) continue;
      fds[i].revents = others[o++].revents;
      ready += fds[i].revents != 0 ? 1 : 0;
    }
    if (ready > 0 || (timeout >= 0 && waited.count() >= timeout)) return ready;
  }
}

}  // namespace

__attribute__((visibility("default"))) int poll(struct pollfd* fds, nfds_t count, int timeout) {
  return pollMixed(fds, count, timeout);
}

__attribute__((visibility("default"))) int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                                                 const sigset_t* mask) {
  bool anyFake = false;
  for (nfds_t i = 0; i < count && !anyFake; ++i) anyFake = fds[i].fd >= 0 && fakeFor(fds[i].fd) >= 0;
  if (!anyFake) {
    static auto* const real = next<int(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*)>("ppoll");
    return real(fds, count, timeout, mask);
  }
  const int milliseconds =
      timeout == nullptr ? -1 : static_cast<int>(timeout->tv_sec * 1000 + (timeout->tv_nsec + 999999) / 1000000);
  return pollMixed(fds, count, milliseconds);
}

// Programs that check that the node is a character device (GStreamer) see
// one: the major number of V4L2.
extern "C++" {
template <typename Status>
int fakeNodeStatus(Status* status) {
  std::memset(status, 0, sizeof *status);
  status->st_mode = S_IFCHR | 0660;
  status->st_rdev = makedev(81, 999);
  return 0;
}
}

__attribute__((visibility("default"))) int stat(const char* path, struct stat* status) {
  if (isFakeNode(path)) return fakeNodeStatus(status);
  static auto* const real = next<int(const char*, struct stat*)>("stat");
  return real(path, status);
}

__attribute__((visibility("default"))) int stat64(const char* path, struct stat64* status) {
  if (isFakeNode(path)) return fakeNodeStatus(status);
  static auto* const real = next<int(const char*, struct stat64*)>("stat64");
  return real(path, status);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

__attribute__((visibility("default"))) struct dirent* readdir(DIR* directory) {
  static auto* const real = next<struct dirent*(DIR*)>("readdir");
  if (struct dirent* entry = real(directory)) return entry;
  return fakeEntry(directory, &listings().entry);
}

__attribute__((visibility("default"))) struct dirent64* readdir64(DIR* directory) {
  static auto* const real = next<struct dirent64*(DIR*)>("readdir64");
  if (struct dirent64* entry = real(directory)) return entry;
  return fakeEntry(directory, &listings().entry64);
}

__attribute__((visibility("default"))) int closedir(DIR* directory) {
  {
    Listings& l = listings();
    std::lock_guard lock(l.mutex);
    l.listed.erase(directory);
  }
  static auto* const real = next<int(DIR*)>("closedir");
  return real(directory);
}

}  // extern "C"
