#pragma once

// Runs the built recorder on a virtual device catalog, with chosen standard
// input, and catches what it prints and how it ends. A run that outlives its
// deadline is killed and reported with status -1.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lensmoor::test {

// A fresh folder below the system's temporary folder, removed with all it
// holds when the object goes.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lensmoor-capture-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::filesystem::path write(const std::string& name, const std::string& contents) const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << contents;
    return file;
  }

 private:
  std::filesystem::path path_;
};

inline std::string fileContents(const std::filesystem::path& path) {
  std::string contents;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return contents;
  char chunk[4096];
  std::size_t count = 0;
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) contents.append(chunk, count);
  std::fclose(file);
  return contents;
}

struct RecorderRun {
  std::string standardOutput;
  std::string standardError;
  int status = -1;  // exit status; -1 when killed by a signal or the deadline
};

// The recorder built next to the tests.
inline std::string recorderPath() {
  const char* folder = std::getenv("LENSMOOR_BIN_DIR");
  return std::string(folder != nullptr ? folder : LENSMOOR_BINARY_DIR "/bin") + "/lensmoor";
}

// Runs `lensmoor arguments...` with VIRTUAL_CAPTURE_DEVICES=catalog and
// `input` as standard input (/dev/null when absent).
inline RecorderRun runRecorder(const std::filesystem::path& catalog,
                               const std::vector<std::string>& arguments,
                               const std::optional<std::string>& input = std::nullopt,
                               std::chrono::seconds deadline = std::chrono::seconds(30)) {
  TempFolder folder;
  const std::string outPath = (folder.path() / "stdout").string();
  const std::string errPath = (folder.path() / "stderr").string();
  const std::string inPath = input ? folder.write("stdin", *input).string() : "/dev/null";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);

  const std::string program = recorderPath();
  std::vector<std::string> argumentTexts{program};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("VIRTUAL_CAPTURE_DEVICES=")) continue;
    environment.emplace_back(*entry);
  }
  environment.push_back("VIRTUAL_CAPTURE_DEVICES=" + catalog.string());
  std::vector<char*> envp;
  for (auto& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);

  const auto giveUpAt = std::chrono::steady_clock::now() + deadline;
  int waitStatus = 0;
  bool killed = false;
  for (;;) {
    const pid_t done = waitpid(pid, &waitStatus, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (!killed && std::chrono::steady_clock::now() > giveUpAt) {
      kill(pid, SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  RecorderRun run;
  run.standardOutput = fileContents(outPath);
  run.standardError = fileContents(errPath);
  if (!killed && WIFEXITED(waitStatus)) run.status = WEXITSTATUS(waitStatus);
  return run;
}

}  // namespace lensmoor::test
