/*
 * Turns plain structs describing virtual cameras and microphones into the JSON text of a catalog,
 * pretty-printed with two-space indentation. catalogText walks each camera's formats and each
 * format's rate ranges, writing every range as a two-element array, and adds stopAfterFrames and
 * notReadyEvery as 0 to every camera. Microphones carry their name, sample rate, channel count and
 * failure flag. With no devices at all, the catalog still holds both keys as empty arrays.
 */
#pragma once

// Builds catalogs of virtual cameras and microphones for runs of the real
// recorder (the VIRTUAL_CAPTURE_DEVICES format).

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace lensmoor::test {

struct CatalogFormat {
  int width;
  int height;
  // Each pair is a minimum and a maximum rate, written out as [min, max].
  std::vector<std::pair<double, double>> frameRates;
};

struct CatalogCamera {
  std::string name;
  // By default a camera offers one 1280x720 format whose rate range runs from 1 to 30.
  std::vector<CatalogFormat> formats{{1280, 720, {{1, 30}}}};
  bool failInput = false;
  bool refuseLock = false;
};

struct CatalogMicrophone {
  std::string name;
  bool failInput = false;
  int sampleRate = 48000;
  int channels = 1;
};

inline std::string catalogText(const std::vector<CatalogCamera>& cameras,
                               const std::vector<CatalogMicrophone>& microphones = {}) {
  nlohmann::json catalog{{"cameras", nlohmann::json::array()}, {"microphones", nlohmann::json::array()}};
  for (const auto& camera : cameras) {
    nlohmann::json formats = nlohmann::json::array();
    for (const auto& format : camera.formats) {
      nlohmann::json rates = nlohmann::json::array();
      // Structured bindings split each pair so it can be pushed as a two-element JSON array rather
      // than an object.
      for (const auto& [minRate, maxRate] : format.frameRates) rates.push_back({minRate, maxRate});
      formats.push_back({{"width", format.width}, {"height", format.height}, {"frameRates", rates}});
    }
    catalog["cameras"].push_back({{"name", camera.name},
                                  {"formats", formats},
                                  {"failInput", camera.failInput},
                                  {"refuseLock", camera.refuseLock},
                                  {"stopAfterFrames", 0},
                                  {"notReadyEvery", 0}});
  }
  for (const auto& microphone : microphones) {
    catalog["microphones"].push_back({{"name", microphone.name},
                                      {"sampleRate", microphone.sampleRate},
                                      {"channels", microphone.channels},
                                      {"failInput", microphone.failInput}});
  }
  return catalog.dump(2);
}

}  // namespace lensmoor::test
