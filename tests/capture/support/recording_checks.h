#pragma once

// What the end-to-end recording tests ask of a finished file, answered by
// real readers (ffmpeg, ffprobe) and by the virtual camera's frame code.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/virtual/frame_pattern.h"
#include "tests/capture/support/interactive_recorder.h"
#include "tests/support/shell_command.h"

namespace lensmoor::test {

// What `ffmpeg -v error` says while decoding the whole file; empty when it
// decodes cleanly.
inline std::string decodeComplaints(const fs::path& file) {
  return runCommand("ffmpeg -nostdin -v error -i " + shellQuoted(file.string()) + " -f null -", true).output;
}

inline nlohmann::json probe(const fs::path& file, const std::string& entries) {
  const CommandResult result =
      runCommand("ffprobe -v error -show_entries " + entries + " -of json " + shellQuoted(file.string()));
  return nlohmann::json::parse(result.output, nullptr, false);
}

inline double formatDuration(const fs::path& file) {
  const nlohmann::json info = probe(file, "format=duration");
  if (!info.contains("format")) return -1;
  return std::stod(info["format"].value("duration", std::string("-1")));
}

inline std::map<std::string, std::string> formatTags(const fs::path& file) {
  const nlohmann::json info = probe(file, "format_tags");
  std::map<std::string, std::string> tags;
  if (info.contains("format") && info["format"].contains("tags")) {
    for (const auto& [key, value] : info["format"]["tags"].items()) tags[key] = value.get<std::string>();
  }
  return tags;
}

struct StreamInfo {
  std::string codecType;
  std::string codecName;
  double duration = 0;  // from the first packet's start to the last packet's end
  double end = 0;       // the last packet's end
  int packets = 0;
};

// The file's streams in order, with durations measured from their packets
// (a fragmented file's headers carry none).
inline std::vector<StreamInfo> streams(const fs::path& file) {
  std::vector<StreamInfo> result;
  const nlohmann::json info =
      probe(file, "stream=index,codec_type,codec_name:packet=stream_index,pts_time,duration_time");
  if (!info.contains("streams")) return result;
  for (const auto& stream : info["streams"]) {
    result.push_back({stream.value("codec_type", ""), stream.value("codec_name", ""), 0, 0, 0});
  }
  std::vector<double> first(result.size(), 1e18);
  std::vector<double> end(result.size(), -1e18);
  for (const auto& packet : info.value("packets", nlohmann::json::array())) {
    const auto index = packet.value("stream_index", 0);
    if (index < 0 || static_cast<std::size_t>(index) >= result.size()) continue;
    const double pts = std::stod(packet.value("pts_time", std::string("0")));
    const double duration = std::stod(packet.value("duration_time", std::string("0")));
    auto i = static_cast<std::size_t>(index);
    first[i] = std::min(first[i], pts);
    end[i] = std::max(end[i], pts + duration);
    ++result[i].packets;
  }
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (result[i].packets > 0) {
      result[i].duration = end[i] - first[i];
      result[i].end = end[i];
    }
  }
  return result;
}

// The sequence code of every decoded video frame, in presentation order
// (nothing for a frame whose cells cannot be read).
inline std::vector<std::optional<std::uint16_t>> sequenceCodes(const fs::path& file) {
  std::vector<std::optional<std::uint16_t>> codes;
  const nlohmann::json info = probe(file, "stream=width,height");
  if (!info.contains("streams") || info["streams"].empty()) return codes;
  const int width = info["streams"][0].value("width", 0);
  const int height = info["streams"][0].value("height", 0);
  if (width <= 0 || height <= 0) return codes;
  // Every decoded frame as it is, none repeated or dropped for a frame rate.
  FILE* pipe = popen(("ffmpeg -nostdin -v error -i " + shellQuoted(file.string()) +
                      " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt gray - </dev/null")
                         .c_str(),
                     "r");
  if (pipe == nullptr) return codes;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  while (std::fread(frame.data(), 1, frame.size(), pipe) == frame.size()) {
    codes.push_back(platform::virtual_capture::decodeSequenceCode(frame.data(), width, height, width));
  }
  pclose(pipe);
  return codes;
}

// Frames whose code is not its predecessor's plus one, as "index: a -> b".
inline std::vector<std::string> sequenceBreaks(const std::vector<std::optional<std::uint16_t>>& codes) {
  std::vector<std::string> breaks;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (!codes[i]) {
      breaks.push_back(std::to_string(i) + ": unreadable");
    } else if (i > 0 && codes[i - 1] && static_cast<std::uint16_t>(*codes[i - 1] + 1) != *codes[i]) {
      breaks.push_back(std::to_string(i) + ": " + std::to_string(*codes[i - 1]) + " -> " + std::to_string(*codes[i]));
    }
  }
  return breaks;
}

}  // namespace lensmoor::test
