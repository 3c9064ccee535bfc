/*
 * Builds fake camera descriptions in one expression and collects what a fake camera produces. The
 * interval builders feed the sizes given to discreteFormat, discreteFormat feeds fakeCamera, and
 * simpleCamera chains all three. SampleCollector and DiagnosticLines each hand out a callback that
 * captures this, so the object must outlive every use of that callback.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture/capture_device.h"
#include "platform/media/host_clock.h"
#include "platform/v4l2/testing/fake_camera.h"

namespace platform::v4l2::testing {

inline FakeFrameIntervals discreteIntervals(std::initializer_list<v4l2_fract> intervals) {
  FakeFrameIntervals result;
  result.kind = FakeFrameIntervals::Kind::discrete;
  result.discrete = intervals;
  return result;
}

inline FakeFrameIntervals continuousIntervals(v4l2_fract minimum, v4l2_fract maximum) {
  FakeFrameIntervals result;
  result.kind = FakeFrameIntervals::Kind::continuous;
  result.minimum = minimum;
  result.maximum = maximum;
  return result;
}

inline FakePixelFormat discreteFormat(std::uint32_t fourcc, std::vector<FakeDiscreteSize> sizes) {
  FakePixelFormat format;
  format.fourcc = fourcc;
  // Every format built here gets the same placeholder description.
  format.description = "format";
  format.sizes.kind = FakeFrameSizes::Kind::discrete;
  format.sizes.discrete = std::move(sizes);
  return format;
}

inline FakeCamera fakeCamera(std::string path, std::string card, std::vector<FakePixelFormat> formats) {
  FakeCamera camera;
  camera.path = std::move(path);
  camera.card = std::move(card);
  camera.formats = std::move(formats);
  return camera;
}

// One pixel format at 640x480 and 1280x720, 30 or 15 frames a second.
inline FakeCamera simpleCamera(std::string path, std::string card, std::uint32_t fourcc) {
  const FakeFrameIntervals rates = discreteIntervals({{1, 30}, {1, 15}});
  return fakeCamera(std::move(path), std::move(card),
                    {discreteFormat(fourcc, {{640, 480, rates}, {1280, 720, rates}})});
}

// Collects what a camera delivers, with the host time of arrival.
// Thread-safe: the camera's thread adds, the test reads.
class SampleCollector {
 public:
  struct Received {
    SampleBufferRef buffer;
    MediaTime arrivedAt;
  };

  SampleSink sink() {
    return [this](SampleBufferRef buffer) {
      // The arrival time is read before the lock is taken, so waiting on the lock does not delay
      // the stamp.
      const MediaTime now = hostTimeNow();
      std::lock_guard lock(mutex_);
      received_.push_back({std::move(buffer), now});
      // Notifying while holding the lock wakes any waitFor to recheck the count.
      changed_.notify_all();
    };
  }

  // Counts every buffer since construction or the last clear, not only new ones. Returns false if
  // fewer than count arrive within the timeout, which is 5 seconds by default. Not const, because
  // changed_ is not mutable.
  bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
  }

  // Returns a copy, so the test can read while the device keeps adding.
  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> received_;
};

// Collects the camera's diagnostic lines. Thread-safe.
class DiagnosticLines {
 public:
  std::function<void(const std::string&)> writer() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace platform::v4l2::testing
