#include "platform/foundation/file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileManager& FileManager::defaultManager() {
  static FileManager manager;
  return manager;
}

namespace {

// A NUL byte would cut the name short at the system call: another file.
bool isUsableName(const std::string& path) { return path.find('\0') == std::string::npos; }

}  // namespace

bool FileManager::fileExistsAtPath(const std::string& path) const {
  if (!isUsableName(path)) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool FileManager::createFileAtPath(const std::string& path) const {
  if (!isUsableName(path)) return false;
  // Permissions 0666 less the umask, as for any new file of the user's.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  return ::close(fd) == 0;
}

}  // namespace platform
