#include "support/file_access.h"

#if defined(_WIN32)

#include <windows.h>
// After <windows.h>, which they build on.
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/windows_text.h"

namespace dbtest {

namespace {

std::vector<std::uint8_t> UserSid() {
  HANDLE token = nullptr;
  std::vector<std::uint8_t> sid;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return sid;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  if (::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    sid.assign(static_cast<std::uint8_t*>(user),
               static_cast<std::uint8_t*>(user) + ::GetLengthSid(user));
  }
  ::CloseHandle(token);
  return sid;
}

// Gives the file a protected access list: this user in full, and everyone else reading when
// asked. The file is made anew with it (same bytes), as a file's creation is the one moment every
// Windows, Wine included, applies a whole security descriptor to it.
bool SetAccess(const std::string& path, bool everyoneReads) {
  std::vector<std::uint8_t> user = UserSid();
  if (user.empty()) return false;
  std::vector<std::uint8_t> everyone(SECURITY_MAX_SID_SIZE);
  DWORD everyoneSize = static_cast<DWORD>(everyone.size());
  if (!::CreateWellKnownSid(WinWorldSid, nullptr, everyone.data(), &everyoneSize)) return false;
  const DWORD size = sizeof(ACL) + 2 * sizeof(ACCESS_ALLOWED_ACE) + user.size() + everyoneSize;
  std::vector<std::uint8_t> aclBytes(size);
  auto* acl = reinterpret_cast<PACL>(aclBytes.data());
  if (!::InitializeAcl(acl, size, ACL_REVISION) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user.data())) {
    return false;
  }
  if (everyoneReads &&
      !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ, everyone.data())) {
    return false;
  }
  SECURITY_DESCRIPTOR sd{};
  if (!::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorOwner(&sd, user.data(), FALSE) ||
      !::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) ||
      !::SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return false;
  }
  const std::wstring name = q7::core::WideFromUtf8(path);
  std::string bytes;
  {
    std::ifstream in(std::filesystem::path(name), std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (!::DeleteFileW(name.c_str())) return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &sd, FALSE};
  HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      bytes.empty() ||
      (::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
       written == bytes.size());
  ::CloseHandle(file);
  return ok;
}

}  // namespace

bool MakeOwnerOnly(const std::string& path) {
  return SetAccess(path, false);
}

bool MakeReadableByOthers(const std::string& path) {
  return SetAccess(path, true);
}

bool IsOwnerOnly(const std::string& path) {
  std::wstring name = q7::core::WideFromUtf8(path);
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  std::vector<std::uint8_t> user = UserSid();
  bool ok = !user.empty() && owner != nullptr && ::EqualSid(owner, user.data()) && dacl != nullptr;
  for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ok = ::GetAce(dacl, i, &ace) != FALSE;
    if (!ok || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    // The system account reads every file anyway.
    ok = ::EqualSid(sid, user.data()) || ::IsWellKnownSid(sid, WinLocalSystemSid);
  }
  ::LocalFree(sd);
  return ok;
}

bool RunningAsSuperuser() {
  return false;
}

bool AccessListsOfExistingFilesChange() {
  // Wine accepts a new access list for an existing file but keeps the file's Unix mode.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

ScopedUmask::ScopedUmask(unsigned) {}
ScopedUmask::~ScopedUmask() = default;

}  // namespace dbtest

#else

#include <sys/stat.h>
#include <unistd.h>

namespace dbtest {

bool RunningAsSuperuser() {
  return ::geteuid() == 0;
}

bool AccessListsOfExistingFilesChange() {
  return true;
}

ScopedUmask::ScopedUmask(unsigned mask) : m_previous(::umask(static_cast<mode_t>(mask))) {}
ScopedUmask::~ScopedUmask() {
  ::umask(static_cast<mode_t>(m_previous));
}

bool MakeOwnerOnly(const std::string& path) {
  return ::chmod(path.c_str(), 0600) == 0;
}

bool MakeReadableByOthers(const std::string& path) {
  return ::chmod(path.c_str(), 0644) == 0;
}

bool IsOwnerOnly(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == 0600;
}

}  // namespace dbtest

#endif
