#pragma once

// A capture backend that offers devices made in the test, in a fixed order:
// the recording fakes and the paced, streaming ones alike.

#include <memory>
#include <utility>
#include <vector>

#include "platform/capture/capture_backend.h"
#include "platform/capture/capture_device.h"

namespace lensmoor::test {

// Thread-safe (immutable).
class FakeCaptureBackend final : public platform::CaptureBackend {
 public:
  explicit FakeCaptureBackend(std::vector<platform::CaptureDeviceRef> devices) : devices_(std::move(devices)) {}
  std::vector<platform::CaptureDeviceRef> devices() override { return devices_; }

 private:
  std::vector<platform::CaptureDeviceRef> devices_;
};

// Installs a backend with these devices for the life of the object.
class ScopedFakeBackend {
 public:
  explicit ScopedFakeBackend(std::vector<platform::CaptureDeviceRef> devices) {
    platform::setCaptureBackendForTesting(std::make_shared<FakeCaptureBackend>(std::move(devices)));
  }
  ~ScopedFakeBackend() { platform::setCaptureBackendForTesting(nullptr); }
  ScopedFakeBackend(const ScopedFakeBackend&) = delete;
  ScopedFakeBackend& operator=(const ScopedFakeBackend&) = delete;
};

}  // namespace lensmoor::test
