/*
 * Turns one standard-input line and a snapshot of the three recording flags into a LineDecision,
 * touching neither the controller nor the platform. decideLine settles the cases that depend on
 * the flags, and passes any idle line that begins with a known prefix to decideIdleCommand, which
 * picks the audio, metadata or record action. The text helpers do the splitting, lowering and
 * ASCII checks, and every refusal text comes from command_messages.
 */
#include "capture/command_decision.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <utility>

#include "capture/command_messages.h"

namespace lensmoor {

namespace {

// Each prefix includes its trailing space, so "-o" alone or "-ofile" matches none of them and is
// refused as idle input.
constexpr std::string_view kRecordPrefix = "-o ";
constexpr std::string_view kMetadataPrefix = "-m ";
constexpr std::string_view kAudioPrefix = "-a ";
// Compared case-sensitively after the prefix is cut off, so "-a NULL" removes audio while "-a
// null" asks to add a device whose name begins "null".
constexpr std::string_view kRemoveAudioArgument = "NULL";

// Only the action and message are set; the other fields stay empty, so decisions compare equal by
// value.
LineDecision refusal(std::string message) {
  LineDecision decision;
  decision.action = LineAction::refuse;
  decision.message = std::move(message);
  return decision;
}

// The argument defaults to empty for actions such as terminateNow and requestStop, which carry
// none.
LineDecision withAction(LineAction action, std::string argument = {}) {
  LineDecision decision;
  decision.action = action;
  decision.argument = std::move(argument);
  return decision;
}

// Precondition: the line begins with one of the three prefixes, because decideLine checked this.
// That is why any line that is neither "-a " nor "-m " is taken as a record command here.
LineDecision decideIdleCommand(std::string_view line) {
  if (line.starts_with(kAudioPrefix)) {
    std::string name = commandArgument(line, kAudioPrefix);
    if (name == kRemoveAudioArgument) {
      return withAction(LineAction::removeAudio);
    }
    return withAction(LineAction::addAudio, std::move(name));
  }
  if (line.starts_with(kMetadataPrefix)) {
    // "-m a=b=c" gives key "a" and value "b"; "-m novalue" has no "=" and gets the idle refusal
    // rather than the metadata one.
    std::optional<MetadataEntry> entry = parseMetadataArgument(commandArgument(line, kMetadataPrefix));
    if (!entry.has_value()) {
      return refusal(invalidIdleInputMessage(line));
    }
    // The recording's metadata box holds one byte per character.
    if (!isSevenBitAscii(entry->key) || !isSevenBitAscii(entry->value)) {
      return refusal(invalidMetadataMessage(line));
    }
    LineDecision decision = withAction(LineAction::addMetadata);
    decision.key = std::move(entry->key);
    decision.value = std::move(entry->value);
    return decision;
  }
  return withAction(LineAction::record, commandArgument(line, kRecordPrefix));
}

}  // namespace

// The order of checks matters: a pending stop or terminate refuses every line, even "k". Then "k"
// is honoured in either state. Only after that is the line held to what the recording state
// allows, so "q" while idle fails the prefix test below.
LineDecision decideLine(std::string_view line, const RecordingFlags& flags) {
  if (flags.recordingShouldStop || flags.shouldTerminate) {
    return refusal(stopInProgressMessage(line));
  }
  // The whole line is lowered, so "K" counts as "k" but " k" does not. The prefix tests below use
  // the original line, so "-O x" is refused.
  const std::string lower = lowered(line);
  if (lower == "k") {
    return withAction(flags.recordingInProgress ? LineAction::requestTerminate : LineAction::terminateNow);
  }
  if (flags.recordingInProgress) {
    if (lower == "q") {
      return withAction(LineAction::requestStop);
    }
    return refusal(invalidRecordingInputMessage(line));
  }
  if (!line.starts_with(kRecordPrefix) && !line.starts_with(kMetadataPrefix) && !line.starts_with(kAudioPrefix)) {
    return refusal(invalidIdleInputMessage(line));
  }
  return decideIdleCommand(line);
}

// If the line does not begin with the prefix, the whole line is the starting text. For example,
// "-o a.mov -o b.mov" yields "a.mov " with its trailing space, because the cut falls at the second
// "-o ".
std::string commandArgument(std::string_view line, std::string_view prefix) {
  std::string_view rest = line.starts_with(prefix) ? line.substr(prefix.size()) : line;
  const std::size_t next = rest.find(prefix);
  if (next != std::string_view::npos) {
    rest = rest.substr(0, next);
  }
  return std::string(rest);
}

std::string lowered(std::string_view line) {
  std::string result;
  result.reserve(line.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(line.data());
  auto left = static_cast<utf8proc_ssize_t>(line.size());
  while (left > 0) {
    utf8proc_int32_t codepoint = 0;
    // utf8proc_iterate returns a negative length for an invalid sequence. The branch below then
    // copies one byte and moves on, so the loop always advances and ends.
    const utf8proc_ssize_t length = utf8proc_iterate(bytes, left, &codepoint);
    if (length <= 0) {
      // Not UTF-8: keep the byte.
      result.push_back(static_cast<char>(*bytes));
      ++bytes;
      --left;
      continue;
    }
    std::array<utf8proc_uint8_t, 4> encoded{};
    // The lowered code point is re-encoded into at most four bytes, and only encodedLength of them
    // are appended.
    const utf8proc_ssize_t encodedLength = utf8proc_encode_char(utf8proc_tolower(codepoint), encoded.data());
    result.append(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(encodedLength));
    bytes += length;
    left -= length;
  }
  return result;
}

// An empty key ("=v") or an empty value ("k=") is still returned as an entry.
std::optional<MetadataEntry> parseMetadataArgument(std::string_view argument) {
  const std::size_t firstEquals = argument.find('=');
  if (firstEquals == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view value = argument.substr(firstEquals + 1);
  const std::size_t secondEquals = value.find('=');
  if (secondEquals != std::string_view::npos) {
    value = value.substr(0, secondEquals);
  }
  return MetadataEntry{std::string(argument.substr(0, firstEquals)), std::string(value)};
}

// Every byte must be below 0x80, so any multi-byte UTF-8 character fails; an empty text passes.
bool isSevenBitAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace lensmoor
