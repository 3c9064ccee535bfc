#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/v4l2/testing/fake_camera.h"
#include "platform/v4l2/v4l2_kernel.h"

namespace platform::v4l2 {

// An in-process stand-in for the kernel's V4L2 side, for tests and tools
// that need cameras where there are none. It answers the calls the camera
// backend makes as a strict driver would: enumeration, formats (S_FMT
// refuses while buffers exist), frame intervals (S_PARM picks the nearest
// offered interval and refuses while streaming), mmap buffers, and frames
// produced in real time at the interval in force, stamped on the monotonic
// clock. Behaviour beyond that (stalls, errors, skips) comes from each
// FakeCamera. File descriptors are numbers of its own, never real ones.
// Thread-safe: one mutex; poll waits without holding it.
class FakeV4l2Kernel final : public V4l2Kernel {
 public:
  explicit FakeV4l2Kernel(std::vector<FakeCamera> cameras);
  ~FakeV4l2Kernel() override;
  FakeV4l2Kernel(const FakeV4l2Kernel&) = delete;
  FakeV4l2Kernel& operator=(const FakeV4l2Kernel&) = delete;

  // What a camera is set to and has done so far.
  FakeCameraState cameraState(const std::string& path) const;
  // From now on every open of the node fails with `errorNumber` (0: opens
  // again), as when a camera is unplugged or its permissions change.
  void setOpenError(const std::string& path, int errorNumber);

  std::vector<std::string> deviceDirectoryEntries() override;
  int open(const std::string& path, int flags) override;
  int close(int fd) override;
  int ioctl(int fd, unsigned long request, void* argument) override;
  void* mmap(std::size_t length, int protection, int flags, int fd, off_t offset) override;
  int munmap(void* address, std::size_t length) override;
  int poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) override;

 private:
  struct Buffer {
    std::vector<std::uint8_t> memory;
    int mappings = 0;
    std::uint32_t bytesUsed = 0;
    std::uint32_t flags = 0;
    timeval timestamp{};
    std::uint32_t sequence = 0;
    const std::vector<std::uint8_t>* content = nullptr;  // the picture the memory holds whole, if any
  };
  struct Node {
    FakeCamera camera;
    FakeCameraState state;
    std::uint32_t bytesPerLine = 0;
    std::uint32_t sizeImage = 0;
    int bufferOwner = -1;  // the fd that requested the buffers
    std::vector<std::unique_ptr<Buffer>> buffers;
    std::deque<std::uint32_t> queued;
    std::deque<std::uint32_t> done;
    std::int64_t streamStartNanoseconds = 0;
    std::uint64_t ticksInStream = 0;  // frame times passed since stream on
    std::uint32_t nextSequence = 0;
    std::uint64_t frameNumber = 0;  // frames filled over all streams
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>,
             std::vector<std::uint8_t>>
        pictures;  // by pixel format, width, height, bytes a line, noisy variant
  };

  Node* nodeFor(int fd);
  const Node* nodeFor(const std::string& path) const;
  int fail(int errorNumber);
  int handleIoctl(Node& node, int fd, unsigned long request, void* argument);
  void applyFormat(Node& node, std::uint32_t fourcc, std::uint32_t width, std::uint32_t height, bool reset);
  void fillFormat(const Node& node, v4l2_format& format) const;
  void stopStreaming(Node& node);
  void freeBuffers(Node& node);
  bool stalled(const Node& node) const;
  void produceFrame(Node& node);
  // When the next frame of the running stream is due, and making every
  // frame that is due by now.
  std::int64_t nextFrameDue(const Node& node) const;
  void produceDueFrames(Node& node);
  const std::vector<std::uint8_t>& picture(Node& node);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::map<int, Node*> files_;
  int nextFd_ = 1000;
  std::vector<std::unique_ptr<Buffer>> retired_;  // freed while still mapped
};

}  // namespace platform::v4l2
