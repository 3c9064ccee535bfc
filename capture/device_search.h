#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/capture/capture_backend.h"

namespace lensmoor {

// The two discoveries, device types in the order they are asked for.
const std::vector<platform::DeviceType>& videoDeviceTypes();
const std::vector<platform::DeviceType>& audioDeviceTypes();

struct DeviceSearchResult {
  platform::CaptureDeviceRef device;  // null when none matched
  std::vector<std::string> names;     // every name examined, in discovery order
};

// The first device whose name begins with `requestedName` (whole characters,
// case-sensitive, canonically equivalent Unicode texts equal). Any thread.
DeviceSearchResult searchDevice(const std::vector<platform::DeviceType>& deviceTypes, platform::MediaType mediaType,
                                const std::string& requestedName);

// The prefix rule alone.
bool nameBeginsWith(std::string_view name, std::string_view requestedName);

// "Could not find input device '<name>'. Available devices are: [...]"
std::string deviceNotFoundMessage(const std::string& requestedName, const std::vector<std::string>& names);

}  // namespace lensmoor
