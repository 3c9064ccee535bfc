/*
 * Finds the executable of an application bundle folder. bundleExecutablePath checks that the path
 * is a directory and lists Contents/MacOS. For each entry it records, through links, whether it is
 * a regular file and whether it may be executed. chooseBundleExecutable then picks a regular file
 * named like the bundle without ".app", or else the single executable regular file.
 */
#include "platform/workspace/bundle_executable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {

std::string_view withoutAppExtension(std::string_view bundleName) {
  constexpr std::string_view extension = ".app";
  // The suffix is stripped only when something remains, so a bundle named exactly ".app" keeps its
  // name.
  if (bundleName.size() > extension.size() && bundleName.ends_with(extension)) {
    bundleName.remove_suffix(extension.size());
  }
  return bundleName;
}

std::string lastComponentOf(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::optional<std::string> chooseBundleExecutable(std::string_view bundleName,
                                                  const std::vector<ExecutableCandidate>& entries) {
  const std::string_view expected = withoutAppExtension(bundleName);
  const ExecutableCandidate* onlyExecutable = nullptr;
  std::size_t executables = 0;
  for (const auto& entry : entries) {
    if (!entry.isRegularFile) continue;
    // A name match wins at once, even when it is not executable and even when other executables
    // came before it.
    if (entry.name == expected) return entry.name;
    if (entry.isExecutable) {
      onlyExecutable = &entry;
      ++executables;
    }
  }
  // Two or more executables with none named like the bundle is ambiguous, and so is none at all:
  // nothing is returned.
  if (executables == 1) return onlyExecutable->name;
  return std::nullopt;
}

Result<std::string> bundleExecutablePath(const std::string& bundlePath) {
  struct stat info {};
  // An embedded NUL would cut the path short at c_str, so such a path is refused before stat.
  if (bundlePath.find('\0') != std::string::npos) return Error{"no application bundle at '" + bundlePath + "'"};
  if (::stat(bundlePath.c_str(), &info) != 0) {
    return Error{"no application bundle at '" + bundlePath + "'", std::error_code(errno, std::generic_category())};
  }
  if (!S_ISDIR(info.st_mode)) return Error{"no application bundle at '" + bundlePath + "'"};
  const std::string folder = bundlePath + (bundlePath.ends_with('/') ? "" : "/") + "Contents/MacOS";

  std::vector<ExecutableCandidate> entries;
  std::error_code error;
  // The loop stops at the first iteration error, and that error discards every entry gathered so
  // far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string path = it->path().string();
    ExecutableCandidate candidate;
    candidate.name = it->path().filename().string();
    // Through links, as exec follows them.
    candidate.isRegularFile = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    // access checks execute permission for the process's real user and group IDs.
    candidate.isExecutable = candidate.isRegularFile && ::access(path.c_str(), X_OK) == 0;
    entries.push_back(std::move(candidate));
  }
  if (error) return Error{"no executable in '" + folder + "': " + error.message(), error};

  const auto name = chooseBundleExecutable(lastComponentOf(bundlePath), entries);
  if (!name) return Error{"no executable in '" + folder + "'"};
  return folder + "/" + *name;
}

}  // namespace platform
