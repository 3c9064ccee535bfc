#include "capture/device_search.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace lensmoor {

namespace {

// Canonical decomposition (NFD, marks in canonical order), so that texts
// that are canonically equivalent become the same bytes. Nothing when the
// text is not UTF-8.
std::optional<std::string> decomposed(std::string_view text) {
  if (text.empty()) return std::string();
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                   static_cast<utf8proc_ssize_t>(text.size()), &out,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE));
  if (length < 0) return std::nullopt;
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
}

// Whether a character (grapheme cluster) ends at byte `offset` of valid
// UTF-8 text, with 0 < offset < text.size() on a code-point boundary.
bool isCharacterBoundary(std::string_view text, std::size_t offset) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_int32_t state = 0;
  utf8proc_int32_t previous = -1;
  utf8proc_ssize_t position = 0;
  while (position < size) {
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + position, size - position, &codePoint);
    if (length <= 0) return false;
    if (previous >= 0) {
      const bool isBreak = utf8proc_grapheme_break_stateful(previous, codePoint, &state);
      if (static_cast<std::size_t>(position) == offset) return isBreak;
    }
    previous = codePoint;
    position += length;
  }
  return false;
}

void appendEscaped(std::string& out, std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto appendUnicodeEscape = [&out](unsigned value) {
    out.append("\\u00");
    out.push_back(kHex[value >> 4]);
    out.push_back(kHex[value & 0xF]);
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte == '"' || byte == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(byte));
    } else if (byte < 0x20 || byte == 0x7F) {
      // A device name must not move the cursor or drive the terminal.
      appendUnicodeEscape(byte);
    } else if (byte == 0xC2 && i + 1 < name.size() &&
               static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, the C1 controls, in their UTF-8 form.
      appendUnicodeEscape(static_cast<unsigned char>(name[i + 1]));
      ++i;
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
}

}  // namespace

const std::vector<platform::DeviceType>& videoDeviceTypes() {
  static const std::vector<platform::DeviceType> types{
      platform::DeviceType::externalUnknown, platform::DeviceType::builtInWideAngleCamera};
  return types;
}

const std::vector<platform::DeviceType>& audioDeviceTypes() {
  static const std::vector<platform::DeviceType> types{platform::DeviceType::externalUnknown,
                                                       platform::DeviceType::builtInMicrophone};
  return types;
}

DeviceSearchResult searchDevice(const std::vector<platform::DeviceType>& deviceTypes,
                                platform::MediaType mediaType, const std::string& requestedName) {
  DeviceSearchResult result;
  const auto discovery = platform::CaptureDeviceDiscoverySession::discoverySession(
      deviceTypes, mediaType, platform::DevicePosition::unspecified);
  for (const auto& device : discovery.devices()) {
    result.names.push_back(device->localizedName());
    if (nameBeginsWith(result.names.back(), requestedName)) {
      result.device = device;
      break;
    }
  }
  return result;
}

bool nameBeginsWith(std::string_view name, std::string_view requestedName) {
  if (requestedName.empty()) return true;
  const auto decomposedName = decomposed(name);
  const auto decomposedRequest = decomposed(requestedName);
  // Text that is not UTF-8 has no characters to compare: bytes decide.
  if (!decomposedName || !decomposedRequest) return name.starts_with(requestedName);
  if (!decomposedName->starts_with(*decomposedRequest)) return false;
  if (decomposedName->size() == decomposedRequest->size()) return true;
  // "Cafe" must not match "Cafe" + U+0301: the prefix has to end where a
  // whole character of the name ends.
  return isCharacterBoundary(*decomposedName, decomposedRequest->size());
}

std::string deviceNotFoundMessage(const std::string& requestedName,
                                  const std::vector<std::string>& names) {
  std::string message = "Could not find input device '";
  message.append(requestedName);
  message.append("'. Available devices are: [");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) message.append(", ");
    message.push_back('"');
    appendEscaped(message, names[i]);
    message.push_back('"');
  }
  message.push_back(']');
  return message;
}

}  // namespace lensmoor
