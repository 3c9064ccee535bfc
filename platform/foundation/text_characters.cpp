/*
 * Splits UTF-8 text into grapheme clusters using utf8proc. textCharacters scans for runs of
 * well-formed sequences. appendClusters canonically decomposes each run and cuts it at grapheme
 * breaks. Each byte that starts no valid sequence becomes a one-byte element of its own. Output is
 * decomposed, so a precomposed é comes out as e plus U+0301 in one element.
 */
#include "platform/foundation/text_characters.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace platform {

namespace {

const utf8proc_uint8_t* bytesOf(std::string_view text) {
  return reinterpret_cast<const utf8proc_uint8_t*>(text.data());
}

// Appends the grapheme clusters of well-formed UTF-8 text, decomposed.
void appendClusters(std::string_view text, std::vector<std::string>& characters) {
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t length = utf8proc_map(bytesOf(text), static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                                               static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE));
  if (length < 0) {
    // Only memory can run out here: the text was checked.
    std::abort();
  }
  // utf8proc_map allocated the buffer with malloc, so it is released with std::free when this
  // scope ends.
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
  const std::string_view decomposed(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));

  // The state carries break context across code points, such as pairs of regional indicators. A
  // previous value of -1 means no break is tested before the first code point.
  utf8proc_int32_t state = 0;
  utf8proc_int32_t previous = -1;
  std::size_t clusterStart = 0;
  std::size_t position = 0;
  while (position < decomposed.size()) {
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t step = utf8proc_iterate(
        bytesOf(decomposed) + position, static_cast<utf8proc_ssize_t>(decomposed.size() - position), &codePoint);
    if (previous >= 0 && utf8proc_grapheme_break_stateful(previous, codePoint, &state)) {
      characters.emplace_back(decomposed.substr(clusterStart, position - clusterStart));
      clusterStart = position;
    }
    previous = codePoint;
    position += static_cast<std::size_t>(step);
  }
  if (position > clusterStart) characters.emplace_back(decomposed.substr(clusterStart));
}

}  // namespace

std::vector<std::string> textCharacters(std::string_view text) {
  std::vector<std::string> characters;
  std::size_t runStart = 0;  // start of the well-formed run not yet split
  std::size_t position = 0;
  while (position < text.size()) {
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t step =
        utf8proc_iterate(bytesOf(text) + position, static_cast<utf8proc_ssize_t>(text.size() - position), &codePoint);
    if (step > 0) {
      position += static_cast<std::size_t>(step);
      continue;
    }
    // An invalid byte closes the current run and stands alone. For example, "a\xFFb" yields "a"
    // from the run, then "\xFF", then "b" from the run after it, so no cluster spans a broken
    // byte.
    if (position > runStart) appendClusters(text.substr(runStart, position - runStart), characters);
    characters.emplace_back(text.substr(position, 1));
    ++position;
    runStart = position;
  }
  if (position > runStart) appendClusters(text.substr(runStart), characters);
  return characters;
}

}  // namespace platform
