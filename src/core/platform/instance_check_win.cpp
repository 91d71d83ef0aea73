// The running-copy check over a process snapshot (Toolhelp32).
#include <windows.h>
// After <windows.h>, which they build on.
#include <tlhelp32.h>

#include <string>

#include "platform/instance_check.h"
#include "platform/windows_text.h"

namespace q7::core {

namespace {

// File names on Windows ignore letter case, Cyrillic letters included.
bool SameFileName(const std::wstring& a, const wchar_t* b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

bool IsAlreadyRunning(std::string_view name) {
  const std::wstring wanted = WideFromUtf8(name);
  if (wanted.empty()) return false;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  // This process is one of the two when it carries the name itself; counting it through the
  // snapshot keeps the rule the same whatever the caller's own name.
  int matches = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more && matches < 2;
       more = ::Process32NextW(snapshot, &entry)) {
    if (SameFileName(wanted, entry.szExeFile)) ++matches;
  }
  ::CloseHandle(snapshot);
  return matches >= 2;
}

std::string OwnExecutableName() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);  // cut short: a longer path than the buffer
  }
  return ExecutableFileName(Utf8FromWide(path));
}

}  // namespace q7::core
