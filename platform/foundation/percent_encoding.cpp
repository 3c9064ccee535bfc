/*
 * Percent-encodes text only after checking that it is strict UTF-8, returning nothing for
 * malformed input. Decoding goes straight to the shared detail helper without that check.
 */
#include <array>
#include <cstdint>

#include "platform/foundation/url.h"
#include "platform/foundation/url_characters.h"

namespace platform {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // A lead byte of E0 needs a second byte of at least A0, which rules out overlong forms. ED
      // allows a second byte only up to 9F, so ED A0 80, which would be U+D800, is refused as a
      // surrogate.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      // F0 followed by 80 to 8F would be overlong, and F4 followed by 90 or more exceeds U+10FFFF.
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<std::uint8_t>(text[i + k]);
      const std::uint8_t min = k == 1 ? low : 0x80;
      const std::uint8_t max = k == 1 ? high : 0xBF;
      if (byte < min || byte > max) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::optional<std::string> addingPercentEncoding(std::string_view text, CharacterSet allowed,
                                                 std::string_view extraEscaped) {
  if (!isValidUTF8(text)) return std::nullopt;
  return detail::percentEncodeBytes(text, allowed, extraEscaped);
}

std::optional<std::string> removingPercentEncoding(std::string_view text) { return detail::percentDecodeBytes(text); }

}  // namespace platform
