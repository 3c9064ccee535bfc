#pragma once

#include <string>

// The recorder's prompts as its users see them, written out here on purpose
// (not taken from the recorder's code) so that a changed text fails a test.
namespace lensmoor::test::recorder_text {

inline constexpr const char* kReady = "Ready. Enter '-o <output_path>' to start recording";
inline constexpr const char* kStarted = "Started recording. Enter 'q' to stop...";
inline constexpr const char* kProgress = "Recording progress";
inline const std::string kDoneSuffix = ". Enter '-o <output_path>' to start recording";

}  // namespace lensmoor::test::recorder_text
