#pragma once

#include <optional>
#include <string>
#include <string_view>

// What one standard-input line means in the current recording state. Pure:
// no controller, no platform; the command loop carries the decision out.
// Any thread.

namespace lensmoor {

// The three recording flags, read once for the line (in this order:
// recordingShouldStop, shouldTerminate, recordingInProgress).
struct RecordingFlags {
  bool recordingInProgress = false;
  bool recordingShouldStop = false;
  bool shouldTerminate = false;
};

enum class LineAction {
  refuse,            // write `message`; nothing changes
  terminateNow,      // "k" while idle: exit 0 at once, no message
  requestTerminate,  // "k" while recording: the terminate mark, then the stop
  requestStop,       // "q" while recording
  record,            // "-o ": `argument` is the path
  addMetadata,       // "-m ": `key` and `value`
  removeAudio,       // "-a NULL"
  addAudio,          // "-a ": `argument` is the name prefix
};

struct LineDecision {
  LineAction action = LineAction::refuse;
  std::string message;
  std::string argument;
  std::string key;
  std::string value;

  friend bool operator==(const LineDecision&, const LineDecision&) = default;
};

LineDecision decideLine(std::string_view line, const RecordingFlags& flags);

// The argument of a command line that begins with `prefix`: the text after
// it up to the next occurrence of the same prefix, or to the end.
std::string commandArgument(std::string_view line, std::string_view prefix);

// The whole line in lower case (Unicode simple case mapping; bytes that are
// not UTF-8 stay as they are).
std::string lowered(std::string_view line);

struct MetadataEntry {
  std::string key;
  std::string value;
  friend bool operator==(const MetadataEntry&, const MetadataEntry&) = default;
};

// Key before the first "=", value up to the second "=" (or the end); nothing
// when the argument holds no "=".
std::optional<MetadataEntry> parseMetadataArgument(std::string_view argument);

bool isSevenBitAscii(std::string_view text);

}  // namespace lensmoor
