// Who may read a test's files: owner-only (mode 0600 on POSIX; on Windows the owner is this user
// and the access list grants no one else), or readable by others too.
#pragma once

#include <string>

namespace dbtest {

bool MakeOwnerOnly(const std::string& path);
bool MakeReadableByOthers(const std::string& path);
bool IsOwnerOnly(const std::string& path);

// Whether the system changes who may access an existing file when asked (not so under Wine).
bool AccessListsOfExistingFilesChange();

// Whether permissions bind this process at all (root on POSIX; never so on Windows).
bool RunningAsSuperuser();

// Sets the file-creation mask for its lifetime (POSIX); Windows has none, so nothing happens.
class ScopedUmask {
 public:
  explicit ScopedUmask(unsigned mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  unsigned m_previous = 0;
};

}  // namespace dbtest
