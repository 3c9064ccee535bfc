#pragma once

// Starts a child process with posix_spawn; the common part of the tests'
// process runners.

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace lensmoor::test {

// Starts arguments[0] (a path: nothing is looked up in PATH) with the given
// standard streams set up by `actions`, and `environment` as its whole
// environment (the test's own when absent). The child's id, or -1 when it
// could not start.
inline pid_t spawnChild(const std::vector<std::string>& arguments,
                        const std::optional<std::vector<std::string>>& environment,
                        const posix_spawn_file_actions_t& actions) {
  if (arguments.empty()) return -1;
  std::vector<std::string> argumentTexts = arguments;
  std::vector<char*> argv;
  for (std::string& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentTexts = environment.value_or(std::vector<std::string>{});
  std::vector<char*> envp;
  for (std::string& text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);
  // Every signal at its default and none blocked, whatever the test runner
  // was started with: a child that finds SIGPIPE or SIGINT ignored behaves
  // differently.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environment.has_value() ? envp.data() : environ);
  posix_spawnattr_destroy(&attributes);
  return spawned == 0 ? pid : -1;
}

}  // namespace lensmoor::test
