#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::virtual_capture {

// The simulated hardware that a catalog file describes. Values.
//
// {"cameras": [{"name": "Bench Camera",
//               "formats": [{"width": 1280, "height": 720, "frameRates": [[1, 30], [60, 60]]}],
//               "failInput": false, "refuseLock": false, "stopAfterFrames": 0, "notReadyEvery": 0}],
//  "microphones": [{"name": "Bench Microphone", "sampleRate": 48000, "channels": 1, "failInput": false}]}
//
// Required: a device's "name", a format's "width" and "height". Every other
// member may be left out and then takes the value shown, except that a left
// out list is empty. Unknown members are errors, so a misspelt option never
// goes unnoticed.

struct VirtualFrameRates {
  double minimum = 0;  // frames per second
  double maximum = 0;
};

struct VirtualCameraFormat {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<VirtualFrameRates> frameRates;
};

struct VirtualCameraEntry {
  std::string name;
  std::vector<VirtualCameraFormat> formats;
  bool failInput = false;             // opening the device fails
  bool refuseLock = false;            // the configuration lock fails
  std::uint64_t stopAfterFrames = 0;  // > 0: no frame after that many
  std::uint64_t notReadyEvery = 0;    // n > 0: every n-th frame is not ready
};

struct VirtualMicrophoneEntry {
  std::string name;
  std::int32_t sampleRate = 48000;
  std::int32_t channels = 1;
  bool failInput = false;
};

struct VirtualCatalog {
  std::vector<VirtualCameraEntry> cameras;
  std::vector<VirtualMicrophoneEntry> microphones;
};

// A catalog, or the reason why there is none (one line).
struct CatalogParseResult {
  std::optional<VirtualCatalog> catalog;
  std::string error;
};

// Pure: the text of a catalog file to a catalog.
CatalogParseResult parseVirtualCatalog(std::string_view text);

// Reads and parses the file at `path`.
CatalogParseResult loadVirtualCatalog(const std::string& path);

// "Invalid virtual device catalog '<path>': <reason>"
std::string invalidCatalogMessage(std::string_view path, std::string_view reason);

}  // namespace platform::virtual_capture
