#pragma once

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/v4l2/camera_capabilities.h"
#include "platform/v4l2/v4l2_kernel.h"

namespace platform::v4l2 {

// Sets the node to a pixel format and size (VIDIOC_S_FMT). An error when the
// driver answers with another pixel format or size. `agreed` receives the
// driver's format.
std::optional<Error> setFormat(V4l2Kernel& kernel, int fd, std::uint32_t fourcc, VideoDimensions size,
                               v4l2_format* agreed);

// mmap streaming on an open node: format, frame interval, buffers, then
// stream on; dequeue and requeue buffers; stream off and release.
// Owner: the camera's streaming thread (the node's fd stays the camera's).
class V4l2Stream {
 public:
  V4l2Stream(V4l2Kernel& kernel, int fd) : kernel_(kernel), fd_(fd) {}
  ~V4l2Stream() { stop(); }
  V4l2Stream(const V4l2Stream&) = delete;
  V4l2Stream& operator=(const V4l2Stream&) = delete;

  // Stops a running stream first. On failure nothing stays allocated.
  std::optional<Error> start(const StreamChoice& choice);
  void stop();
  bool running() const { return running_; }

  // What the driver agreed to for the running stream.
  const v4l2_format& format() const { return format_; }
  // The interval in force; unusable (0/0) when the driver does not say.
  v4l2_fract interval() const { return interval_; }

  enum class Wait { frameReady, timedOut, failed };
  Wait waitForFrame(int timeoutMilliseconds, int* errorNumber);

  struct Frame {
    v4l2_buffer buffer{};
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;  // the bytes the driver filled
  };
  // A filled buffer, or nothing when none is ready (errorNumber 0) or on an
  // error (its number). The frame's bytes stay valid until requeue.
  std::optional<Frame> dequeue(int* errorNumber);
  // Hands the buffer back to the driver; false with errno on failure.
  bool requeue(const Frame& frame);

 private:
  struct Mapping {
    void* address = nullptr;
    std::size_t length = 0;
  };
  std::optional<Error> fail(const char* what, int errorNumber);
  void release();

  V4l2Kernel& kernel_;
  int fd_;
  bool running_ = false;
  bool buffersRequested_ = false;
  std::vector<Mapping> mappings_;
  v4l2_format format_{};
  v4l2_fract interval_{0, 0};
};

}  // namespace platform::v4l2
