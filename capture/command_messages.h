#pragma once

#include <string>
#include <string_view>

// The texts the command loop answers with, each without the line break that
// ConsoleIO adds. Pure; any thread.

namespace lensmoor {

// Any line while a stop or a terminate is pending.
std::string stopInProgressMessage(std::string_view line);
// A line other than "q" or "k" while recording.
std::string invalidRecordingInputMessage(std::string_view line);
// A line that is no command while idle (also "-m " without "=").
std::string invalidIdleInputMessage(std::string_view line);
// A "-m " entry whose key or value is not 7-bit ASCII.
std::string invalidMetadataMessage(std::string_view line);
// A "-o " path that gives no file URL.
std::string invalidOutputPathMessage(std::string_view path);
// An audio add, with the name as typed.
std::string addedAudioMessage(std::string_view name);

inline constexpr std::string_view kRemovedAudioMessage = "Removed audio input device";
inline constexpr std::string_view kInputNotAddedMessage = "could not add capture device as input to capture session";

}  // namespace lensmoor
