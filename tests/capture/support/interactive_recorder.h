#pragma once

// The real recorder for end-to-end tests, on a virtual-device catalog:
// standard input is a pipe the test writes lines to, standard error and
// standard output are read as they come. Plus the catalog the recording
// tests share. Test thread only.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/built_program.h"
#include "tests/support/child_environment.h"
#include "tests/support/interactive_process.h"

namespace lensmoor::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline std::string recorderPath() { return test::builtProgram("lensmoor"); }

// A catalog with one 1280x720 camera (at most 30 fps) and, optionally, one
// 48 kHz microphone.
inline std::string catalogJson(bool withMicrophone, int stopAfterFrames = 0) {
  std::string json =
      R"({"cameras": [{"name": "Bench Camera", "formats": [{"width": 1280, "height": 720, "frameRates": [[1, 30]]}],)"
      R"( "stopAfterFrames": )" +
      std::to_string(stopAfterFrames) + "}], \"microphones\": [";
  if (withMicrophone) json += R"({"name": "Bench Microphone", "sampleRate": 48000, "channels": 1})";
  return json + "]}";
}

// The recorder with `arguments`, on the virtual devices of `catalog`.
class InteractiveRecorder : public test::InteractiveProcess {
 public:
  InteractiveRecorder(const std::vector<std::string>& arguments, const fs::path& catalog,
                      const test::ChildStreams& streams = test::ChildStreams())
      : InteractiveProcess(withProgram(arguments), environmentFor(catalog), streams) {}

 private:
  static std::vector<std::string> withProgram(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {recorderPath()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
  }
  static std::vector<std::string> environmentFor(const fs::path& catalog) {
    std::vector<std::string> environment = test::inheritedEnvironment({"VIRTUAL_CAPTURE_DEVICES"});
    environment.push_back("VIRTUAL_CAPTURE_DEVICES=" + catalog.string());
    return environment;
  }
};

}  // namespace lensmoor::test
