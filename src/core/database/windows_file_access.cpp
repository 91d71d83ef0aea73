#include "database/windows_file_access.h"

#if defined(_WIN32)

// After <windows.h>, which it builds on.
#include <aclapi.h>

#include <memory>

namespace q7::core::windows {

namespace {

// Rights that let a reader see the records or a writer change them.
constexpr DWORD kDataRights = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_READ |
                              GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;

struct LocalFreeDeleter {
  void operator()(void* p) const { ::LocalFree(p); }
};

// This process's user: the owner every file of the store must have, and the one account the
// files it creates grant access to.
class CurrentUser {
 public:
  CurrentUser() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    if (size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
      m_sid.assign(static_cast<const std::uint8_t*>(sid),
                   static_cast<const std::uint8_t*>(sid) + ::GetLengthSid(sid));
    }
    ::CloseHandle(token);
  }

  bool Known() const { return !m_sid.empty(); }
  PSID Sid() const { return const_cast<std::uint8_t*>(m_sid.data()); }

 private:
  std::vector<std::uint8_t> m_sid;
};

const CurrentUser& User() {
  static const CurrentUser user;
  return user;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return ::IsWellKnownSid(sid, type) != FALSE;
}

}  // namespace

OwnerOnlyDescriptor::OwnerOnlyDescriptor() {
  const CurrentUser& user = User();
  if (!user.Known()) return;
  const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user.Sid());
  m_acl.resize(aclSize);
  auto* acl = reinterpret_cast<PACL>(m_acl.data());
  m_ok = ::InitializeAcl(acl, aclSize, ACL_REVISION) &&
         ::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user.Sid()) &&
         ::InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         ::SetSecurityDescriptorOwner(&m_descriptor, user.Sid(), FALSE) &&
         ::SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) &&
         ::SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

SECURITY_ATTRIBUTES* OwnerOnlyDescriptor::Attributes() {
  if (!m_ok) return nullptr;
  m_attributes = {sizeof(SECURITY_ATTRIBUTES), &m_descriptor, FALSE};
  return &m_attributes;
}

bool ReadOwnership(HANDLE file, Ownership* out) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &raw) != ERROR_SUCCESS) {
    return false;
  }
  std::unique_ptr<void, LocalFreeDeleter> descriptor(raw);
  const CurrentUser& user = User();
  out->ownedByUser = user.Known() && owner != nullptr && ::EqualSid(owner, user.Sid());
  // No access list at all means everyone may do anything.
  out->ownerOnly = dacl != nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) {
      out->ownerOnly = false;
      break;
    }
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;  // denials only take away
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if ((allowed->Mask & kDataRights) == 0) continue;
    if ((owner != nullptr && ::EqualSid(sid, owner)) || IsWellKnown(sid, WinLocalSystemSid) ||
        IsWellKnown(sid, WinBuiltinAdministratorsSid)) {
      continue;
    }
    out->ownerOnly = false;
  }
  return true;
}

bool OthersMayDeleteIn(HANDLE dir) {
  constexpr DWORD kReplaceRights =
      FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL | GENERIC_WRITE | DELETE;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (::GetSecurityInfo(dir, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &raw) != ERROR_SUCCESS) {
    return true;
  }
  std::unique_ptr<void, LocalFreeDeleter> descriptor(raw);
  const CurrentUser& user = User();
  const auto trusted = [&user](PSID sid) {
    return (user.Known() && ::EqualSid(sid, user.Sid())) || IsWellKnown(sid, WinLocalSystemSid) ||
           IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinCreatorOwnerSid);
  };
  if (owner == nullptr || !trusted(owner)) return true;
  if (dacl == nullptr) return true;  // no access list: everyone may do anything
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) return true;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;  // denials only take away
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if ((allowed->Mask & kReplaceRights) != 0 && !trusted(sid)) return true;
  }
  return false;
}

bool IsRegular(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
  return ::GetFileType(file) == FILE_TYPE_DISK &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsReparsePoint(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

OpenError CheckOwnedRegular(HANDLE file, BY_HANDLE_FILE_INFORMATION* info, Ownership* ownership) {
  if (!::GetFileInformationByHandle(file, info)) return OpenError::kOther;
  if (IsReparsePoint(info->dwFileAttributes)) return OpenError::kSymlink;
  if (!IsRegular(file, *info)) return OpenError::kNotRegular;
  if (!ReadOwnership(file, ownership)) return OpenError::kOther;
  if (!ownership->ownedByUser) return OpenError::kForeignOwner;
  return OpenError::kNone;
}

std::uint64_t FileIndex(const BY_HANDLE_FILE_INFORMATION& info) {
  return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

}  // namespace q7::core::windows

#endif  // _WIN32
