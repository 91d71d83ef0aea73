// The running-copy check over /proc.
#include "platform/instance_check.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace q7::core {

namespace {

bool IsProcessDir(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p; ++p)
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  return true;
}

// The executable of a process: its exe link, or the first argument of its command line when the
// link is not readable (a process of another user).
std::string ProcessExecutable(const std::string& pidDir) {
  char buffer[4096];
  const ssize_t n = ::readlink((pidDir + "/exe").c_str(), buffer, sizeof buffer - 1);
  if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
  std::ifstream cmdline(pidDir + "/cmdline", std::ios::binary);
  std::string argv0;
  std::getline(cmdline, argv0, '\0');
  return argv0;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

bool IsAlreadyRunning(std::string_view name) {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
  if (!proc) return false;
  int matches = 0;
  while (const dirent* entry = ::readdir(proc.get())) {
    if (!IsProcessDir(entry->d_name)) continue;
    const std::string exe = ProcessExecutable(std::string("/proc/") + entry->d_name);
    if (exe.empty()) continue;  // kernel threads, or a process that ended meanwhile
    if (EqualIgnoringCase(ExecutableFileName(exe), name) && ++matches == 2) return true;
  }
  return false;
}

std::string OwnExecutableName() {
  return ExecutableFileName(ProcessExecutable("/proc/self"));
}

}  // namespace q7::core
