/*
 * Connects the pure parser to the process: it collects argv, the terminal width of standard output
 * and SHELL, then prints an outcome's texts on the standard streams.
 */
#include "platform/cli/process_arguments.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform::cli {

namespace {

void writeAll(std::FILE* stream, const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

ParseResult parseProcessArguments(const CommandDefinition& command, int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    // argv[0] is the program name and is skipped; a null entry is dropped rather than copied.
    if (argv[i] != nullptr) arguments.emplace_back(argv[i]);
  }
  return parseArguments(command, arguments, standardOutputWidth(), shellVariable());
}

void writeOutcome(const Outcome& outcome) {
  writeAll(stdout, outcome.standardOutput);
  writeAll(stderr, outcome.standardError);
}

int standardOutputWidth() {
  if (isatty(STDOUT_FILENO) == 0) return 0;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  // May still be 0 when the terminal reports no width, which helpScreen treats as no terminal.
  return size.ws_col;
}

std::optional<std::string> shellVariable() {
  const char* value = std::getenv("SHELL");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace platform::cli
