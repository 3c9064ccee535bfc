/*
 * Gives the V4L2 tests one-line fake camera builders in lensmoor::test; SampleCollector comes from
 * the shared device sink header. The interval builders feed discreteFormat, discreteFormat feeds
 * fakeCamera, and simpleCamera chains them for a single pixel format. DiagnosticLines gathers the
 * lines a camera writes.
 */
#pragma once

// Fake cameras for the V4L2 tests, built in a line, and a collector of the
// camera's diagnostic lines.

#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/v4l2/testing/fake_camera.h"
#include "tests/platform/support/sample_collector.h"

namespace lensmoor::test {

inline platform::v4l2::FakeFrameIntervals discreteIntervals(std::initializer_list<v4l2_fract> intervals) {
  platform::v4l2::FakeFrameIntervals result;
  result.kind = platform::v4l2::FakeFrameIntervals::Kind::discrete;
  result.discrete = intervals;
  return result;
}

inline platform::v4l2::FakeFrameIntervals continuousIntervals(v4l2_fract minimum, v4l2_fract maximum) {
  platform::v4l2::FakeFrameIntervals result;
  result.kind = platform::v4l2::FakeFrameIntervals::Kind::continuous;
  result.minimum = minimum;
  result.maximum = maximum;
  return result;
}

inline platform::v4l2::FakePixelFormat discreteFormat(std::uint32_t fourcc,
                                                      std::vector<platform::v4l2::FakeDiscreteSize> sizes) {
  platform::v4l2::FakePixelFormat format;
  format.fourcc = fourcc;
  // Every format built here shares this placeholder description.
  format.description = "format";
  format.sizes.kind = platform::v4l2::FakeFrameSizes::Kind::discrete;
  format.sizes.discrete = std::move(sizes);
  return format;
}

inline platform::v4l2::FakeCamera fakeCamera(std::string path, std::string card,
                                             std::vector<platform::v4l2::FakePixelFormat> formats) {
  platform::v4l2::FakeCamera camera;
  camera.path = std::move(path);
  camera.card = std::move(card);
  camera.formats = std::move(formats);
  return camera;
}

// One pixel format at 640x480 and 1280x720, 30 or 15 frames a second.
inline platform::v4l2::FakeCamera simpleCamera(std::string path, std::string card, std::uint32_t fourcc) {
  // One interval set serves both sizes, so each offers 30 and 15 frames a second.
  const platform::v4l2::FakeFrameIntervals rates = discreteIntervals({{1, 30}, {1, 15}});
  return fakeCamera(std::move(path), std::move(card),
                    {discreteFormat(fourcc, {{640, 480, rates}, {1280, 720, rates}})});
}

// Collects the camera's diagnostic lines. Thread-safe.
class DiagnosticLines {
 public:
  // The writer captures this, so the DiagnosticLines must outlive every copy of the writer the
  // camera keeps.
  std::function<void(const std::string&)> writer() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }
  // Returns a copy, so a test can read while the camera still writes.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace lensmoor::test
