/*
 * Parses a whole string as a double in the C locale, so the process locale's decimal separator
 * never changes the result.
 */
#include "platform/cli/number_reading.h"

#include <locale.h>
#include <stdlib.h>

#include <string>

namespace platform::cli {

namespace {

locale_t cLocale() {
  // Built once, on first use, and shared by every thread; if newlocale fails, the null stays
  // cached and every read then fails.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::optional<double> readNumber(std::string_view text) {
  if (text.empty() || isCSpace(text.front())) return std::nullopt;
  // strtod needs a terminated string; an embedded NUL must not end it early.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string terminated(text);
  const locale_t locale = cLocale();
  if (locale == static_cast<locale_t>(nullptr)) return std::nullopt;
  char* end = nullptr;
  const double value = strtod_l(terminated.c_str(), &end, locale);
  // "1.5x" stops at the x and is refused rather than read as 1.5.
  if (end != terminated.c_str() + terminated.size()) return std::nullopt;
  return value;
}

}  // namespace platform::cli
