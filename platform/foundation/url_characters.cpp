/*
 * Byte-level character classes and percent coding. isInCharacterSet decides which bytes stay
 * literal, and percentEncodeBytes escapes every other byte on its own. percentDecodeBytes reverses
 * the encoding without checking the result as UTF-8.
 */
#include "platform/foundation/url_characters.h"

namespace platform::detail {

namespace {

bool isAsciiAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// -1 marks a character that is not a hex digit, so the decoder can refuse the escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool isInCharacterSet(char c, CharacterSet set) {
  if (isAsciiAlphanumeric(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '/':
    case '@':
      return true;
    case '?':
      // "?" is the only character on which the two sets differ: it stays literal in a query but is
      // escaped in a path.
      return set == CharacterSet::urlQueryAllowed;
    default:
      return false;
  }
}

std::string percentEncodeBytes(std::string_view bytes, CharacterSet set, std::string_view extraEscaped) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    if (isInCharacterSet(c, set) && extraEscaped.find(c) == std::string_view::npos) {
      out += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    // The high nibble comes first, then the low nibble, in upper case: a space (0x20) becomes
    // "%20" and the byte 0xC3 becomes "%C3".
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
  }
  return out;
}

std::optional<std::string> percentDecodeBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both hex cases decode, so "%2f" and "%2F" both give "/". A "%" with fewer than two bytes
    // after it refuses the whole text.
    if (text.size() - i < 3) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace platform::detail
