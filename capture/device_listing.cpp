/*
 * Builds and prints the JSON device listing. listDevices discovers video devices with the same
 * device types the name search uses, and collects each device's name and formats. listingMap folds
 * them into nested objects, which are then serialised pretty-printed.
 */
#include "capture/device_listing.h"

#include "capture/console_io.h"
#include "capture/device_search.h"
#include "platform/capture/capture_backend.h"
#include "platform/foundation/json_serialization.h"
#include "platform/foundation/process.h"

namespace lensmoor {

nlohmann::json listingMap(const std::vector<ListedCamera>& cameras) {
  nlohmann::json listing = nlohmann::json::object();
  for (const auto& camera : cameras) {
    nlohmann::json resolutions = nlohmann::json::object();
    for (const auto& format : camera.formats) {
      const auto dimensions = format.formatDescription.dimensions();
      // Width, "x", then height, so a 1280 by 720 format gives the key "1280x720".
      const std::string key = std::to_string(dimensions.width) + "x" + std::to_string(dimensions.height);
      for (const auto& range : format.videoSupportedFrameRateRanges) {
        // Plain assignment overwrites the entry, so the last range seen for a size wins. With
        // ranges 1–30 and then 1–60 for the same size, the result is {"min": 1, "max": 60}.
        resolutions[key] = {{"min", range.minFrameRate}, {"max", range.maxFrameRate}};
      }
    }
    // Assigning by name means a later camera with the same name replaces the earlier entry.
    listing[camera.name] = std::move(resolutions);
  }
  return listing;
}

void listDevices() {
  const auto discovery = platform::CaptureDeviceDiscoverySession::discoverySession(
      videoDeviceTypes(), platform::MediaType::video, platform::DevicePosition::unspecified);
  std::vector<ListedCamera> cameras;
  for (const auto& device : discovery.devices()) {
    cameras.push_back(ListedCamera{device->localizedName(), device->formats()});
  }
  const auto text = platform::dataWithJSONObject(listingMap(cameras), platform::JSONWritingOptions::prettyPrinted);
  if (!text) {
    ConsoleIO::shared().writeMessage("Failed to serialize JSON data", OutputChannel::error);
    platform::exitProcess(1);
  }
  ConsoleIO::shared().writeMessage(*text, OutputChannel::standard);
}

}  // namespace lensmoor
