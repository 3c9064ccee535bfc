#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/capture/capture_device.h"

namespace lensmoor {

// What the listing reads of one camera.
struct ListedCamera {
  std::string name;
  std::vector<platform::CaptureDeviceFormat> formats;
};

// Camera name -> "<width>x<height>" -> {"min", "max"} frame rates. A later
// camera of the same name replaces an earlier one; for each size the last
// range of the last format that has ranges counts; a format without ranges
// adds nothing. Pure; any thread.
nlohmann::json listingMap(const std::vector<ListedCamera>& cameras);

// Prints the cameras and their frame rates as pretty-printed JSON on standard
// output. When the list cannot be serialised, reports it on standard error
// and ends the process with status 1. Main thread, before any controller.
void listDevices();

}  // namespace lensmoor
