#include "capture/bitrate_rule.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <optional>

namespace lensmoor {

namespace {

locale_t posixLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The whole text as strtod reads it in the POSIX locale, whatever the
// process locale. Overflow and underflow to zero fail; so does a number with
// no integer meaning (infinity, NaN), which no bit rate can be made from.
std::optional<double> readFloatingPoint(std::string_view text) {
  if (text.empty() || isCSpace(text.front())) return std::nullopt;
  // An embedded NUL would end strtod's reading early and hide the rest.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const locale_t locale = posixLocale();
  if (locale == static_cast<locale_t>(nullptr)) return std::nullopt;
  const std::string terminated(text);
  char* end = nullptr;
  errno = 0;
  const double value = strtod_l(terminated.c_str(), &end, locale);
  const bool rangeError = errno == ERANGE;
  if (end != terminated.c_str() + terminated.size()) return std::nullopt;
  if (rangeError && (value == 0.0 || std::isinf(value))) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// An optional sign and decimal digits, nothing else, within 64 bits.
std::optional<std::int64_t> readInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars takes a leading "-" but not a "+".
  const std::string_view number = text.front() == '+' ? digits : text;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::string withoutEvery(std::string_view text, char letter) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != letter) out.push_back(c);
  }
  return out;
}

// x * scale truncated toward zero; nothing when it leaves the 64-bit range.
std::optional<std::int64_t> scaled(double x, double scale) {
  const double product = x * scale;
  // 2^63 is exact as a double; every double below it and at or above -2^63
  // converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(product >= -kLimit && product < kLimit)) return std::nullopt;
  return static_cast<std::int64_t>(product);
}

std::optional<std::int64_t> readBitrate(std::string_view text) {
  constexpr double kKibi = 1024.0;
  if (text.ends_with('M')) {
    const auto x = readFloatingPoint(withoutEvery(text, 'M'));
    if (!x) return std::nullopt;
    return scaled(*x * kKibi, kKibi);
  }
  if (text.ends_with('K')) {
    const auto x = readFloatingPoint(withoutEvery(text, 'K'));
    if (!x) return std::nullopt;
    return scaled(*x, kKibi);
  }
  if (text.empty()) return std::nullopt;
  return readInteger(text);
}

}  // namespace

BitrateDecision decideBitrate(std::string_view text) {
  const auto value = readBitrate(text);
  if (!value) return BitrateDecision{kDefaultBitrate, true};
  return BitrateDecision{std::clamp(*value, kMinimumBitrate, kMaximumBitrate), false};
}

std::string invalidBitrateMessage(std::string_view text) {
  std::string message = "Inavlid bitrate '";
  message.append(text);
  message.append("'. Using default value 2M");
  return message;
}

}  // namespace lensmoor
