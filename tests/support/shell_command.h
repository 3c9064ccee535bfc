#pragma once

// Shell commands for tests that check files with real tools (ffmpeg,
// ffprobe): their standard output and exit status.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace lensmoor::test {

struct CommandResult {
  int status = -1;  // exit status; -1 when the shell did not end normally
  std::string output;
};

// Runs `command` with no standard input; its standard output only, unless
// `withStderr`.
inline CommandResult runCommand(const std::string& command, bool withStderr = false) {
  CommandResult result;
  FILE* pipe = ::popen((command + " </dev/null" + (withStderr ? " 2>&1" : "")).c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 65536> chunk{};
  std::size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.output.append(chunk.data(), n);
  const int raw = ::pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

inline bool haveTool(const std::string& name) {
  return runCommand("command -v " + name + " >/dev/null 2>&1").status == 0;
}

// `text` as one word for the shell.
inline std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace lensmoor::test
