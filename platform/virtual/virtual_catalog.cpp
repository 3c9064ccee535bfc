/*
 * Reads the JSON device catalog into VirtualCatalog entries and reports only the first problem
 * met, as "<where>: <what>". loadVirtualCatalog reads the whole file and passes the text to
 * parseVirtualCatalog, which parses the JSON and walks it from the root down through cameras,
 * their formats and rate pairs, and then microphones. Each reader first rejects unknown members,
 * then fills its output field by field and returns at the first failure. The path in a message
 * grows through member and indexed, as in "cameras[0].formats[1].frameRates[0]".
 */
#include "platform/virtual/virtual_catalog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>

namespace platform::virtual_capture {
namespace {

using nlohmann::json;

// Beyond any sensor, and low enough that every frame duration stays an
// exact fraction with a 32-bit timescale.
constexpr double kMaxFrameRate = 10000;
// The span of real audio interfaces.
constexpr std::int64_t kMinSampleRate = 1000;
constexpr std::int64_t kMaxSampleRate = 384000;
// The most channels one AAC stream carries (7.1).
constexpr std::int64_t kMaxChannels = 8;

// The first problem found, as "<where>: <what>".
using Problem = std::optional<std::string>;

// Converts to an engaged Problem, so a reader can return it directly; an empty optional means no
// problem.
Problem problem(const std::string& where, const std::string& what) { return where + ": " + what; }

// Any key outside `known` is an error, so a misspelled option is reported rather than ignored;
// only the first such key in the object's iteration order is named.
Problem checkMembers(const json& object, const std::string& where, std::initializer_list<const char*> known) {
  if (!object.is_object()) return problem(where, "must be an object");
  for (const auto& [key, value] : object.items()) {
    bool isKnown = false;
    for (const char* name : known) isKnown = isKnown || key == name;
    if (!isKnown) return problem(where, "unknown member \"" + key + "\"");
  }
  return std::nullopt;
}

std::string member(const std::string& where, const char* name) {
  // An empty `where` is the top level, so the path is the bare name, "cameras" rather than
  // ".cameras".
  return where.empty() ? std::string(name) : where + "." + name;
}

Problem readString(const json& object, const char* name, const std::string& where, std::string& out) {
  const auto it = object.find(name);
  // A missing member is reported at the enclosing object, a member of the wrong type at the member
  // itself.
  if (it == object.end()) return problem(where, std::string("missing member \"") + name + "\"");
  if (!it->is_string()) return problem(member(where, name), "must be a string");
  out = it->get<std::string>();
  return std::nullopt;
}

Problem readBool(const json& object, const char* name, const std::string& where, bool& out) {
  const auto it = object.find(name);
  // An absent boolean leaves `out` as it was, so the entry's own default stands.
  if (it == object.end()) return std::nullopt;
  if (!it->is_boolean()) return problem(member(where, name), "must be true or false");
  out = it->get<bool>();
  return std::nullopt;
}

// An integer in [minimum, maximum]; `required` or left as it is.
Problem readInteger(const json& object, const char* name, const std::string& where, bool required, std::int64_t minimum,
                    std::int64_t maximum, std::int64_t& out) {
  const auto it = object.find(name);
  if (it == object.end()) {
    return required ? problem(where, std::string("missing member \"") + name + "\"") : std::nullopt;
  }
  const std::string range = "must be an integer from " + std::to_string(minimum) + " to " + std::to_string(maximum);
  // Non-negative JSON integers are held as unsigned, and is_number_integer is true for them too,
  // so this branch must come first; it checks the upper bound before the signed cast, so 2^63 is
  // rejected instead of wrapping.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(maximum)) return problem(member(where, name), range);
    out = static_cast<std::int64_t>(value);
  } else if (it->is_number_integer()) {
    out = it->get<std::int64_t>();
  } else {
    // Floats such as 30.0 and non-numbers are rejected, not truncated.
    return problem(member(where, name), range);
  }
  // Needed after either branch: the unsigned one tested only the upper bound, and a positive
  // minimum such as kMinSampleRate still has to be checked.
  if (out < minimum || out > maximum) return problem(member(where, name), range);
  return std::nullopt;
}

// A list member; a missing one is empty.
Problem readArray(const json& object, const char* name, const std::string& where, const json*& out) {
  // A static empty array gives `out` something valid to point to when the member is absent, and it
  // lives as long as the program.
  static const json kEmpty = json::array();
  const auto it = object.find(name);
  out = &kEmpty;
  if (it == object.end()) return std::nullopt;
  if (!it->is_array()) return problem(member(where, name), "must be a list");
  // Points into `object`, so `out` is valid only while that JSON value lives.
  out = &*it;
  return std::nullopt;
}

std::string indexed(const std::string& where, std::size_t index) { return where + "[" + std::to_string(index) + "]"; }

Problem readFrameRates(const json& pair, const std::string& where, VirtualFrameRates& out) {
  const std::string shape = "must be [minimum, maximum] frames per second";
  // Either number may be an integer or a float; anything other than a two-element numeric list
  // gets this one message.
  if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number()) {
    return problem(where, shape);
  }
  out.minimum = pair[0].get<double>();
  out.maximum = pair[1].get<double>();
  for (double rate : {out.minimum, out.maximum}) {
    // The negated test also rejects NaN, which fails every comparison.
    if (!(rate > 0 && rate <= kMaxFrameRate)) {
      return problem(where,
                     "frame rates must be above 0 and at most " + std::to_string(static_cast<int>(kMaxFrameRate)));
    }
  }
  // Equal bounds are allowed, giving one fixed rate such as [30, 30].
  if (out.minimum > out.maximum) return problem(where, "the minimum is above the maximum");
  return std::nullopt;
}

Problem readFormat(const json& entry, const std::string& where, VirtualCameraFormat& out) {
  if (auto p = checkMembers(entry, where, {"width", "height", "frameRates"})) return p;
  constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
  std::int64_t width = 0;
  std::int64_t height = 0;
  // The 32-bit range only guards the narrowing casts below; zero and negative sizes pass here.
  if (auto p = readInteger(entry, "width", where, true, kInt32Min, kInt32Max, width)) return p;
  if (auto p = readInteger(entry, "height", where, true, kInt32Min, kInt32Max, height)) return p;
  out.width = static_cast<std::int32_t>(width);
  out.height = static_cast<std::int32_t>(height);
  const json* rates = nullptr;
  if (auto p = readArray(entry, "frameRates", where, rates)) return p;
  for (std::size_t i = 0; i < rates->size(); ++i) {
    VirtualFrameRates range;
    if (auto p = readFrameRates((*rates)[i], indexed(member(where, "frameRates"), i), range)) return p;
    out.frameRates.push_back(range);
  }
  return std::nullopt;
}

Problem readCamera(const json& entry, const std::string& where, VirtualCameraEntry& out) {
  if (auto p = checkMembers(entry, where,
                            {"name", "formats", "failInput", "refuseLock", "stopAfterFrames", "notReadyEvery"})) {
    return p;
  }
  // The name is the only required member of a camera.
  if (auto p = readString(entry, "name", where, out.name)) return p;
  const json* formats = nullptr;
  if (auto p = readArray(entry, "formats", where, formats)) return p;
  for (std::size_t i = 0; i < formats->size(); ++i) {
    VirtualCameraFormat format;
    if (auto p = readFormat((*formats)[i], indexed(member(where, "formats"), i), format)) return p;
    out.formats.push_back(std::move(format));
  }
  if (auto p = readBool(entry, "failInput", where, out.failInput)) return p;
  if (auto p = readBool(entry, "refuseLock", where, out.refuseLock)) return p;
  constexpr std::int64_t kCountMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t stopAfter = 0;
  std::int64_t notReady = 0;
  // An absent count stays 0, which VirtualCamera reads as never stopping and every frame being
  // ready.
  if (auto p = readInteger(entry, "stopAfterFrames", where, false, 0, kCountMax, stopAfter)) return p;
  if (auto p = readInteger(entry, "notReadyEvery", where, false, 0, kCountMax, notReady)) return p;
  // Both counts are non-negative and at most INT64_MAX, so they convert to unsigned unchanged.
  out.stopAfterFrames = static_cast<std::uint64_t>(stopAfter);
  out.notReadyEvery = static_cast<std::uint64_t>(notReady);
  return std::nullopt;
}

Problem readMicrophone(const json& entry, const std::string& where, VirtualMicrophoneEntry& out) {
  if (auto p = checkMembers(entry, where, {"name", "sampleRate", "channels", "failInput"})) return p;
  if (auto p = readString(entry, "name", where, out.name)) return p;
  // Seeded from the entry's defaults, so an absent member keeps the default rather than becoming
  // 0.
  std::int64_t sampleRate = out.sampleRate;
  std::int64_t channels = out.channels;
  if (auto p = readInteger(entry, "sampleRate", where, false, kMinSampleRate, kMaxSampleRate, sampleRate)) return p;
  if (auto p = readInteger(entry, "channels", where, false, 1, kMaxChannels, channels)) return p;
  // The casts are exact: both limits lie well inside 32 bits.
  out.sampleRate = static_cast<std::int32_t>(sampleRate);
  out.channels = static_cast<std::int32_t>(channels);
  return readBool(entry, "failInput", where, out.failInput);
}

Problem readCatalog(const json& root, VirtualCatalog& out) {
  // Tested before checkMembers, so a root that is not an object gets a message without the
  // "catalog" prefix.
  if (!root.is_object()) return std::string("the catalog must be a JSON object");
  if (auto p = checkMembers(root, "catalog", {"cameras", "microphones"})) return p;
  const json* cameras = nullptr;
  const json* microphones = nullptr;
  // The top level passes an empty path, so a bad list reads as "cameras: must be a list".
  if (auto p = readArray(root, "cameras", "", cameras)) return p;
  if (auto p = readArray(root, "microphones", "", microphones)) return p;
  // Every camera is read before any microphone, so a camera problem is reported ahead of any
  // microphone problem.
  for (std::size_t i = 0; i < cameras->size(); ++i) {
    VirtualCameraEntry camera;
    if (auto p = readCamera((*cameras)[i], indexed("cameras", i), camera)) return p;
    out.cameras.push_back(std::move(camera));
  }
  for (std::size_t i = 0; i < microphones->size(); ++i) {
    VirtualMicrophoneEntry microphone;
    if (auto p = readMicrophone((*microphones)[i], indexed("microphones", i), microphone)) return p;
    out.microphones.push_back(std::move(microphone));
  }
  return std::nullopt;
}

// nlohmann's messages start with an internal tag that means nothing to a user.
std::string withoutExceptionTag(std::string message) {
  // Removes a leading "[...] " tag; a message without the closing "] " is kept whole.
  if (!message.empty() && message.front() == '[') {
    const auto end = message.find("] ");
    if (end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

}  // namespace

CatalogParseResult parseVirtualCatalog(std::string_view text) {
  json root;
  try {
    // JSON syntax errors arrive as exceptions and become the reason string instead of propagating.
    root = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    return CatalogParseResult{std::nullopt, withoutExceptionTag(e.what())};
  }
  VirtualCatalog catalog;
  // On a problem the partly filled catalog is dropped and only the reason is returned.
  if (auto p = readCatalog(root, catalog)) return CatalogParseResult{std::nullopt, *p};
  return CatalogParseResult{std::move(catalog), {}};
}

CatalogParseResult loadVirtualCatalog(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of any process this one execs.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // The reason is the system's text for errno; the path is added later by invalidCatalogMessage.
  if (fd < 0) return CatalogParseResult{std::nullopt, std::strerror(errno)};
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A read interrupted by a signal is retried rather than treated as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because close may overwrite it.
      const int error = errno;
      ::close(fd);
      return CatalogParseResult{std::nullopt, std::strerror(error)};
    }
    // Zero bytes is end of file; the whole file is read into memory before parsing.
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return parseVirtualCatalog(text);
}

// Builds the single line reported for a bad catalog, quoting the path exactly as given.
std::string invalidCatalogMessage(std::string_view path, std::string_view reason) {
  std::string message = "Invalid virtual device catalog '";
  message.append(path);
  message.append("': ");
  message.append(reason);
  return message;
}

}  // namespace platform::virtual_capture
