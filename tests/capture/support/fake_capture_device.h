/*
 * Builds camera formats with frame-rate ranges, and a device fake that reports a fixed identity
 * and format list and logs its configuration and streaming calls, so tests can check the order in
 * which the recorder made them. Frame durations are derived from the rates, so each range carries
 * matching rate and duration limits; the device records calls but never streams.
 */
#pragma once

// Cameras and microphones made in the test, offered in a fixed order by the
// fake backend, for the recorder's device search, listing and set-up.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture/capture_device.h"
#include "tests/capture/support/fake_capture_backend.h"

namespace lensmoor::test {

// 1/rate seconds, in a timescale that keeps whole rates exact.
inline platform::MediaTime durationOfRate(double framesPerSecond) {
  // Value 1000 over a timescale of the rate times 1000: for 30 fps, make(1000, 30000), one
  // thirtieth of a second; 29.97 gives 1000 over 29970, and the cast drops any digits past the
  // third decimal.
  return platform::MediaTime::make(1000, static_cast<std::int32_t>(framesPerSecond * 1000));
}

inline platform::FrameRateRange frameRateRange(double minRate, double maxRate) {
  // The shortest frame duration comes from the highest rate and the longest from the lowest: for
  // the range 1 to 30, durations of 1/30 s and 1 s.
  return platform::FrameRateRange{minRate, maxRate, durationOfRate(maxRate),
                                  durationOfRate(minRate)};
}

inline platform::CaptureDeviceFormat videoFormat(std::int32_t width, std::int32_t height,
                                                 std::vector<std::pair<double, double>> rates) {
  // One frame-rate range per pair, in the order given; an empty list gives a format with no
  // ranges.
  platform::CaptureDeviceFormat format;
  format.formatDescription =
      platform::FormatDescription(platform::VideoFormat{platform::VideoDimensions{width, height}});
  for (const auto& [minRate, maxRate] : rates) {
    format.videoSupportedFrameRateRanges.push_back(frameRateRange(minRate, maxRate));
  }
  return format;
}

// Records what is done to it; never streams.
class FakeCaptureDevice final : public platform::CaptureDevice {
 public:
  FakeCaptureDevice(std::string name, platform::MediaType mediaType,
                    std::vector<platform::CaptureDeviceFormat> formats = {})
      : name_(std::move(name)), mediaType_(mediaType), formats_(std::move(formats)) {}

  static std::shared_ptr<FakeCaptureDevice> camera(
      std::string name, std::vector<platform::CaptureDeviceFormat> formats = {}) {
    return std::make_shared<FakeCaptureDevice>(std::move(name), platform::MediaType::video,
                                               std::move(formats));
  }
  static std::shared_ptr<FakeCaptureDevice> microphone(std::string name) {
    return std::make_shared<FakeCaptureDevice>(std::move(name), platform::MediaType::audio);
  }

  // Plain fields not guarded by the mutex; set them before the recorder uses the device.
  bool refuseLock = false;
  bool failOpen = false;

  std::string localizedName() const override { return name_; }
  // The name doubles as the unique ID, so two devices with the same name share an ID.
  std::string uniqueID() const override { return name_; }
  platform::DeviceType deviceType() const override {
    return mediaType_ == platform::MediaType::video ? platform::DeviceType::externalUnknown
                                                    : platform::DeviceType::builtInMicrophone;
  }
  platform::MediaType mediaType() const override { return mediaType_; }
  std::vector<platform::CaptureDeviceFormat> formats() const override { return formats_; }
  platform::AudioFormat audioFormat() const override { return platform::AudioFormat{}; }

  std::optional<platform::Error> lockForConfiguration() override {
    const std::lock_guard lock(mutex_);
    // A refused lock returns an error and adds no lock entry to calls.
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

  // Opening is not logged; failOpen makes it return an error.
  std::optional<platform::Error> open() override {
    if (failOpen) return platform::Error{"cannot open"};
    return std::nullopt;
  }
  // Logs start but keeps neither the configuration nor the sink, so no samples ever arrive.
  void startStreaming(const platform::StreamConfiguration&, platform::SampleSink) override {
    const std::lock_guard lock(mutex_);
    calls_.push_back("start");
  }
  void stopStreaming() override {}

  // Configuration calls in the order made ("lock", "setMin", "setMax",
  // "unlock", "start").
  std::vector<std::string> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  const std::string name_;
  const platform::MediaType mediaType_;
  const std::vector<platform::CaptureDeviceFormat> formats_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  // Both stay invalid until the matching setter runs, so a test can tell whether the recorder set
  // them.
  platform::MediaTime activeMin_ = platform::MediaTime::invalid();
  platform::MediaTime activeMax_ = platform::MediaTime::invalid();
};

}  // namespace lensmoor::test
