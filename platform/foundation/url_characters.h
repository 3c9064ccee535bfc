#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/url.h"

// Byte-level helpers shared by the percent-encoding functions and URL.
namespace platform::detail {

bool isInCharacterSet(char c, CharacterSet set);
// Encodes every byte outside `set` (or listed in `extraEscaped`); no UTF-8
// check, so file names that are not UTF-8 survive.
std::string percentEncodeBytes(std::string_view bytes, CharacterSet set, std::string_view extraEscaped = {});
// Nothing when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> percentDecodeBytes(std::string_view text);

}  // namespace platform::detail
