#pragma once

#include <string>

namespace platform {

// File-system queries and creation by path.
// Thread-safe: no state of its own.
class FileManager {
 public:
  static FileManager& defaultManager();

  bool fileExistsAtPath(const std::string& path) const;
  // Creates an empty file (or truncates nothing if it exists); true on success.
  bool createFileAtPath(const std::string& path) const;
};

}  // namespace platform
