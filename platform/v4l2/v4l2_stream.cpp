/*
 * Drives one node through the mmap streaming cycle: format, then frame interval, buffer request,
 * mapping, queueing and stream on. Frames are dequeued into borrowed views of the mapped memory
 * and queued back. release() undoes every step that was taken, so both stop and any failure in
 * start leave no buffers, mappings or running stream behind.
 */
#include "platform/v4l2/v4l2_stream.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/foundation/errno_error.h"
#include "platform/v4l2/frame_interval.h"

namespace platform::v4l2 {
namespace {

// Four buffers: one with the converter, one on its way back, two for the
// driver to fill meanwhile. More only add latency.
constexpr std::uint32_t kBufferCount = 4;

// Takes the low byte first, matching how V4L2 packs fourcc codes, so a code built from
// 'Y','U','Y','V' prints as "YUYV".
std::string fourccText(std::uint32_t fourcc) {
  std::string text;
  for (int shift = 0; shift < 32; shift += 8) text.push_back(static_cast<char>((fourcc >> shift) & 0xff));
  return text;
}

}  // namespace

std::optional<Error> setFormat(V4l2Kernel& kernel, int fd, std::uint32_t fourcc, VideoDimensions size,
                               v4l2_format* agreed) {
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = static_cast<std::uint32_t>(size.width);
  format.fmt.pix.height = static_cast<std::uint32_t>(size.height);
  format.fmt.pix.pixelformat = fourcc;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  if (kernel.ioctl(fd, VIDIOC_S_FMT, &format) != 0) return errorFromErrno("Could not set the capture format", errno);
  // The driver adjusts S_FMT to what it supports instead of failing; asking for 1920x1080 and
  // getting 1280x720 back is therefore an error here.
  if (format.fmt.pix.pixelformat != fourcc || format.fmt.pix.width != static_cast<std::uint32_t>(size.width) ||
      format.fmt.pix.height != static_cast<std::uint32_t>(size.height)) {
    return Error{"The camera cannot capture " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                 " in " + fourccText(fourcc) + " (it offers " + std::to_string(format.fmt.pix.width) + "x" +
                 std::to_string(format.fmt.pix.height) + " in " + fourccText(format.fmt.pix.pixelformat) + ")."};
  }
  if (agreed != nullptr) *agreed = format;
  return std::nullopt;
}

// Releases before building the error, which is what keeps start's promise that nothing stays
// allocated on failure.
std::optional<Error> V4l2Stream::fail(const char* what, int errorNumber) {
  release();
  return errorFromErrno(what, errorNumber);
}

std::optional<Error> V4l2Stream::start(const StreamChoice& choice) {
  // Buffers from a previous start must be freed first, or the driver may refuse the new format.
  stop();
  if (auto error = setFormat(kernel_, fd_, choice.fourcc, choice.size, &format_)) return error;

  // Cleared so that an interval from an earlier stream never survives into this one.
  interval_ = v4l2_fract{0, 0};
  v4l2_streamparm parameters{};
  parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (isUsableInterval(choice.interval)) {
    parameters.parm.capture.timeperframe = choice.interval;
    // A driver without a settable rate keeps its own: not a failure.
    if (kernel_.ioctl(fd_, VIDIOC_S_PARM, &parameters) == 0) interval_ = parameters.parm.capture.timeperframe;
  }
  // When no rate was asked for or it was refused, the driver's current interval is read; if that
  // fails too, 0/0 stays.
  if (!isUsableInterval(interval_)) {
    v4l2_streamparm current{};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (kernel_.ioctl(fd_, VIDIOC_G_PARM, &current) == 0) interval_ = current.parm.capture.timeperframe;
  }

  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (kernel_.ioctl(fd_, VIDIOC_REQBUFS, &request) != 0) return fail("Could not get capture buffers", errno);
  // Set before the count check so that release frees the request even when the driver granted zero
  // buffers.
  buffersRequested_ = true;
  // The driver may grant fewer than four buffers; zero is reported as ENOMEM.
  if (request.count == 0) return fail("Could not get capture buffers", ENOMEM);

  // mappings_ is filled in buffer index order, so dequeue can find a buffer's memory by its index.
  for (std::uint32_t index = 0; index < request.count; ++index) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    if (kernel_.ioctl(fd_, VIDIOC_QUERYBUF, &buffer) != 0) return fail("Could not query a capture buffer", errno);
    void* address =
        kernel_.mmap(buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(buffer.m.offset));
    if (address == MAP_FAILED) return fail("Could not map a capture buffer", errno);
    mappings_.push_back(Mapping{address, buffer.length});
  }
  // Every buffer is queued before STREAMON so the driver has somewhere to write the first frames.
  for (std::uint32_t index = 0; index < request.count; ++index) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    if (kernel_.ioctl(fd_, VIDIOC_QBUF, &buffer) != 0) return fail("Could not queue a capture buffer", errno);
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (kernel_.ioctl(fd_, VIDIOC_STREAMON, &type) != 0) return fail("Could not start the capture stream", errno);
  // Set only after STREAMON succeeds, so release issues STREAMOFF only for a stream that really
  // started.
  running_ = true;
  return std::nullopt;
}

void V4l2Stream::stop() { release(); }

// Order matters: stream off, then unmap, then REQBUFS with count 0, since buffers cannot be freed
// while they are mapped or streaming.
void V4l2Stream::release() {
  if (running_) {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    kernel_.ioctl(fd_, VIDIOC_STREAMOFF, &type);
    running_ = false;
  }
  for (const Mapping& mapping : mappings_) kernel_.munmap(mapping.address, mapping.length);
  mappings_.clear();
  if (buffersRequested_) {
    // Frees the buffers, so that the next start may change the format.
    v4l2_requestbuffers request{};
    request.count = 0;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    kernel_.ioctl(fd_, VIDIOC_REQBUFS, &request);
    buffersRequested_ = false;
  }
}

V4l2Stream::Wait V4l2Stream::waitForFrame(int timeoutMilliseconds, int* errorNumber) {
  *errorNumber = 0;
  pollfd descriptor{fd_, POLLIN, 0};
  const int result = kernel_.poll(&descriptor, 1, timeoutMilliseconds);
  if (result < 0) {
    // An interrupted poll counts as a timeout, so the caller simply waits again.
    if (errno == EINTR) return Wait::timedOut;
    *errorNumber = errno;
    return Wait::failed;
  }
  if (result == 0) return Wait::timedOut;
  // Error flags count only without POLLIN: revents POLLIN|POLLERR still gives frameReady, and the
  // dequeue reports any error.
  if ((descriptor.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (descriptor.revents & POLLIN) == 0) {
    *errorNumber = (descriptor.revents & POLLNVAL) != 0 ? EBADF : EIO;
    return Wait::failed;
  }
  return Wait::frameReady;
}

std::optional<V4l2Stream::Frame> V4l2Stream::dequeue(int* errorNumber) {
  *errorNumber = 0;
  Frame frame;
  frame.buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  frame.buffer.memory = V4L2_MEMORY_MMAP;
  if (kernel_.ioctl(fd_, VIDIOC_DQBUF, &frame.buffer) != 0) {
    // With the node opened non-blocking, EAGAIN just means no frame is ready, so errorNumber stays
    // 0.
    if (errno != EAGAIN) *errorNumber = errno;
    return std::nullopt;
  }
  // An index beyond the mapped buffers would point outside mappings_, so it is reported as EINVAL.
  if (frame.buffer.index >= mappings_.size()) {
    *errorNumber = EINVAL;
    return std::nullopt;
  }
  const Mapping& mapping = mappings_[frame.buffer.index];
  frame.bytes = static_cast<const std::uint8_t*>(mapping.address);
  // bytesused is clamped to the mapped length so callers never read past the mapping.
  frame.length = std::min<std::size_t>(frame.buffer.bytesused, mapping.length);
  return frame;
}

// A fresh buffer carrying only the index is enough for QBUF with mmap memory.
bool V4l2Stream::requeue(const Frame& frame) {
  v4l2_buffer buffer{};
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  buffer.index = frame.buffer.index;
  return kernel_.ioctl(fd_, VIDIOC_QBUF, &buffer) == 0;
}

}  // namespace platform::v4l2
