/*
 * Suggests the nearest declared long option for a mistyped one by counting character edits, and
 * only when fewer than four edits separate them.
 */
#include "platform/cli/suggestion.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/text_characters.h"

namespace platform::cli {

namespace {

// Names this close are likely typos; farther ones are likely other words
// ("--version" is not a misspelt "--resolution").
constexpr std::size_t kSuggestionDistanceLimit = 4;

}  // namespace

std::size_t editDistance(std::string_view a, std::string_view b) {
  // Characters, not bytes: "--listéé" is two edits from "--list".
  const std::vector<std::string> left = platform::textCharacters(a);
  const std::vector<std::string> right = platform::textCharacters(b);
  // Two rows of the edit table suffice: previous holds the distances for the first i-1 characters
  // of a, and current those for the first i.
  std::vector<std::size_t> previous(right.size() + 1);
  std::vector<std::size_t> current(right.size() + 1);
  for (std::size_t j = 0; j <= right.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= left.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= right.size(); ++j) {
      const std::size_t replace = previous[j - 1] + (left[i - 1] == right[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replace});
    }
    std::swap(previous, current);
  }
  // After the last swap, previous is the final row; its last entry is the distance, for example 1
  // for "--lisst" against "--list".
  return previous[right.size()];
}

std::optional<std::string> suggestLongName(const CommandDefinition& command, std::string_view unknownName) {
  std::optional<std::string> best;
  std::size_t bestDistance = kSuggestionDistanceLimit;
  for (const OptionDefinition& option : command.options) {
    if (option.longName.empty()) continue;
    const std::size_t distance = editDistance(unknownName, option.longName);
    // Strictly less: a later name at the same distance never replaces an earlier one, and a
    // distance of 4 or more is never taken.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = option.longName;
    }
  }
  return best;
}

}  // namespace platform::cli
