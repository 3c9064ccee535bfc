/*
 * Finds a capture device by name prefix and builds the message shown when none matches.
 * searchDevice records every name it examines and stops at the first match. deviceNotFoundMessage
 * quotes those names, passing each through appendEscaped so that control characters in a device
 * name print as visible escapes.
 */
#include "capture/device_search.h"

#include <algorithm>

#include "platform/foundation/text_characters.h"

namespace lensmoor {

namespace {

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
    } else if (byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, the C1 controls, in their UTF-8 form.
      appendUnicodeEscape(static_cast<unsigned char>(name[i + 1]));
      // Skips the continuation byte, which the escape has already written.
      ++i;
    } else {
      // Every other byte is copied unchanged, including bytes of other multi-byte UTF-8
      // characters.
      out.push_back(static_cast<char>(byte));
    }
  }
}

}  // namespace

const std::vector<platform::DeviceType>& videoDeviceTypes() {
  // Held in a static, so the returned reference stays valid.
  static const std::vector<platform::DeviceType> types{platform::DeviceType::externalUnknown,
                                                       platform::DeviceType::builtInWideAngleCamera};
  return types;
}

const std::vector<platform::DeviceType>& audioDeviceTypes() {
  static const std::vector<platform::DeviceType> types{platform::DeviceType::externalUnknown,
                                                       platform::DeviceType::builtInMicrophone};
  return types;
}

DeviceSearchResult searchDevice(const std::vector<platform::DeviceType>& deviceTypes, platform::MediaType mediaType,
                                const std::string& requestedName) {
  DeviceSearchResult result;
  const auto discovery = platform::CaptureDeviceDiscoverySession::discoverySession(
      deviceTypes, mediaType, platform::DevicePosition::unspecified);
  for (const auto& device : discovery.devices()) {
    // The name is recorded before the test, so a matched device's name is in names too.
    result.names.push_back(device->localizedName());
    if (nameBeginsWith(result.names.back(), requestedName)) {
      result.device = device;
      // Devices after the first match are neither examined nor listed.
      break;
    }
  }
  return result;
}

bool nameBeginsWith(std::string_view name, std::string_view requestedName) {
  // Whole characters: "Cafe" does not begin "Cafe" + U+0301, nor does a
  // request cut inside a character's bytes begin the name of that character.
  const std::vector<std::string> nameCharacters = platform::textCharacters(name);
  const std::vector<std::string> requestedCharacters = platform::textCharacters(requestedName);
  // The size check comes first because std::equal reads as many name characters as the request
  // holds.
  return requestedCharacters.size() <= nameCharacters.size() &&
         std::equal(requestedCharacters.begin(), requestedCharacters.end(), nameCharacters.begin());
}

// The requested name is inserted as typed; only the discovered names are escaped.
std::string deviceNotFoundMessage(const std::string& requestedName, const std::vector<std::string>& names) {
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
