/*
 * Simulates the kernel's V4L2 interface inside the process for tests. Each FakeCamera becomes a
 * node that holds its format, buffers and counters, and file descriptors map to nodes. One mutex
 * guards all of this state, and a condition variable wakes pollers whenever buffers are queued,
 * streams start or stop, or files close. Frames are made lazily: poll and VIDIOC_DQBUF produce
 * every frame whose due time has passed, moving a buffer from the queued list to the done list.
 * Readers follow the driver's order: VIDIOC_REQBUFS makes a descriptor the buffer owner, then come
 * mmap, VIDIOC_QBUF, VIDIOC_STREAMON, and poll or VIDIOC_DQBUF.
 */
#include "platform/v4l2/testing/fake_v4l2_kernel.h"

#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/v4l2/testing/fake_frame_encoder.h"

namespace platform::v4l2 {
namespace {

// Buffer offsets are cookies, as in a real driver: index times this.
constexpr std::uint32_t kOffsetStep = 1u << 20;
// Drivers hand out at most this many buffers.
constexpr std::uint32_t kMaxBuffers = 32;
// What the fake reports as its driver's version (6.1.0).
constexpr std::uint32_t kDriverVersion = (6u << 16) | (1u << 8);
// Used when a camera offers no interval at all.
constexpr v4l2_fract kFallbackInterval{1, 30};

// A signed 64-bit count of nanoseconds covers centuries, so neither clock overflows it.
std::int64_t nowNanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A zero denominator gives 0 seconds instead of a division by zero. Example: 1/30 gives about
// 0.0333.
double seconds(const v4l2_fract& f) {
  return f.denominator == 0 ? 0.0 : static_cast<double>(f.numerator) / static_cast<double>(f.denominator);
}

// True when the value lies inside the range and a whole number of steps from the minimum; a step
// of 0 accepts any value in range. With minimum 160 and step 16, 320 is on the grid and 330 is
// not.
bool onGrid(std::uint32_t value, std::uint32_t minimum, std::uint32_t maximum, std::uint32_t step) {
  if (value < minimum || value > maximum) return false;
  return step == 0 || (value - minimum) % step == 0;
}

// Rounds to the nearest step, halves rounding up, then clamps again because rounding up can pass a
// maximum that is off the grid. With minimum 160, maximum 1280, step 16 and value 330: (170+8)/16
// = 11, giving 336.
std::uint32_t snap(std::uint32_t value, std::uint32_t minimum, std::uint32_t maximum, std::uint32_t step) {
  value = std::clamp(value, minimum, maximum);
  if (step > 1) value = minimum + (value - minimum + step / 2) / step * step;
  return std::min(value, maximum);
}

// Returns the first format with that code, or null when there is none.
const FakePixelFormat* findPixelFormat(const FakeCamera& camera, std::uint32_t fourcc) {
  for (const FakePixelFormat& format : camera.formats) {
    if (format.fourcc == fourcc) return &format;
  }
  return nullptr;
}

// Discrete sizes must match exactly. A stepwise or continuous range shares one interval set across
// every size on its grid, and a continuous range uses steps of 1. Anything else gives null.
const FakeFrameIntervals* intervalsFor(const FakeCamera& camera, std::uint32_t fourcc, std::uint32_t width,
                                       std::uint32_t height) {
  const FakePixelFormat* format = findPixelFormat(camera, fourcc);
  if (format == nullptr) return nullptr;
  const FakeFrameSizes& sizes = format->sizes;
  if (sizes.kind == FakeFrameSizes::Kind::discrete) {
    for (const FakeDiscreteSize& size : sizes.discrete) {
      if (size.width == width && size.height == height) return &size.intervals;
    }
    return nullptr;
  }
  const v4l2_frmsize_stepwise& r = sizes.range;
  const bool continuous = sizes.kind == FakeFrameSizes::Kind::continuous;
  if (onGrid(width, r.min_width, r.max_width, continuous ? 1 : r.step_width) &&
      onGrid(height, r.min_height, r.max_height, continuous ? 1 : r.step_height)) {
    return &sizes.rangeIntervals;
  }
  return nullptr;
}

// Returns the shortest interval the size offers, the first listed on ties. When no intervals are
// known, or the discrete list is empty, the fallback is used.
v4l2_fract fastest(const FakeFrameIntervals* intervals) {
  if (intervals == nullptr) return kFallbackInterval;
  if (intervals->kind != FakeFrameIntervals::Kind::discrete) return intervals->minimum;
  if (intervals->discrete.empty()) return kFallbackInterval;
  return *std::min_element(intervals->discrete.begin(), intervals->discrete.end(),
                           [](const v4l2_fract& a, const v4l2_fract& b) { return seconds(a) < seconds(b); });
}

// What a driver makes of a requested interval: the nearest it offers.
v4l2_fract nearestInterval(const FakeFrameIntervals* intervals, const v4l2_fract& wanted) {
  // For discrete intervals, picks the entry closest in seconds, the earlier one on ties. With 1/30
  // and 1/15 offered, a request for 1/25 (0.04 s) gets 1/30.
  if (intervals == nullptr) return kFallbackInterval;
  if (intervals->kind == FakeFrameIntervals::Kind::discrete) {
    if (intervals->discrete.empty()) return kFallbackInterval;
    return *std::min_element(intervals->discrete.begin(), intervals->discrete.end(),
                             [&](const v4l2_fract& a, const v4l2_fract& b) {
                               return std::abs(seconds(a) - seconds(wanted)) < std::abs(seconds(b) - seconds(wanted));
                             });
  }
  const double lo = seconds(intervals->minimum);
  const double hi = seconds(intervals->maximum);
  // For a range, the wanted interval is clamped into it, and an end that is reached is returned as
  // the driver's own fraction.
  const double w = std::clamp(seconds(wanted), lo, hi);
  // A continuous request inside the range stands as it is, unreduced.
  if (w == seconds(wanted) && intervals->kind == FakeFrameIntervals::Kind::continuous) return wanted;
  if (w == lo) return intervals->minimum;
  if (w == hi) return intervals->maximum;
  if (intervals->kind == FakeFrameIntervals::Kind::continuous) return wanted;
  // Stepwise: minimum + k * step, in the minimum's units when they agree.
  const double step = seconds(intervals->step);
  // A zero step cannot be snapped to, so the request stands.
  if (step <= 0) return wanted;
  // Example: with minimum 1/30, step 1/30 and wanted 1/10, k = 2, the chosen value is 0.1 s, and
  // it is returned as 3/30.
  const double k = std::round((w - lo) / step);
  const double chosen = lo + k * step;
  const std::uint32_t denominator = intervals->minimum.denominator;
  return v4l2_fract{static_cast<std::uint32_t>(std::llround(chosen * denominator)), denominator};
}

// Adds noise of up to +-12 levels to every byte: the picture stays
// recognisable and inside the video range, and no two variants agree.
void addNoise(std::vector<std::uint8_t>& bytes, std::uint32_t variant) {
  // Seeded by the variant, so each variant gets the same noise every time it is built.
  std::uint32_t state = 0x9e3779b9u * variant + 1;
  for (std::uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;  // a plain LCG: cheap and repeatable
    // The state's top byte, taken modulo 25 and shifted down by 12, gives an offset from -12 to
    // +12.
    const int noisy = static_cast<int>(byte) + static_cast<int>((state >> 24) % 25) - 12;
    // Chroma bytes are also held to 16-235.
    byte = static_cast<std::uint8_t>(std::clamp(noisy, 16, 235));
  }
}

// The frame's number as 16 black or white cells over the top eighth of the
// luma (YUYV: every other byte; NV12: the first plane), the layout that
// decodeSequenceCode reads.
void stampFrameNumber(std::vector<std::uint8_t>& memory, std::uint32_t fourcc, std::uint32_t width,
                      std::uint32_t height, std::uint32_t bytesPerLine, std::uint64_t number) {
  constexpr std::uint32_t kCells = 16;
  // The band is at least one row tall. Cells are width/16 wide, or one pixel wide when the width
  // is under 16.
  const std::uint32_t band = std::max<std::uint32_t>(1, height / 8);
  const std::uint32_t cellWidth = width / kCells;
  // In YUYV the luma is every other byte; in NV12 the first plane is all luma.
  const std::uint32_t step = fourcc == V4L2_PIX_FMT_YUYV ? 2 : 1;
  for (std::uint32_t y = 0; y < band; ++y) {
    std::uint8_t* row = memory.data() + std::size_t{y} * bytesPerLine;
    // A row that would run past the end of the buffer ends the stamping.
    if (std::size_t{y} * bytesPerLine + std::size_t{width} * step > memory.size()) return;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t cell = x / std::max<std::uint32_t>(1, cellWidth);
      // Cell 0 shows bit 15, so only the low 16 bits appear: number 5 whitens cells 13 and 15.
      // Pixels past the sixteenth cell stay black.
      const bool white = cell < kCells && ((number >> (kCells - 1 - cell)) & 1) != 0;
      row[std::size_t{x} * step] = white ? 235 : 16;
      // The chroma is set to neutral, so the cells carry no colour.
      if (step == 2) row[std::size_t{x} * step + 1] = 128;
    }
  }
}

void copyText(__u8* destination, std::size_t capacity, const std::string& text) {
  std::memset(destination, 0, capacity);
  // Copies at most capacity - 1 bytes, so the field always ends in a zero byte; longer text is
  // cut.
  std::memcpy(destination, text.data(), std::min(text.size(), capacity - 1));
}

}  // namespace

// Nodes are held by unique_ptr, so the Node pointers kept in files_ stay valid as nodes_ grows.
FakeV4l2Kernel::FakeV4l2Kernel(std::vector<FakeCamera> cameras) {
  for (FakeCamera& camera : cameras) {
    auto node = std::make_unique<Node>();
    node->camera = std::move(camera);
    if (!node->camera.formats.empty()) {
      const FakePixelFormat& first = node->camera.formats.front();
      // The start size is the first discrete size, or else the range's minimum, which is zero when
      // the discrete list is empty.
      std::uint32_t width = first.sizes.range.min_width;
      std::uint32_t height = first.sizes.range.min_height;
      if (first.sizes.kind == FakeFrameSizes::Kind::discrete && !first.sizes.discrete.empty()) {
        width = first.sizes.discrete.front().width;
        height = first.sizes.discrete.front().height;
      }
      // reset forces the interval to the fastest one for the start format. A camera without
      // formats keeps a zero state, and the format ioctls then fail with EINVAL.
      applyFormat(*node, first.fourcc, width, height, true);
    }
    nodes_.push_back(std::move(node));
  }
}

FakeV4l2Kernel::~FakeV4l2Kernel() = default;

// Returns a copy taken under the lock. openFiles and mappedBuffers are counted at this moment, not
// stored.
FakeCameraState FakeV4l2Kernel::cameraState(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const Node* node = nodeFor(path);
  if (node == nullptr) return FakeCameraState();
  FakeCameraState state = node->state;
  state.openFiles = static_cast<int>(
      std::count_if(files_.begin(), files_.end(), [&](const auto& file) { return file.second == node; }));
  state.mappedBuffers = 0;
  // Counts buffers that are mapped at least once, not individual mappings; retired buffers are not
  // included.
  for (const auto& buffer : node->buffers) state.mappedBuffers += buffer->mappings > 0 ? 1 : 0;
  return state;
}

// Only later opens see the new error; descriptors that are already open keep working.
void FakeV4l2Kernel::setOpenError(const std::string& path, int errorNumber) {
  std::lock_guard lock(mutex_);
  for (const auto& node : nodes_) {
    if (node->camera.path == path) node->camera.openError = errorNumber;
  }
}

// The caller must hold mutex_.
FakeV4l2Kernel::Node* FakeV4l2Kernel::nodeFor(int fd) {
  auto it = files_.find(fd);
  return it == files_.end() ? nullptr : it->second;
}

const FakeV4l2Kernel::Node* FakeV4l2Kernel::nodeFor(const std::string& path) const {
  for (const auto& node : nodes_) {
    if (node->camera.path == path) return node.get();
  }
  return nullptr;
}

// Follows the system-call convention: errno is set and -1 is returned.
int FakeV4l2Kernel::fail(int errorNumber) {
  errno = errorNumber;
  return -1;
}

std::vector<std::string> FakeV4l2Kernel::deviceDirectoryEntries() {
  std::lock_guard lock(mutex_);
  // Entries that are not cameras sit beside the cameras, as in a real /dev. Each camera appears by
  // the last part of its path, so "/dev/video0" gives "video0".
  std::vector<std::string> names = {".", "..", "null", "zero"};
  for (const auto& node : nodes_) {
    const std::string& path = node->camera.path;
    names.push_back(path.substr(path.find_last_of('/') + 1));
  }
  return names;
}

// Flags are ignored. Each open gets a fresh descriptor, and one node may have several descriptors
// open at once.
int FakeV4l2Kernel::open(const std::string& path, int /*flags*/) {
  std::lock_guard lock(mutex_);
  for (const auto& node : nodes_) {
    if (node->camera.path != path) continue;
    if (node->camera.openError != 0) return fail(node->camera.openError);
    const int fd = nextFd_++;
    files_[fd] = node.get();
    return fd;
  }
  return fail(ENOENT);
}

int FakeV4l2Kernel::close(int fd) {
  std::lock_guard lock(mutex_);
  Node* node = nodeFor(fd);
  if (node == nullptr) return fail(EBADF);
  // Only the buffer owner's close stops the stream and frees the buffers; closing any other
  // descriptor leaves them alone.
  if (node->bufferOwner == fd) {
    stopStreaming(*node);
    freeBuffers(*node);
  }
  files_.erase(fd);
  // Wakes any poller on the closed descriptor, which then reports POLLNVAL.
  changed_.notify_all();
  return 0;
}

void FakeV4l2Kernel::stopStreaming(Node& node) {
  node.state.streaming = false;
  // Queued and finished frames are dropped, so every buffer returns to the reader, and frames
  // still waiting are never counted as dequeued.
  node.queued.clear();
  node.done.clear();
  changed_.notify_all();
}

void FakeV4l2Kernel::freeBuffers(Node& node) {
  for (auto& buffer : node.buffers) {
    // A buffer that is still mapped moves to retired_, so the address mmap returned stays valid
    // until its last munmap. Unmapped buffers are destroyed.
    if (buffer->mappings > 0) retired_.push_back(std::move(buffer));
  }
  node.buffers.clear();
  // Setting the owner to -1 lets any descriptor request buffers next.
  node.bufferOwner = -1;
}

void FakeV4l2Kernel::applyFormat(Node& node, std::uint32_t fourcc, std::uint32_t width, std::uint32_t height,
                                 bool reset) {
  const FakePixelFormat* format = findPixelFormat(node.camera, fourcc);
  // An unknown code falls back to the first format, as drivers do. Callers check beforehand that
  // formats is not empty.
  if (format == nullptr) format = &node.camera.formats.front();
  const FakeFrameSizes& sizes = format->sizes;
  if (sizes.kind == FakeFrameSizes::Kind::discrete) {
    const FakeDiscreteSize* best = nullptr;
    std::int64_t bestDistance = 0;
    for (const FakeDiscreteSize& size : sizes.discrete) {
      // For discrete sizes, picks the size nearest by width difference plus height difference, the
      // first one on ties. Asking for 800x600 from 640x480 and 1280x720 scores 160+120 = 280
      // against 480+120 = 600, so 640x480 is chosen.
      const std::int64_t distance =
          std::abs(std::int64_t{size.width} - width) + std::abs(std::int64_t{size.height} - height);
      if (best == nullptr || distance < bestDistance) {
        best = &size;
        bestDistance = distance;
      }
    }
    if (best != nullptr) {
      width = best->width;
      height = best->height;
    }
  } else {
    const v4l2_frmsize_stepwise& r = sizes.range;
    const bool continuous = sizes.kind == FakeFrameSizes::Kind::continuous;
    width = snap(width, r.min_width, r.max_width, continuous ? 1 : r.step_width);
    height = snap(height, r.min_height, r.max_height, continuous ? 1 : r.step_height);
  }
  // Only a change of format or size resets the interval, so setting the same format again keeps
  // the interval chosen through VIDIOC_S_PARM.
  const bool changed =
      reset || node.state.fourcc != format->fourcc || node.state.width != width || node.state.height != height;
  node.state.fourcc = format->fourcc;
  node.state.width = width;
  node.state.height = height;
  const std::uint32_t padding = node.camera.bytesPerLinePadding;
  switch (format->fourcc) {
    case V4L2_PIX_FMT_YUYV:
      // Two bytes per pixel, counted in pairs: width 641 takes 321 pairs, which is 1284 bytes,
      // plus padding.
      node.bytesPerLine = (width + 1) / 2 * 4 + padding;
      node.sizeImage = node.bytesPerLine * height;
      break;
    case V4L2_PIX_FMT_NV12:
      node.bytesPerLine = width + padding;
      // The chroma plane adds half as many rows as luma, rounded up, at the luma's stride.
      node.sizeImage = node.bytesPerLine * height + node.bytesPerLine * ((height + 1) / 2);
      break;
    default:
      // Compressed formats have no row length.
      node.bytesPerLine = 0;
      node.sizeImage = width * height * 2;  // room for any JPEG of the picture
      break;
  }
  if (changed) node.state.timePerFrame = fastest(intervalsFor(node.camera, format->fourcc, width, height));
}

void FakeV4l2Kernel::fillFormat(const Node& node, v4l2_format& format) const {
  // The whole union is zeroed, so any field not set here reads as 0.
  std::memset(&format.fmt, 0, sizeof format.fmt);
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = node.state.width;
  format.fmt.pix.height = node.state.height;
  format.fmt.pix.pixelformat = node.state.fourcc;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  format.fmt.pix.bytesperline = node.bytesPerLine;
  format.fmt.pix.sizeimage = node.sizeImage;
  format.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
}

int FakeV4l2Kernel::ioctl(int fd, unsigned long request, void* argument) {
  // The lock is held for the whole handler, so each request sees and leaves a consistent node.
  std::lock_guard lock(mutex_);
  Node* node = nodeFor(fd);
  if (node == nullptr) return fail(EBADF);
  if (argument == nullptr) return fail(EFAULT);
  return handleIoctl(*node, fd, request, argument);
}

int FakeV4l2Kernel::handleIoctl(Node& node, int fd, unsigned long request, void* argument) {
  const FakeCamera& camera = node.camera;
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto& capability = *static_cast<v4l2_capability*>(argument);
      std::memset(&capability, 0, sizeof capability);
      copyText(capability.driver, sizeof capability.driver, camera.driver);
      copyText(capability.card, sizeof capability.card, camera.card);
      copyText(capability.bus_info, sizeof capability.bus_info, camera.busInfo);
      capability.version = kDriverVersion;
      capability.device_caps = camera.deviceCaps;
      // V4L2_CAP_DEVICE_CAPS tells the reader that device_caps is filled in.
      capability.capabilities = camera.deviceCaps | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto& description = *static_cast<v4l2_fmtdesc*>(argument);
      // An index past the end fails with EINVAL, which is how a reader's enumeration loop learns
      // that it is done.
      if (description.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || description.index >= camera.formats.size()) {
        return fail(EINVAL);
      }
      const FakePixelFormat& format = camera.formats[description.index];
      // Only MJPEG is marked as compressed.
      description.flags = format.fourcc == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
      copyText(description.description, sizeof description.description, format.description);
      description.pixelformat = format.fourcc;
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto& size = *static_cast<v4l2_frmsizeenum*>(argument);
      const FakePixelFormat* format = findPixelFormat(camera, size.pixel_format);
      if (format == nullptr) return fail(EINVAL);
      if (format->sizes.kind == FakeFrameSizes::Kind::discrete) {
        if (size.index >= format->sizes.discrete.size()) return fail(EINVAL);
        size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size.discrete.width = format->sizes.discrete[size.index].width;
        size.discrete.height = format->sizes.discrete[size.index].height;
        return 0;
      }
      // A range is reported as a single entry, at index 0.
      if (size.index != 0) return fail(EINVAL);
      size.type = format->sizes.kind == FakeFrameSizes::Kind::stepwise ? V4L2_FRMSIZE_TYPE_STEPWISE
                                                                       : V4L2_FRMSIZE_TYPE_CONTINUOUS;
      size.stepwise = format->sizes.range;
      if (format->sizes.kind == FakeFrameSizes::Kind::continuous) {
        // Continuous ranges report steps of 1.
        size.stepwise.step_width = 1;
        size.stepwise.step_height = 1;
      }
      return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto& interval = *static_cast<v4l2_frmivalenum*>(argument);
      const FakeFrameIntervals* intervals =
          intervalsFor(camera, interval.pixel_format, interval.width, interval.height);
      if (intervals == nullptr) return fail(EINVAL);
      if (intervals->kind == FakeFrameIntervals::Kind::discrete) {
        if (interval.index >= intervals->discrete.size()) return fail(EINVAL);
        interval.type = V4L2_FRMIVAL_TYPE_DISCRETE;
        interval.discrete = intervals->discrete[interval.index];
        return 0;
      }
      if (interval.index != 0) return fail(EINVAL);
      interval.type = intervals->kind == FakeFrameIntervals::Kind::stepwise ? V4L2_FRMIVAL_TYPE_STEPWISE
                                                                            : V4L2_FRMIVAL_TYPE_CONTINUOUS;
      interval.stepwise.min = intervals->minimum;
      interval.stepwise.max = intervals->maximum;
      interval.stepwise.step =
          intervals->kind == FakeFrameIntervals::Kind::stepwise ? intervals->step : v4l2_fract{1, 1};
      return 0;
    }
    case VIDIOC_G_FMT: {
      auto& format = *static_cast<v4l2_format*>(argument);
      if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || camera.formats.empty()) return fail(EINVAL);
      fillFormat(node, format);
      return 0;
    }
    case VIDIOC_TRY_FMT: {
      // What S_FMT would agree to, nothing changed.
      auto& format = *static_cast<v4l2_format*>(argument);
      if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || camera.formats.empty()) return fail(EINVAL);
      // applyFormat writes to the node, so everything it touches is saved here and restored
      // afterwards; timePerFrame is part of state.
      const FakeCameraState state = node.state;
      const std::uint32_t bytesPerLine = node.bytesPerLine;
      const std::uint32_t sizeImage = node.sizeImage;
      applyFormat(node, format.fmt.pix.pixelformat, format.fmt.pix.width, format.fmt.pix.height, false);
      fillFormat(node, format);
      node.state = state;
      node.bytesPerLine = bytesPerLine;
      node.sizeImage = sizeImage;
      return 0;
    }
    case VIDIOC_S_FMT: {
      auto& format = *static_cast<v4l2_format*>(argument);
      if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || camera.formats.empty()) return fail(EINVAL);
      // Buffers allocated by any descriptor are sized for the current format, so the format cannot
      // change under them.
      if (!node.buffers.empty()) return fail(EBUSY);
      applyFormat(node, format.fmt.pix.pixelformat, format.fmt.pix.width, format.fmt.pix.height, false);
      fillFormat(node, format);
      return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
      auto& parameters = *static_cast<v4l2_streamparm*>(argument);
      if (parameters.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || camera.formats.empty()) return fail(EINVAL);
      if (request == VIDIOC_S_PARM) {
        if (node.state.streaming) return fail(EBUSY);
        const v4l2_fract wanted = parameters.parm.capture.timeperframe;
        // Every request is logged, zero ones included. A request with a zero part leaves the
        // interval as it is.
        node.state.requestedTimePerFrame.push_back(wanted);
        if (wanted.numerator > 0 && wanted.denominator > 0) {
          // Picks the nearest interval offered at the current format and size.
          node.state.timePerFrame =
              nearestInterval(intervalsFor(camera, node.state.fourcc, node.state.width, node.state.height), wanted);
        }
      }
      // The reply carries only the capability and the interval in force.
      std::memset(&parameters.parm, 0, sizeof parameters.parm);
      parameters.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      parameters.parm.capture.timeperframe = node.state.timePerFrame;
      parameters.parm.capture.readbuffers = 0;
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto& buffers = *static_cast<v4l2_requestbuffers*>(argument);
      if (buffers.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffers.memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
      // Buffers belong to one descriptor at a time.
      if (node.bufferOwner >= 0 && node.bufferOwner != fd) return fail(EBUSY);
      if (node.state.streaming) return fail(EBUSY);
      for (const auto& buffer : node.buffers) {
        // Buffers that are still mapped cannot be freed.
        if (buffer->mappings > 0) return fail(EBUSY);
      }
      freeBuffers(node);
      // A count of 0 frees the buffers and releases ownership, because freeBuffers has already
      // reset the owner.
      if (buffers.count == 0) return 0;
      // The count actually granted is written back, capped at 32.
      buffers.count = std::min(buffers.count, kMaxBuffers);
      for (std::uint32_t i = 0; i < buffers.count; ++i) {
        auto buffer = std::make_unique<Buffer>();
        // Each buffer is sized for the format in force at this moment.
        buffer->memory.resize(node.sizeImage);
        node.buffers.push_back(std::move(buffer));
      }
      node.bufferOwner = fd;
      return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
      auto& buffer = *static_cast<v4l2_buffer*>(argument);
      if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
      if (node.bufferOwner != fd) return fail(EBUSY);
      if (request == VIDIOC_DQBUF) {
        if (!node.state.streaming) return fail(EINVAL);
        // Readers that never poll (ffmpeg) find the frames that are due.
        if (node.done.empty()) produceDueFrames(node);
        // With no frame ready the answer is EAGAIN, as a non-blocking driver gives; VIDIOC_DQBUF
        // never blocks here.
        if (node.done.empty()) return fail(EAGAIN);
        // Finished buffers are dequeued in the order they were filled.
        buffer.index = node.done.front();
        node.done.pop_front();
        ++node.state.framesDequeued;
      } else if (buffer.index >= node.buffers.size()) {
        return fail(EINVAL);
      }
      const Buffer& b = *node.buffers[buffer.index];
      if (request == VIDIOC_QBUF) {
        // A buffer that is already queued, or that holds a frame not yet dequeued, cannot be
        // queued again.
        const bool busy = std::find(node.queued.begin(), node.queued.end(), buffer.index) != node.queued.end() ||
                          std::find(node.done.begin(), node.done.end(), buffer.index) != node.done.end();
        if (busy) return fail(EINVAL);
        node.queued.push_back(buffer.index);
        changed_.notify_all();
        return 0;
      }
      buffer.length = static_cast<std::uint32_t>(b.memory.size());
      // The offset is a cookie that mmap turns back into the buffer index.
      buffer.m.offset = buffer.index * kOffsetStep;
      buffer.field = V4L2_FIELD_NONE;
      if (request == VIDIOC_DQBUF) {
        // Only a dequeue reports the frame itself; VIDIOC_QUERYBUF gives only the buffer's place
        // and size.
        buffer.bytesused = b.bytesUsed;
        buffer.flags = b.flags;
        buffer.timestamp = b.timestamp;
        buffer.sequence = b.sequence;
      }
      return 0;
    }
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
      if (*static_cast<int*>(argument) != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      if (node.bufferOwner != fd) return fail(EBUSY);
      if (request == VIDIOC_STREAMOFF) {
        stopStreaming(node);
        return 0;
      }
      // A second VIDIOC_STREAMON does nothing and is not counted.
      if (node.state.streaming) return 0;
      node.state.streaming = true;
      ++node.state.streamOnCount;
      // Each stream restarts its clock, its tick count and its sequence numbers. frameNumber
      // carries on across all streams, and both the stall rule and the frame stamps rely on that.
      node.streamStartNanoseconds = nowNanoseconds(CLOCK_MONOTONIC);
      node.ticksInStream = 0;
      node.nextSequence = 0;
      changed_.notify_all();
      return 0;
    }
    case VIDIOC_G_INPUT:
    case VIDIOC_S_INPUT: {
      // One camera input, number 0, as webcams have.
      auto& index = *static_cast<int*>(argument);
      if (request == VIDIOC_S_INPUT && index != 0) return fail(EINVAL);
      // Input 0 is the only input.
      index = 0;
      return 0;
    }
    case VIDIOC_ENUMINPUT: {
      auto& input = *static_cast<v4l2_input*>(argument);
      if (input.index != 0) return fail(EINVAL);
      std::memset(&input, 0, sizeof input);
      copyText(input.name, sizeof input.name, "Camera 1");
      input.type = V4L2_INPUT_TYPE_CAMERA;
      return 0;
    }
    default:
      // ENOTTY is the answer drivers give to requests they do not handle.
      return fail(ENOTTY);
  }
}

void* FakeV4l2Kernel::mmap(std::size_t length, int /*protection*/, int /*flags*/, int fd, off_t offset) {
  std::lock_guard lock(mutex_);
  Node* node = nodeFor(fd);
  if (node == nullptr) {
    errno = EBADF;
    return MAP_FAILED;
  }
  // The offset must be an exact multiple of kOffsetStep that names an existing buffer, and the
  // length may not exceed that buffer. Protection and flags are ignored.
  const std::size_t index = static_cast<std::size_t>(offset) / kOffsetStep;
  if (static_cast<std::size_t>(offset) % kOffsetStep != 0 || index >= node->buffers.size() ||
      length > node->buffers[index]->memory.size()) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  ++node->buffers[index]->mappings;
  // The reader gets the buffer's own memory, so frames written into it later show through the
  // mapping.
  return node->buffers[index]->memory.data();
}

int FakeV4l2Kernel::munmap(void* address, std::size_t /*length*/) {
  std::lock_guard lock(mutex_);
  for (const auto& node : nodes_) {
    for (const auto& buffer : node->buffers) {
      // Matches by start address only, checking live buffers first and retired ones after.
      if (buffer->memory.data() == address && buffer->mappings > 0) {
        --buffer->mappings;
        return 0;
      }
    }
  }
  for (auto it = retired_.begin(); it != retired_.end(); ++it) {
    if ((*it)->memory.data() == address) {
      // A retired buffer is destroyed when its last mapping is removed.
      if (--(*it)->mappings == 0) retired_.erase(it);
      return 0;
    }
  }
  return fail(EINVAL);
}

bool FakeV4l2Kernel::stalled(const Node& node) const {
  // The camera stalls while the stream-on count does not exceed stallingStreamOns and
  // stallAfterFrames frames have been made. With 10 frames and 1 stream-on, the first stream
  // stalls after its tenth frame, and a second VIDIOC_STREAMON (count 2) resumes it.
  return node.state.streamOnCount <= node.camera.stallingStreamOns && node.frameNumber >= node.camera.stallAfterFrames;
}

const std::vector<std::uint8_t>& FakeV4l2Kernel::picture(Node& node) {
  const bool raw = node.state.fourcc == V4L2_PIX_FMT_YUYV || node.state.fourcc == V4L2_PIX_FMT_NV12;
  // With n noisy pictures, frames cycle through variants 1 to n. Variant 0 is the clean picture,
  // and MJPEG is never given noise.
  const std::uint32_t variant = raw && node.camera.noisyPictures > 0
                                    ? static_cast<std::uint32_t>(node.frameNumber % node.camera.noisyPictures) + 1
                                    : 0;
  // Pictures are cached per format, size, stride and variant. Inserting into the map leaves
  // references to earlier entries valid, which produceFrame relies on when it keeps a pointer to a
  // cached picture.
  const auto key = std::make_tuple(node.state.fourcc, node.state.width, node.state.height, node.bytesPerLine, variant);
  auto it = node.pictures.find(key);
  if (it != node.pictures.end()) return it->second;
  std::vector<std::uint8_t> bytes;
  switch (node.state.fourcc) {
    case V4L2_PIX_FMT_YUYV:
      bytes = fakeYuyvFrame(node.state.width, node.state.height, node.bytesPerLine);
      break;
    case V4L2_PIX_FMT_NV12:
      bytes = fakeNv12Frame(node.state.width, node.state.height, node.bytesPerLine);
      break;
    default:
      // The JPEG is empty when no encoder exists, and its frames then carry no bytes.
      bytes = fakeJpegFrame(node.state.width, node.state.height);
      break;
  }
  if (variant > 0) addNoise(bytes, variant);
  return node.pictures.emplace(key, std::move(bytes)).first->second;
}

void FakeV4l2Kernel::produceFrame(Node& node) {
  // Stamped when it was due, as a camera stamps a frame when it captures it:
  // frames made late, in a burst for a reader that fell behind, keep their
  // spacing.
  const std::int64_t due = nextFrameDue(node);
  // The tick advances even when the frame is lost, so later frames stay on the stream's schedule.
  ++node.ticksInStream;
  const std::uint32_t sequence = node.nextSequence++;
  const FakeCamera& camera = node.camera;
  // A number skipped on purpose, or no free buffer for the frame: it is
  // lost, its number skipped.
  if ((camera.skipEvery > 0 && (sequence + 1) % camera.skipEvery == 0) || node.queued.empty()) {
    ++node.state.framesSkipped;
    return;
  }
  const std::uint32_t index = node.queued.front();
  node.queued.pop_front();
  Buffer& buffer = *node.buffers[index];
  const std::vector<std::uint8_t>& bytes = picture(node);
  // Never copies more than the buffer holds.
  const std::size_t length = std::min(bytes.size(), buffer.memory.size());
  // A buffer that holds this picture already is not filled again: a still
  // camera then costs its process next to nothing, as a real one's DMA does.
  if (buffer.content != &bytes) {
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length), buffer.memory.begin());
    buffer.content = &bytes;
  }
  const bool raw = node.state.fourcc == V4L2_PIX_FMT_YUYV || node.state.fourcc == V4L2_PIX_FMT_NV12;
  if (camera.stampsFrameNumbers && raw) {
    stampFrameNumber(buffer.memory, node.state.fourcc, node.state.width, node.state.height, node.bytesPerLine,
                     node.frameNumber);
    // Stamped bytes differ from the cached picture, so the next frame in this buffer copies the
    // picture again.
    buffer.content = nullptr;
  }
  const std::uint64_t number = node.frameNumber;
  // frameNumber counts produced frames across all streams; lost frames are not counted.
  ++node.frameNumber;
  ++node.state.framesProduced;
  // The test runs after the increment, so with garbleEvery 3 the third, sixth and later frames
  // made are garbled. Truncation and error flags follow the same rule.
  if (camera.garbleEvery > 0 && node.frameNumber % camera.garbleEvery == 0) {
    std::fill(buffer.memory.begin(), buffer.memory.begin() + static_cast<std::ptrdiff_t>(length), 0x55);
    buffer.content = nullptr;
  }
  buffer.bytesUsed = static_cast<std::uint32_t>(length);
  if (camera.truncateEvery > 0 && node.frameNumber % camera.truncateEvery == 0) buffer.bytesUsed /= 2;
  buffer.flags = camera.monotonicTimestamps ? V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_EOF
                                            : V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN;
  if (camera.errorEvery > 0 && node.frameNumber % camera.errorEvery == 0) buffer.flags |= V4L2_BUF_FLAG_ERROR;
  const std::int64_t stamp =
      (camera.monotonicTimestamps ? std::min(due, nowNanoseconds(CLOCK_MONOTONIC)) : nowNanoseconds(CLOCK_REALTIME)) -
      camera.captureLatencyNanoseconds;
  buffer.timestamp.tv_sec = static_cast<time_t>(stamp / 1'000'000'000);
  // Nanoseconds within the second, cut down to microseconds.
  buffer.timestamp.tv_usec = static_cast<suseconds_t>(stamp % 1'000'000'000 / 1000);
  buffer.sequence = sequence;
  node.done.push_back(index);
  if (!camera.frameLog.empty()) {
    // The log is opened for appending and closed again for each frame, so it is complete at any
    // moment. A log that cannot be opened is skipped.
    if (std::FILE* log = std::fopen(camera.frameLog.c_str(), "a")) {
      std::fprintf(log, "%llu %lld\n", static_cast<unsigned long long>(number), static_cast<long long>(stamp));
      std::fclose(log);
    }
  }
}

int FakeV4l2Kernel::poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) {
  // Only one descriptor can be polled at a time.
  if (fds == nullptr || count != 1) return fail(EINVAL);
  pollfd& descriptor = fds[0];
  descriptor.revents = 0;
  std::unique_lock lock(mutex_);
  // A negative timeout waits for good, as poll(2) does.
  const std::int64_t deadline = timeoutMilliseconds < 0
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : nowNanoseconds(CLOCK_MONOTONIC) + std::int64_t{timeoutMilliseconds} * 1'000'000;
  const auto waitUntil = [&](std::int64_t when) {
    const std::int64_t remaining = when - nowNanoseconds(CLOCK_MONOTONIC);
    if (remaining > 0) changed_.wait_for(lock, std::chrono::nanoseconds(remaining));
  };
  while (true) {
    // The node is looked up again on each pass, because the lock is released while waiting and the
    // descriptor may close in the meantime.
    Node* node = nodeFor(descriptor.fd);
    if (node == nullptr) {
      descriptor.revents = POLLNVAL;
      return 1;
    }
    // An error is reported when streaming has stopped or when the descriptor polled does not own
    // the buffers.
    if (!node->state.streaming || node->bufferOwner != descriptor.fd) {
      descriptor.revents = POLLERR;
      return 1;
    }
    if (!node->done.empty()) {
      descriptor.revents = POLLIN | POLLRDNORM;
      return 1;
    }
    const std::int64_t now = nowNanoseconds(CLOCK_MONOTONIC);
    // A stalled camera makes no frames: the wait runs to the deadline unless some change wakes it,
    // and then poll returns 0.
    if (stalled(*node)) {
      if (now >= deadline) return 0;
      waitUntil(deadline);
      continue;
    }
    const std::int64_t due = nextFrameDue(*node);
    if (now >= due) {
      // Frames are made one at a time. The next pass finds the new frame in the done list, or, if
      // the frame was lost, moves on to the next due time.
      produceFrame(*node);
      continue;
    }
    if (now >= deadline) return 0;
    // Waits for whichever comes first. wait_for releases the lock so other threads' calls can
    // proceed, and the loop rechecks everything after any wake.
    waitUntil(std::min(due, deadline));
  }
}

std::int64_t FakeV4l2Kernel::nextFrameDue(const Node& node) const {
  const v4l2_fract interval = node.state.timePerFrame.denominator > 0 ? node.state.timePerFrame : kFallbackInterval;
  // The period is whole nanoseconds: 1/30 gives 33333333.
  const std::int64_t period = std::int64_t{interval.numerator} * 1'000'000'000 / interval.denominator;
  // Due times count whole periods from the stream's start, so waking late never delays later
  // frames. With start 0 and 2 ticks done, the next frame is due at 99999999.
  return node.streamStartNanoseconds + static_cast<std::int64_t>(node.ticksInStream + 1) * period;
}

void FakeV4l2Kernel::produceDueFrames(Node& node) {
  if (!node.state.streaming || stalled(node)) return;
  // now is read once, so the loop is sure to end. A reader that fell behind gets the whole burst,
  // each frame stamped at its own due time, and frames beyond the free buffers are lost.
  const std::int64_t now = nowNanoseconds(CLOCK_MONOTONIC);
  while (now >= nextFrameDue(node)) produceFrame(node);
}

}  // namespace platform::v4l2
