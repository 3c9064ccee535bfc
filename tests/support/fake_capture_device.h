#pragma once

// The tests' camera and microphone: made in the test, offered by a fake
// backend or handed to a device input, for the capture session, the
// recorder's device search, listing and set-up, and in-process recordings.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/capture/capture_device.h"
#include "platform/media/host_clock.h"

namespace lensmoor::test {

// 1/rate seconds, in a timescale that keeps whole rates exact.
inline platform::MediaTime durationOfRate(double framesPerSecond) {
  return platform::MediaTime::make(1000, static_cast<std::int32_t>(framesPerSecond * 1000));
}

inline platform::FrameRateRange frameRateRange(double minRate, double maxRate) {
  return platform::FrameRateRange{minRate, maxRate, durationOfRate(maxRate), durationOfRate(minRate)};
}

inline platform::CaptureDeviceFormat videoFormat(std::int32_t width, std::int32_t height,
                                                 std::vector<std::pair<double, double>> rates) {
  platform::CaptureDeviceFormat format;
  format.formatDescription =
      platform::FormatDescription(platform::VideoFormat{platform::VideoDimensions{width, height}});
  for (const auto& [minRate, maxRate] : rates) {
    format.videoSupportedFrameRateRanges.push_back(frameRateRange(minRate, maxRate));
  }
  return format;
}

// A small buffer of `type` stamped `stamp`/30 s, one frame or sound long.
inline platform::SampleBufferRef makeBuffer(platform::MediaType type, std::int64_t stamp) {
  const platform::FormatDescription format = type == platform::MediaType::video
                                                 ? platform::FormatDescription(platform::VideoFormat{{16, 16}})
                                                 : platform::FormatDescription(platform::AudioFormat{});
  return platform::SampleBuffer::create(
      nullptr, format, {platform::MediaTime::make(1, 30), platform::MediaTime::make(stamp, 30), {}}, 1);
}

// Records the configuration calls made to it. While streaming it hands on
// what push() gives it and, when made with a period, a fresh buffer every
// period from a thread of its own. Thread-safe: configured from the
// controller's threads while its own thread streams.
class FakeCaptureDevice final : public platform::CaptureDevice {
 public:
  // Offers `formats`; a microphone of 44.1 kHz stereo.
  FakeCaptureDevice(std::string name, platform::MediaType mediaType,
                    std::vector<platform::CaptureDeviceFormat> formats = {})
      : name_(std::move(name)), mediaType_(mediaType), formats_(std::move(formats)), audioFormat_{44100, 2} {}

  // Streams on its own every `period` (zero: only what push() gives); a
  // 1280x720 camera at 1 to 1000 fps, so any rate asked for is taken, or a
  // 48 kHz mono microphone, like the buffers of makeBuffer().
  FakeCaptureDevice(std::string name, platform::MediaType mediaType, std::chrono::microseconds period)
      : name_(std::move(name)),
        mediaType_(mediaType),
        formats_(mediaType == platform::MediaType::video ? std::vector{videoFormat(1280, 720, {{1, 1000}})}
                                                         : std::vector<platform::CaptureDeviceFormat>{}),
        audioFormat_{48000, 1},
        period_(period) {}

  ~FakeCaptureDevice() override { stopStreaming(); }

  static std::shared_ptr<FakeCaptureDevice> camera(std::string name,
                                                   std::vector<platform::CaptureDeviceFormat> formats = {}) {
    return std::make_shared<FakeCaptureDevice>(std::move(name), platform::MediaType::video, std::move(formats));
  }
  static std::shared_ptr<FakeCaptureDevice> microphone(std::string name) {
    return std::make_shared<FakeCaptureDevice>(std::move(name), platform::MediaType::audio);
  }

  std::atomic<bool> refuseLock{false};
  std::atomic<bool> failOpen{false};

  std::string localizedName() const override { return name_; }
  std::string uniqueID() const override { return name_; }
  platform::DeviceType deviceType() const override {
    return mediaType_ == platform::MediaType::video ? platform::DeviceType::externalUnknown
                                                    : platform::DeviceType::builtInMicrophone;
  }
  platform::MediaType mediaType() const override { return mediaType_; }
  std::vector<platform::CaptureDeviceFormat> formats() const override { return formats_; }
  platform::AudioFormat audioFormat() const override { return audioFormat_; }

  std::optional<platform::Error> lockForConfiguration() override {
    const std::lock_guard lock(mutex_);
    if (refuseLock) return platform::Error{"refused"};
    calls_.push_back("lock");
    return std::nullopt;
  }
  void unlockForConfiguration() override {
    const std::lock_guard lock(mutex_);
    calls_.push_back("unlock");
  }
  platform::MediaTime activeVideoMinFrameDuration() const override {
    const std::lock_guard lock(mutex_);
    return activeMin_;
  }
  platform::MediaTime activeVideoMaxFrameDuration() const override {
    const std::lock_guard lock(mutex_);
    return activeMax_;
  }
  void setActiveVideoMinFrameDuration(platform::MediaTime duration) override {
    const std::lock_guard lock(mutex_);
    calls_.push_back("setMin");
    activeMin_ = duration;
  }
  void setActiveVideoMaxFrameDuration(platform::MediaTime duration) override {
    const std::lock_guard lock(mutex_);
    calls_.push_back("setMax");
    activeMax_ = duration;
  }

  std::optional<platform::Error> open() override {
    if (failOpen) return platform::Error{"the device is busy"};
    return std::nullopt;
  }
  void startStreaming(const platform::StreamConfiguration& configuration, platform::SampleSink sink) override {
    stopStreaming();
    {
      const std::lock_guard lock(mutex_);
      calls_.push_back("start");
      lastConfiguration_ = configuration;
      ++starts_;
    }
    const std::lock_guard lock(streamMutex_);
    sink_ = std::move(sink);
    if (period_.count() == 0) return;
    stop_ = false;
    thread_ = std::thread([this] { stream(); });
  }
  void stopStreaming() override {
    std::thread thread;
    {
      const std::lock_guard lock(streamMutex_);
      stop_ = true;
      thread = std::move(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) thread.join();
    const std::lock_guard lock(streamMutex_);  // waits for a push under way
    sink_ = nullptr;
  }

  // Delivers one buffer, on the caller's thread, when streaming; false when
  // not.
  bool push(platform::SampleBufferRef buffer) {
    const std::lock_guard lock(streamMutex_);
    if (!sink_) return false;
    sink_(std::move(buffer));
    return true;
  }
  bool streaming() const {
    const std::lock_guard lock(streamMutex_);
    return static_cast<bool>(sink_);
  }
  int starts() const {
    const std::lock_guard lock(mutex_);
    return starts_;
  }
  platform::StreamConfiguration lastConfiguration() const {
    const std::lock_guard lock(mutex_);
    return lastConfiguration_;
  }
  // Configuration calls in the order made ("lock", "setMin", "setMax",
  // "unlock", "start").
  std::vector<std::string> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

  // A buffer of this device's medium (1280x720, or 2 ms of 48 kHz mono)
  // stamped now.
  platform::SampleBufferRef makeBuffer(bool ready = true) const {
    const platform::FormatDescription format = mediaType_ == platform::MediaType::video
                                                   ? platform::FormatDescription(platform::VideoFormat{{1280, 720}})
                                                   : platform::FormatDescription(platform::AudioFormat{48000, 1});
    const platform::MediaTime now = platform::hostTimeNow();
    return platform::SampleBuffer::create(nullptr, format, {platform::MediaTime::make(1, 500), now, now},
                                          mediaType_ == platform::MediaType::video ? 1 : 96, ready);
  }

 private:
  void stream() {
    std::unique_lock lock(streamMutex_);
    while (!stop_) {
      platform::SampleSink sink = sink_;
      lock.unlock();
      if (sink) sink(makeBuffer());
      lock.lock();
      wake_.wait_for(lock, period_, [this] { return stop_; });
    }
  }

  const std::string name_;
  const platform::MediaType mediaType_;
  const std::vector<platform::CaptureDeviceFormat> formats_;
  const platform::AudioFormat audioFormat_;
  const std::chrono::microseconds period_{0};

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  platform::MediaTime activeMin_ = platform::MediaTime::invalid();
  platform::MediaTime activeMax_ = platform::MediaTime::invalid();
  platform::StreamConfiguration lastConfiguration_;
  int starts_ = 0;

  mutable std::mutex streamMutex_;
  std::condition_variable wake_;
  platform::SampleSink sink_;
  bool stop_ = true;
  std::thread thread_;
};

}  // namespace lensmoor::test
