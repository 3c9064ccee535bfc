#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/capture/capture_device.h"
#include "platform/capture/capture_session.h"
#include "platform/media/media_time.h"
#include "platform/media/settings.h"

// The decisions of the controller's set-up, apart from its platform calls.
// Pure; any thread.
namespace lensmoor {

class Lensmoor;

// The session preset for a resolution text ("1280x720" for any unknown text).
platform::SessionPreset sessionPresetForResolution(std::string_view resolution);
platform::SessionPreset sessionPreset(const Lensmoor& controller);

// The camera's frame-duration limits that the lock is clamped to, both from
// one frame-rate range.
struct FrameDurationLimits {
  platform::MediaTime minimum;
  platform::MediaTime maximum;
};

// The last range of the last 1280x720 format that has ranges; nothing when
// no 1280x720 format has one. Other sizes never count, whatever the preset.
std::optional<FrameDurationLimits> frameDurationLimits(const std::vector<platform::CaptureDeviceFormat>& formats);

// 1000000 over frameRate x 1000000 (truncated), so fractional rates like
// 29.97 stay exact.
platform::MediaTime desiredFrameDuration(double frameRate);

// The desired duration, held within the limits.
platform::MediaTime clampedFrameDuration(const platform::MediaTime& desired, const FrameDurationLimits& limits);

// The recommended video settings with the average bit rate put into their
// compression properties (made when missing); every other entry unchanged.
platform::Settings videoSettingsWithBitrate(platform::Settings recommended, std::int64_t bitrate);

}  // namespace lensmoor
