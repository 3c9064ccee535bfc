#pragma once

#include <string>

namespace platform::cli {

// What the process does instead of running when the command line asks for a
// built-in (help, completion script, dump) or holds a usage error: the texts
// for standard output and standard error, then the exit status.
// Plain value; owned by the caller of the parser.
struct Outcome {
  std::string standardOutput;
  std::string standardError;
  int status = 0;

  bool operator==(const Outcome&) const = default;
};

// Exit statuses of the parser's outcomes.
inline constexpr int kStatusSuccess = 0;
inline constexpr int kStatusUsageError = 64;  // the BSD EX_USAGE convention

}  // namespace platform::cli
