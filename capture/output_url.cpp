#include "capture/output_url.h"

#include <filesystem>
#include <system_error>

namespace lensmoor {

std::optional<platform::URL> outputURLForPath(const std::optional<std::string>& path,
                                              std::string_view workingDirectory) {
  if (!path || !path->ends_with(".mp4")) return std::nullopt;
  // The file system would stop reading the name at a NUL and open another file.
  if (path->find('\0') != std::string::npos) return std::nullopt;

  std::string absolutePath;
  if (path->starts_with('/')) {
    absolutePath = *path;
  } else {
    // "file://clip.mp4" would read "clip.mp4" as a host name.
    if (!workingDirectory.starts_with('/')) return std::nullopt;
    absolutePath = workingDirectory;
    if (!absolutePath.ends_with('/')) absolutePath.push_back('/');
    absolutePath.append(*path);
  }

  // "?" would end the URL's path early and name another file.
  const auto encoded = platform::addingPercentEncoding(absolutePath, platform::CharacterSet::urlQueryAllowed, "?");
  // Text that is not UTF-8 cannot be encoded; "file://" alone would name no file.
  if (!encoded) return std::nullopt;
  return platform::URL::parse("file://" + *encoded);
}

std::optional<std::string> currentWorkingDirectory() {
  std::error_code error;
  const auto directory = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return directory.string();
}

}  // namespace lensmoor
