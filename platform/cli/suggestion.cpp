#include "platform/cli/suggestion.h"

#include <algorithm>
#include <vector>

namespace platform::cli {

namespace {

// Names this close are likely typos; farther ones are likely other words
// ("--version" is not a misspelt "--resolution").
constexpr std::size_t kSuggestionDistanceLimit = 4;

}  // namespace

std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t replace = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replace});
    }
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::optional<std::string> suggestLongName(const CommandDefinition& command,
                                           std::string_view unknownName) {
  std::optional<std::string> best;
  std::size_t bestDistance = kSuggestionDistanceLimit;
  for (const OptionDefinition& option : command.options) {
    if (option.longName.empty()) continue;
    const std::size_t distance = editDistance(unknownName, option.longName);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = option.longName;
    }
  }
  return best;
}

}  // namespace platform::cli
