#pragma once

// Reads what the writer made with real tools (ffprobe, ffmpeg) and walks
// the top-level boxes of MPEG-4 bytes.

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media/iso_bmff/box_reader.h"

namespace lensmoor::test {

// A temporary file holding given bytes, removed when the object goes.
class TempFile {
 public:
  explicit TempFile(std::span<const std::uint8_t> bytes) {
    char name[] = "/tmp/lensmoor-writer-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      std::size_t written = 0;
      while (written < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
      }
      ::close(fd);
    }
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct CommandResult {
  std::string output;
  int status = -1;
};

// Runs a shell command; `output` is its standard output (and standard
// error when the command redirects it there).
inline CommandResult runCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 65536> chunk{};
  std::size_t n = 0;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.output.append(chunk.data(), n);
  result.status = pclose(pipe);
  return result;
}

// What a full decode reports on standard error; empty for a clean file.
// `outputOptions` go before the null output.
inline std::string decodeErrors(const std::string& path, const std::string& outputOptions = "") {
  return runCommand("ffmpeg -nostdin -v error -i '" + path + "' " + outputOptions + " -f null - 2>&1").output;
}

struct ProbedPacket {
  bool video = false;
  double pts = 0;
  double duration = 0;
  bool key = false;
};

inline std::vector<ProbedPacket> probePackets(const std::string& path) {
  const auto result = runCommand(
      "ffprobe -v error -show_entries packet=codec_type,pts_time,duration_time,flags -of csv=p=0 '" + path + "'");
  std::vector<ProbedPacket> packets;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string type, pts, duration, flags;
    std::getline(fields, type, ',');
    std::getline(fields, pts, ',');
    std::getline(fields, duration, ',');
    std::getline(fields, flags, ',');
    if (type != "video" && type != "audio") continue;
    packets.push_back(ProbedPacket{type == "video", std::atof(pts.c_str()), std::atof(duration.c_str()),
                                   flags.find('K') != std::string::npos});
  }
  return packets;
}

// The audio track decoded to mono 16-bit samples at `rate`.
inline std::vector<std::int16_t> decodeAudio(const std::string& path, int rate) {
  const auto result = runCommand("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a -f s16le -ac 1 -ar " +
                                 std::to_string(rate) + " - 2>/dev/null");
  std::vector<std::int16_t> samples(result.output.size() / 2);
  std::memcpy(samples.data(), result.output.data(), samples.size() * 2);
  return samples;
}

// Types of the top-level boxes, in order; "?" for a box that runs past the
// end.
inline std::vector<std::string> topLevelBoxes(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> types;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto box = platform::iso_bmff::boxAt(bytes, at, bytes.size());
    if (!box) {
      types.push_back("?");
      return types;
    }
    types.emplace_back(box->type);
    at = box->end();
  }
  return types;
}

}  // namespace lensmoor::test
