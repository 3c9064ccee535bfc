// Records how this process was started into "probe-report" beside its own
// executable: its arguments, its session, its descriptors and its signal
// state. Written under another name and renamed, so a reader never sees half.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds the string from the returned length because readlink does not NUL-terminate its buffer;
// any failure, such as a missing link, yields "?".
std::string linkTarget(const std::string& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string("?") : std::string(buffer, static_cast<std::size_t>(n));
}

std::string openDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return "?";
  std::vector<std::string> fds;
  // The open directory stream is itself listed under /proc/self/fd, so its own number is left out
  // and the list holds only descriptors the process already had when listing began.
  const std::string own = std::to_string(::dirfd(dir));
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != own) fds.push_back(name);
  }
  ::closedir(dir);
  std::string list;
  // Joins the names with commas in readdir order, for example "0,1,2"; with no entries the result
  // is empty.
  for (const auto& fd : fds) list += (list.empty() ? "" : ",") + fd;
  return list;
}

std::string statusField(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon in the prefix keeps a field from matching a longer field name that begins with the
    // same text; the value is the first whitespace-separated token after it.
    if (line.starts_with(field + ":")) {
      std::istringstream rest(line.substr(field.size() + 1));
      std::string value;
      rest >> value;
      return value;
    }
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  std::ostringstream report;
  report << "fds=" << openDescriptors() << "\n";
  // getsid(0) gives the calling process's session id, which equals its own pid only when the
  // process leads its session.
  report << "session-leader=" << (::getsid(0) == ::getpid() ? 1 : 0) << "\n";
  report << "ppid=" << ::getppid() << "\n";
  for (int fd = 0; fd <= 2; ++fd) {
    report << "fd" << fd << "=" << linkTarget("/proc/self/fd/" + std::to_string(fd)) << "\n";
  }
  report << "sigblk=" << statusField("SigBlk") << "\n";
  report << "sigign=" << statusField("SigIgn") << "\n";
  report << "argc=" << argc << "\n";
  for (int i = 0; i < argc; ++i) report << "arg=" << argv[i] << "\n";

  const std::string self = linkTarget("/proc/self/exe");
  const std::string folder = self.substr(0, self.rfind('/'));
  const std::string partial = folder + "/probe-report.partial";
  {
    std::ofstream out(partial);
    out << report.str();
    // Checked after writing so that a failed write exits with 1 before the rename and no
    // "probe-report" appears.
    if (!out) return 1;
  }
  // The report only appears under its final name through this rename, and the exit status is 0
  // only if the rename succeeds.
  return std::rename(partial.c_str(), (folder + "/probe-report").c_str()) == 0 ? 0 : 1;
}
