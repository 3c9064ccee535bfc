/*
 * Builds the texts the command loop writes. Each is a fixed lead-in, the user's text exactly as
 * typed, and a fixed tail; the user's text is not escaped.
 */
#include "capture/command_messages.h"

namespace lensmoor {

namespace {

// Reserving the summed size first means the three appends need at most one allocation.
std::string joined(std::string_view before, std::string_view text, std::string_view after) {
  std::string message;
  message.reserve(before.size() + text.size() + after.size());
  message.append(before).append(text).append(after);
  return message;
}

}  // namespace

std::string stopInProgressMessage(std::string_view line) {
  return joined("Invalid input '", line, "' while stop is in progress");
}

std::string invalidRecordingInputMessage(std::string_view line) {
  return joined("Invalid input '", line, "'. Enter 'q' to stop, or 'k' to terminate...");
}

std::string invalidIdleInputMessage(std::string_view line) {
  return joined("Invalid input '", line,
                "'. Enter '-o <output_path>' to start recording or '-m <metadata key>=<metadata "
                "value> to add metadata or '-a <audio source name> to add audio input");
}

std::string invalidMetadataMessage(std::string_view line) {
  return joined("Invalid metadata '", line, "': keys and values must be 7-bit ASCII");
}

std::string invalidOutputPathMessage(std::string_view path) {
  return joined("Invalid output path '", path, "'. Enter '-o <output_path>' to start recording");
}

// The tail is empty, so the name ends the message: "USB" gives "Added audio input device USB".
std::string addedAudioMessage(std::string_view name) { return joined("Added audio input device ", name, ""); }

}  // namespace lensmoor
