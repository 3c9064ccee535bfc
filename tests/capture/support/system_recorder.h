#pragma once

// Runs the built recorder on the machine's own capture path: no virtual
// catalog, ALSA pointed at the tests' configuration (the tone plugin) and,
// when asked, the fake camera preloaded in place of a real one. Standard
// input is a pipe the test writes lines to; standard error is read line by
// line. Test thread only.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/capture/support/interactive_recorder.h"
#include "tests/support/child_environment.h"
#include "tests/support/interactive_process.h"

namespace lensmoor::test {

// The environment of a recorder on the system backend.
inline std::vector<std::string> systemEnvironment(bool withFakeCamera) {
  std::vector<std::string> environment =
      inheritedEnvironment({"VIRTUAL_CAPTURE_DEVICES", "ALSA_CONFIG_PATH", "LD_PRELOAD", "ASAN_OPTIONS"});
  const char* inheritedAsanOptions = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = inheritedAsanOptions != nullptr ? inheritedAsanOptions : "";
  environment.push_back(std::string("ALSA_CONFIG_PATH=") + LENSMOOR_ALSA_TEST_CONFIG);
  if (withFakeCamera) {
    environment.push_back(std::string("LD_PRELOAD=") + LENSMOOR_FAKE_CAMERA_PRELOAD);
    // A preloaded library comes before the sanitizer's runtime; it still works.
    asanOptions += std::string(asanOptions.empty() ? "" : ":") + "verify_asan_link_order=0";
  }
  if (!asanOptions.empty()) environment.push_back("ASAN_OPTIONS=" + asanOptions);
  return environment;
}

class SystemRecorder : public InteractiveProcess {
 public:
  SystemRecorder(const std::vector<std::string>& arguments, bool withFakeCamera)
      : InteractiveProcess(withProgram(arguments), systemEnvironment(withFakeCamera)) {}

  // The next line that is not a progress line.
  std::optional<std::string> nextMessage(std::chrono::milliseconds timeout = kReplyTimeout) {
    while (true) {
      std::optional<std::string> line = nextLine(timeout);
      if (!line || line->rfind("Recording progress", 0) != 0) return line;
    }
  }

  // Closes standard input and waits for the exit status; -1 when it does
  // not end in time. `standardOutput` and `standardError` receive what is
  // left of each.
  int finish(std::string* standardOutput, std::string* standardError,
             std::chrono::milliseconds timeout = kReplyTimeout) {
    const int status = InteractiveProcess::finish(timeout);
    if (standardOutput != nullptr) *standardOutput = stdoutText();
    if (standardError != nullptr) *standardError = unreadStderr();
    return status;
  }

 private:
  static std::vector<std::string> withProgram(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {recorderPath()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
  }
};

}  // namespace lensmoor::test
