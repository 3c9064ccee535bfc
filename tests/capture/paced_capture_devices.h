/*
 * A fake capture device for tests, with a fixed identity: its ID is "fake:" plus its name, and it
 * reports a wide-angle camera or a microphone according to its medium. Video has one 1280x720
 * format, and audio is reported as 48 kHz mono. startStreaming stores the sink and, when the
 * period is nonzero, starts a thread that passes a fresh buffer to the sink once per period.
 * stopStreaming joins that thread and clears the sink, and the destructor calls it. The
 * frame-duration setters only store their values.
 */
#pragma once

// Capture devices for in-process recorder tests. A device either streams on
// a thread of its own at a fixed period (much faster than a real camera, to
// run many recordings in little time) or delivers nothing by itself, so the
// test hands buffers to the controller directly.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/capture/capture_device.h"
#include "platform/media/host_clock.h"

namespace lensmoor::testing {

// Thread-safe: configured from the controller's threads while its own
// thread streams.
class PacedCaptureDevice final : public platform::CaptureDevice {
 public:
  // `period` zero: the device never delivers by itself.
  PacedCaptureDevice(std::string name, platform::MediaType type, std::chrono::microseconds period)
      : name_(std::move(name)), type_(type), period_(period) {}
  // Stops and joins the thread before the members it reads are destroyed.
  ~PacedCaptureDevice() override { stopStreaming(); }

  std::string localizedName() const override { return name_; }
  std::string uniqueID() const override { return "fake:" + name_; }
  platform::DeviceType deviceType() const override {
    return type_ == platform::MediaType::video ? platform::DeviceType::builtInWideAngleCamera
                                               : platform::DeviceType::builtInMicrophone;
  }
  platform::MediaType mediaType() const override { return type_; }
  std::vector<platform::CaptureDeviceFormat> formats() const override {
    if (type_ != platform::MediaType::video) return {};
    platform::FrameRateRange range{1, 1000, platform::MediaTime::make(1, 1000), platform::MediaTime::make(1, 1)};
    return {platform::CaptureDeviceFormat{platform::FormatDescription(platform::VideoFormat{{1280, 720}}), {range}}};
  }
  platform::AudioFormat audioFormat() const override { return {48000, 1}; }

  // The configuration lock always succeeds and does nothing; the duration accessors below rely on
  // mutex_ instead.
  std::optional<platform::Error> lockForConfiguration() override { return std::nullopt; }
  void unlockForConfiguration() override {}
  platform::MediaTime activeVideoMinFrameDuration() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return minDuration_;
  }
  platform::MediaTime activeVideoMaxFrameDuration() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxDuration_;
  }
  void setActiveVideoMinFrameDuration(platform::MediaTime duration) override {
    std::lock_guard<std::mutex> lock(mutex_);
    minDuration_ = duration;
  }
  void setActiveVideoMaxFrameDuration(platform::MediaTime duration) override {
    std::lock_guard<std::mutex> lock(mutex_);
    maxDuration_ = duration;
  }

  std::optional<platform::Error> open() override {
    if (failOpen.load()) return platform::Error{"the device is busy"};
    return std::nullopt;
  }
  void startStreaming(const platform::StreamConfiguration& /*configuration*/, platform::SampleSink sink) override {
    // Stops any earlier stream first, so that two streaming threads never run at once.
    stopStreaming();
    std::lock_guard<std::mutex> lock(streamMutex_);
    sink_ = std::move(sink);
    if (period_.count() == 0) return;
    // stop_ starts out true, so it must be reset before the thread starts, or the loop would exit
    // at once.
    stop_ = false;
    thread_ = std::thread([this] { stream(); });
  }
  void stopStreaming() override {
    // The thread is moved out under the lock but joined outside it, because stream() needs
    // streamMutex_ to read stop_; joining while holding the lock would deadlock.
    std::thread thread;
    {
      std::lock_guard<std::mutex> lock(streamMutex_);
      stop_ = true;
      thread = std::move(thread_);
    }
    // Wakes the thread's timed wait, so a stop does not wait out a full period.
    wake_.notify_all();
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> lock(streamMutex_);
    // The sink is cleared only after the join, so the streaming thread never delivers once this
    // returns.
    sink_ = nullptr;
  }

  // A buffer of this device's medium stamped now.
  platform::SampleBufferRef makeBuffer(bool ready = true) const {
    const platform::FormatDescription format =
        type_ == platform::MediaType::video ? platform::FormatDescription(platform::VideoFormat{{1280, 720}})
                                            : platform::FormatDescription(platform::AudioFormat{48000, 1});
    const platform::MediaTime now = platform::hostTimeNow();
    // Both timestamps are the current host time. The duration is 1/500 s, with 1 sample for video
    // or 96 for audio; 96 samples at 48 kHz is exactly 2 ms.
    return platform::SampleBuffer::create(nullptr, format, {platform::MediaTime::make(1, 500), now, now},
                                          type_ == platform::MediaType::video ? 1 : 96, ready);
  }

  // Atomic so that a test can set it while the controller calls open() from another thread.
  std::atomic<bool> failOpen{false};

 private:
  void stream() {
    std::unique_lock<std::mutex> lock(streamMutex_);
    while (!stop_) {
      // The sink is copied under the lock and then called without it, so start and stop calls are
      // not blocked while a delivery runs.
      platform::SampleSink sink = sink_;
      lock.unlock();
      if (sink) sink(makeBuffer());
      lock.lock();
      // The predicate catches a stop signalled before the wait and ignores spurious wakeups.
      wake_.wait_for(lock, period_, [this] { return stop_; });
    }
  }

  const std::string name_;
  const platform::MediaType type_;
  const std::chrono::microseconds period_;
  // Guards only the two frame durations; streamMutex_ guards sink_, stop_ and thread_.
  mutable std::mutex mutex_;
  platform::MediaTime minDuration_;
  platform::MediaTime maxDuration_;
  std::mutex streamMutex_;
  std::condition_variable wake_;
  platform::SampleSink sink_;
  // True whenever no streaming thread should be running.
  bool stop_ = true;
  std::thread thread_;
};

}  // namespace lensmoor::testing
