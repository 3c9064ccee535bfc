#pragma once

// Runs the built recorder on a virtual device catalog, with chosen standard
// input, and catches what it prints and how it ends. A run that outlives its
// deadline is killed and reported with status -1.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/built_program.h"
#include "tests/support/child_environment.h"
#include "tests/support/process_run.h"

namespace lensmoor::test {

// Runs `lensmoor arguments...` with VIRTUAL_CAPTURE_DEVICES=catalog and
// `input` as standard input (/dev/null when absent).
inline ProcessResult runRecorder(const std::filesystem::path& catalog, const std::vector<std::string>& arguments,
                                 const std::optional<std::string>& input = std::nullopt,
                                 std::chrono::seconds deadline = std::chrono::seconds(30)) {
  std::vector<std::string> commandLine = {builtProgram("lensmoor")};
  commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
  RunOptions options;
  options.input = input;
  options.environment = inheritedEnvironment({"VIRTUAL_CAPTURE_DEVICES"});
  options.environment->push_back("VIRTUAL_CAPTURE_DEVICES=" + catalog.string());
  options.timeLimit = deadline;
  return runProcess(commandLine, options);
}

}  // namespace lensmoor::test
