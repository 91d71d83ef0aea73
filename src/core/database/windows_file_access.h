// Who may reach a file on Windows: this process's user, the owner-only access list the store
// gives what it creates (the Windows form of mode 0600), and the checks of an open file's or a
// folder's owner and access list against this user.
#pragma once

#if defined(_WIN32)

#include <windows.h>

#include <cstdint>
#include <vector>

#include "database/store_io.h"

namespace q7::core::windows {

// A security descriptor that makes this user the owner and gives this user alone access; the
// access list is protected, so nothing is inherited from the folder.
class OwnerOnlyDescriptor {
 public:
  OwnerOnlyDescriptor();
  // Null when the user could not be found: then nothing is created at all.
  SECURITY_ATTRIBUTES* Attributes();
  PACL Acl() { return m_ok ? reinterpret_cast<PACL>(m_acl.data()) : nullptr; }

 private:
  std::vector<std::uint8_t> m_acl;
  SECURITY_DESCRIPTOR m_descriptor{};
  SECURITY_ATTRIBUTES m_attributes{};
  bool m_ok = false;
};

// Owner and access list of an open file, checked against this user.
struct Ownership {
  bool ownedByUser = false;
  bool ownerOnly = false;
};
bool ReadOwnership(HANDLE file, Ownership* out);

// Whether a user other than this one, the system and the administrators may delete files in the
// folder `dir`, or change who may: its owner, or an allowing entry of its access list.
bool OthersMayDeleteIn(HANDLE dir);

// A file on a disk, not a folder, a device or a pipe.
bool IsRegular(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info);
bool IsReparsePoint(DWORD attributes);

// An open file that is neither a link nor anything but a plain file, and the user's own: its
// details and ownership for further checks, or what is wrong with it.
OpenError CheckOwnedRegular(HANDLE file, BY_HANDLE_FILE_INFORMATION* info, Ownership* ownership);

// The file's number on its volume.
std::uint64_t FileIndex(const BY_HANDLE_FILE_INFORMATION& info);

}  // namespace q7::core::windows

#endif  // _WIN32
