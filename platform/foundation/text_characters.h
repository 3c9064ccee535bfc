#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The characters of a text as its reader sees them: its extended grapheme
// clusters, each in canonical decomposition (marks in canonical order), so
// that canonically equivalent characters are equal strings. A byte that is
// not part of well-formed UTF-8 is a character of its own, equal only to the
// same byte. Pure; any thread.
std::vector<std::string> textCharacters(std::string_view text);

}  // namespace platform
