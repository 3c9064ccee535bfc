#pragma once

// Test doubles for the capture layer: a device that delivers only when the
// test pushes a buffer, and a delegate that records what reaches it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <vector>

#include "platform/capture/capture_device.h"
#include "platform/capture/capture_output.h"
#include "platform/dispatch/dispatch_queue.h"

namespace platform::testing {

// A device whose buffers come from push(), on the caller's thread.
// Thread-safe.
class FakeCaptureDevice final : public CaptureDevice {
 public:
  FakeCaptureDevice(std::string name, MediaType mediaType) : name_(std::move(name)), mediaType_(mediaType) {}

  std::string localizedName() const override { return name_; }
  std::string uniqueID() const override { return name_; }
  DeviceType deviceType() const override { return DeviceType::externalUnknown; }
  MediaType mediaType() const override { return mediaType_; }
  std::vector<CaptureDeviceFormat> formats() const override { return {}; }
  AudioFormat audioFormat() const override { return AudioFormat{44100, 2}; }
  std::optional<Error> lockForConfiguration() override { return std::nullopt; }
  void unlockForConfiguration() override {}
  MediaTime activeVideoMinFrameDuration() const override { return MediaTime::make(1, 25); }
  MediaTime activeVideoMaxFrameDuration() const override { return MediaTime::make(1, 25); }
  void setActiveVideoMinFrameDuration(MediaTime) override {}
  void setActiveVideoMaxFrameDuration(MediaTime) override {}
  std::optional<Error> open() override { return std::nullopt; }

  void startStreaming(const StreamConfiguration& configuration, SampleSink sink) override {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
    lastConfiguration_ = configuration;
    ++starts_;
  }
  void stopStreaming() override {
    std::lock_guard lock(mutex_);  // waits for a push under way
    sink_ = nullptr;
  }

  // Delivers one buffer when streaming; false when not.
  bool push(SampleBufferRef buffer) {
    std::lock_guard lock(mutex_);
    if (!sink_) return false;
    sink_(std::move(buffer));
    return true;
  }
  bool streaming() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(sink_);
  }
  int starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  StreamConfiguration lastConfiguration() const {
    std::lock_guard lock(mutex_);
    return lastConfiguration_;
  }

 private:
  const std::string name_;
  const MediaType mediaType_;
  mutable std::mutex mutex_;
  SampleSink sink_;
  StreamConfiguration lastConfiguration_;
  int starts_ = 0;
};

inline SampleBufferRef makeBuffer(MediaType type, std::int64_t stamp) {
  const FormatDescription format = type == MediaType::video ? FormatDescription(VideoFormat{{16, 16}})
                                                            : FormatDescription(AudioFormat{});
  return SampleBuffer::create(nullptr, format, {MediaTime::make(1, 30), MediaTime::make(stamp, 30), {}}, 1);
}

// Records every call with its output, on whichever queue it comes.
class RecordingDelegate final : public SampleBufferDelegate {
 public:
  void captureOutput(CaptureOutput& output, const SampleBufferRef& buffer, CaptureConnection&) override {
    std::lock_guard lock(mutex_);
    received_[&output].push_back(buffer);
    changed_.notify_all();
  }
  std::vector<SampleBufferRef> received(const CaptureOutput& output) const {
    std::lock_guard lock(mutex_);
    auto it = received_.find(&output);
    return it == received_.end() ? std::vector<SampleBufferRef>{} : it->second;
  }
  std::size_t count(const CaptureOutput& output) const { return received(output).size(); }
  // Waits until `output` has had at least `n` buffers.
  bool waitFor(const CaptureOutput& output, std::size_t n,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      auto it = received_.find(&output);
      return it != received_.end() && it->second.size() >= n;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<const CaptureOutput*, std::vector<SampleBufferRef>> received_;
};

// Waits until every task submitted to `queue` so far has run.
inline void drain(DispatchQueue& queue) {
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  queue.async([done] { done->set_value(); });
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace platform::testing
