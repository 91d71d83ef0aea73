// The production store seam on Windows.
//
// The database file is held for the whole run by its share mode: nobody else may write it while
// it is open, and every opener that asks to write (a second copy of the utility, a second store
// object in this process) gets a sharing violation, reported as kLocked. Two kinds of sharing are
// granted on purpose. Reading: a reader cannot harm the file, and a backup program may copy it
// while the utility runs, as it may on POSIX, where the locks bind only those who take them; the
// migration's reader still conflicts with a holder, as it does not share writing. Deletion: the
// store renames and removes files it holds open (the new database takes its name while open, an
// empty journal is removed before it is closed), which Windows allows only to handles that share
// deletion; anyone able to change the folder could remove the names on POSIX too.
//
// Files beside the database are not trusted by name: side files are opened without following
// reparse points (symbolic links, junctions) and are checked on the open handle before use.
// "Owner-only" is the Windows form of mode 0600: the file's owner is this user and its access
// list grants reading or writing to nobody else but the machine's own administrators and the
// system account, which can read every file anyway.
#include "database/store_io.h"

#if defined(_WIN32)

#include <windows.h>
// After <windows.h>, which it builds on.
#include <aclapi.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "database/windows_file_access.h"
#include "platform/windows_text.h"

namespace q7::core {
namespace {

using q7::core::WideFromUtf8;
using namespace q7::core::windows;

// One ReadFile or WriteFile call moves at most this much; the store continues short transfers.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

OpenError OpenErrorFromLastError(DWORD err) {
  switch (err) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return OpenError::kLocked;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return OpenError::kAccessDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return OpenError::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return OpenError::kExists;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
      return OpenError::kSymlink;
    default:
      return OpenError::kOther;
  }
}

// The store works with small numbers; each stands for one open handle.
class HandleTable {
 public:
  int Add(HANDLE file) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::size_t i = 0; i < m_handles.size(); ++i) {
      if (m_handles[i] == INVALID_HANDLE_VALUE) {
        m_handles[i] = file;
        return static_cast<int>(i);
      }
    }
    m_handles.push_back(file);
    return static_cast<int>(m_handles.size() - 1);
  }

  HANDLE Get(int handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (handle < 0 || static_cast<std::size_t>(handle) >= m_handles.size()) {
      return INVALID_HANDLE_VALUE;
    }
    return m_handles[static_cast<std::size_t>(handle)];
  }

  HANDLE Take(int handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (handle < 0 || static_cast<std::size_t>(handle) >= m_handles.size()) {
      return INVALID_HANDLE_VALUE;
    }
    HANDLE file = m_handles[static_cast<std::size_t>(handle)];
    m_handles[static_cast<std::size_t>(handle)] = INVALID_HANDLE_VALUE;
    return file;
  }

 private:
  std::mutex m_mutex;
  std::vector<HANDLE> m_handles;
};

class WindowsIo final : public IStoreIo {
 public:
  std::uint8_t* AllocatePages(std::size_t size) override {
    if (size == 0) return nullptr;
    // Committed pages come zero-filled.
    return static_cast<std::uint8_t*>(
        ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  }

  void ReleasePages(std::uint8_t* pages, std::size_t) override {
    if (pages != nullptr) ::VirtualFree(pages, 0, MEM_RELEASE);
  }

  bool Exists(const std::string& path) override {
    // The attributes of a link itself: its target is not looked at.
    return ::GetFileAttributesW(WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  int OpenExisting(const std::string& path, OpenError* error) override {
    const std::wstring name = WideFromUtf8(path);
    // A link (or junction) at the name is followed only when the link itself is this user's.
    if (const OpenError bad = CheckLinkOwner(name); bad != OpenError::kNone) {
      return Fail(INVALID_HANDLE_VALUE, bad, error);
    }
    // Write access to the access list, to make an older file owner-only; a file whose list does
    // not grant that is still opened and then refused by the checks below if it is not ours.
    HANDLE file = Open(name, kReadWrite | WRITE_DAC, kExclusive, OPEN_EXISTING,
                       FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
      file = Open(name, kReadWrite, kExclusive, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE)
      return Fail(file, OpenErrorFromLastError(::GetLastError()), error);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return Fail(file, OpenError::kOther, error);
    if (!IsRegular(file, info)) return Fail(file, OpenError::kNotRegular, error);
    Ownership ownership;
    if (!ReadOwnership(file, &ownership)) return Fail(file, OpenError::kOther, error);
    if (!ownership.ownedByUser) return Fail(file, OpenError::kForeignOwner, error);
    // Records hold SIM PINs and GPRS passwords: only the owner may read them.
    if (!ownership.ownerOnly) {
      (void)::SetSecurityInfo(file, SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, m_ownerOnly.Acl(), nullptr);
    }
    *error = OpenError::kNone;
    return m_table.Add(file);
  }

  // Shared reading: the older file is only read, and a writer holding it conflicts.
  int OpenReadOnly(const std::string& path, OpenError* error) override {
    HANDLE file = Open(WideFromUtf8(path), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return Fail(file, OpenErrorFromLastError(::GetLastError()), error);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return Fail(file, OpenError::kOther, error);
    if (!IsRegular(file, info)) return Fail(file, OpenError::kNotRegular, error);
    *error = OpenError::kNone;
    return m_table.Add(file);
  }

  int CreateExclusive(const std::string& path, OpenError* error) override {
    SECURITY_ATTRIBUTES* owned = m_ownerOnly.Attributes();
    if (owned == nullptr) return Fail(INVALID_HANDLE_VALUE, OpenError::kOther, error);
    // CREATE_NEW fails on any existing name, a link included, so nothing is followed.
    HANDLE file = Open(WideFromUtf8(path), kReadWrite, kExclusive, CREATE_NEW,
                       FILE_FLAG_RANDOM_ACCESS | FILE_FLAG_OPEN_REPARSE_POINT, owned);
    if (file == INVALID_HANDLE_VALUE)
      return Fail(file, OpenErrorFromLastError(::GetLastError()), error);
    *error = OpenError::kNone;
    return m_table.Add(file);
  }

  int OpenOwned(const std::string& path, OpenError* error) override {
    const std::wstring name = WideFromUtf8(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return Fail(INVALID_HANDLE_VALUE, OpenErrorFromLastError(::GetLastError()), error);
    }
    if (IsReparsePoint(attributes)) return Fail(INVALID_HANDLE_VALUE, OpenError::kSymlink, error);
    // Not even opened: a folder or a device is nothing the store writes.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Fail(INVALID_HANDLE_VALUE, OpenError::kNotRegular, error);
    }
    HANDLE file = Open(name, kReadWrite, kExclusive, OPEN_EXISTING,
                       FILE_FLAG_RANDOM_ACCESS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return Fail(file, OpenErrorFromLastError(::GetLastError()), error);
    // Checked again on the handle: the name may have been replaced between the two looks.
    BY_HANDLE_FILE_INFORMATION info{};
    Ownership ownership;
    if (const OpenError bad = CheckOwnedRegular(file, &info, &ownership); bad != OpenError::kNone)
      return Fail(file, bad, error);
    if (info.nNumberOfLinks != 1) return Fail(file, OpenError::kExtraLinks, error);
    if (!ownership.ownerOnly) return Fail(file, OpenError::kWrongMode, error);
    *error = OpenError::kNone;
    return m_table.Add(file);
  }

  int OpenPrivate(const std::string& path, OpenError* error) override {
    const std::wstring name = WideFromUtf8(path);
    // A new file gets the owner-only access list at its creation; an existing one is given it
    // before it is emptied, and refused when that is not allowed.
    HANDLE file = Open(name, kReadWrite | WRITE_DAC, 0, OPEN_ALWAYS, 0, m_ownerOnly.Attributes());
    if (file == INVALID_HANDLE_VALUE)
      return Fail(file, OpenErrorFromLastError(::GetLastError()), error);
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return Fail(file, OpenError::kOther, error);
    if (!IsRegular(file, info)) return Fail(file, OpenError::kNotRegular, error);
    if (existed &&
        (m_ownerOnly.Acl() == nullptr ||
         ::SetSecurityInfo(file, SE_FILE_OBJECT,
                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                           nullptr, m_ownerOnly.Acl(), nullptr) != ERROR_SUCCESS)) {
      return Fail(file, OpenError::kAccessDenied, error);
    }
    FILE_END_OF_FILE_INFO end{};
    if (!::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end)) {
      return Fail(file, OpenError::kOther, error);
    }
    *error = OpenError::kNone;
    return m_table.Add(file);
  }

  int OpenCopy(const std::string& path, OpenError* error) override {
    HANDLE file =
        Open(WideFromUtf8(path), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, OPEN_EXISTING,
             FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return Fail(file, OpenErrorFromLastError(::GetLastError()), error);
    BY_HANDLE_FILE_INFORMATION info{};
    Ownership ownership;
    if (const OpenError bad = CheckOwnedRegular(file, &info, &ownership); bad != OpenError::kNone)
      return Fail(file, bad, error);
    *error = OpenError::kNone;
    return m_table.Add(file);
  }

  OpenError ListFolder(const std::string& path, std::vector<std::string>* names) override {
    names->clear();
    const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return OpenErrorFromLastError(::GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return OpenError::kNotFolder;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((WideFromUtf8(path) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      // No entry at all: an empty folder.
      const DWORD why = ::GetLastError();
      return why == ERROR_FILE_NOT_FOUND ? OpenError::kNone : OpenErrorFromLastError(why);
    }
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names->push_back(q7::core::Utf8FromWide(name));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return OpenError::kNone;
  }

  bool CreateFolder(const std::string& path) override {
    const std::wstring wide = WideFromUtf8(path);
    for (std::size_t at = 0; at != std::wstring::npos;) {
      at = wide.find_first_of(L"\\/", at + 1);
      const std::wstring partial = wide.substr(0, at);
      if (partial.size() <= 3 && partial.find(L':') != std::wstring::npos) continue;  // "C:\"
      // A new folder gets the owner-only access list; an existing one is left as it is.
      if (!::CreateDirectoryW(partial.c_str(), m_ownerOnly.Attributes()) &&
          ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
      }
    }
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  long long ReadAt(int handle, void* buffer, std::size_t size, std::uint64_t offset) override {
    OVERLAPPED at = At(offset);
    DWORD got = 0;
    if (::ReadFile(m_table.Get(handle), buffer, Clamp(size), &got, &at)) return got;
    // A positioned read that starts at or after the end of the file reports this.
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }

  long long WriteAt(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
    OVERLAPPED at = At(offset);
    DWORD put = 0;
    if (!::WriteFile(m_table.Get(handle), data, Clamp(size), &put, &at)) return -1;
    return put;
  }

  // Data and size alike; NTFS also commits its metadata log here, which is what makes a file
  // created earlier in the run (the journal) findable after a power cut.
  bool Sync(int handle) override { return ::FlushFileBuffers(m_table.Get(handle)) != FALSE; }

  bool Truncate(int handle, std::uint64_t size) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFileInformationByHandle(m_table.Get(handle), FileEndOfFileInfo, &end, sizeof end) !=
           FALSE;
  }

  bool FileSize(int handle, std::uint64_t* size) override {
    LARGE_INTEGER value{};
    if (!::GetFileSizeEx(m_table.Get(handle), &value)) return false;
    *size = static_cast<std::uint64_t>(value.QuadPart);
    return true;
  }

  // Write-through: the call returns only once the new name is on the disk.
  bool Rename(const std::string& from, const std::string& to, bool replace) override {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return ::MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(), flags) != FALSE;
  }

  bool RemoveIfSame(const std::string& path, int handle) override {
    return IsSame(path, handle) && ::DeleteFileW(WideFromUtf8(path).c_str()) != FALSE;
  }

  bool IsSame(const std::string& path, int handle) override {
    // Attribute access only, which no share mode refuses; a link is looked at, not followed.
    HANDLE named = ::CreateFileW(WideFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    // Wine gives no volume serial number for a file it created: a zero one is not told apart.
    const bool same = ::GetFileInformationByHandle(named, &a) &&
                      ::GetFileInformationByHandle(m_table.Get(handle), &b) &&
                      (a.dwVolumeSerialNumber == b.dwVolumeSerialNumber ||
                       a.dwVolumeSerialNumber == 0 || b.dwVolumeSerialNumber == 0) &&
                      FileIndex(a) == FileIndex(b);
    ::CloseHandle(named);
    return same;
  }

  std::optional<FileIdentity> IdentityOf(const std::string& path) override {
    // Attribute access only, which no share mode refuses; links are followed, and a folder opens
    // with backup semantics.
    HANDLE named = ::CreateFileW(WideFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(named, &info) != FALSE;
    ::CloseHandle(named);
    if (!known) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, FileIndex(info)};
  }

  bool OthersMayReplace(const std::string& path) override {
    std::wstring folder = WideFromUtf8(path);
    const std::size_t slash = folder.find_last_of(L"\\/");
    folder = slash == std::wstring::npos ? L"." : folder.substr(0, slash == 0 ? 1 : slash);
    HANDLE dir = ::CreateFileW(folder.c_str(), READ_CONTROL,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return true;
    const bool others = OthersMayDeleteIn(dir);
    ::CloseHandle(dir);
    return others;
  }

  std::string PathOf(int handle) override {
    wchar_t buffer[4096];
    const DWORD n = ::GetFinalPathNameByHandleW(m_table.Get(handle), buffer, 4096,
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= 4096) return {};
    std::wstring path(buffer, n);
    // "\\?\C:\..." and "\\?\UNC\server\..." are the long forms of the usual paths.
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
      path = L"\\\\" + path.substr(8);
    } else if (path.rfind(L"\\\\?\\", 0) == 0) {
      path = path.substr(4);
    }
    return q7::core::Utf8FromWide(path);
  }

  bool RenameReplacesHeld() const override { return false; }

  // Nothing to do: NTFS journals its metadata, so a creation is durable once the created file
  // has been flushed (the store syncs every file it creates before relying on it), and a rename
  // is durable when MoveFileExW returns, as it is called with write-through.
  bool SyncFolderOf(const std::string&) override { return true; }

  void Close(int handle) override {
    HANDLE file = m_table.Take(handle);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  }

 private:
  static constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE | READ_CONTROL;
  // No writing by anyone else while the store holds a file; see the top of the file.
  static constexpr DWORD kExclusive = FILE_SHARE_READ | FILE_SHARE_DELETE;

  static HANDLE Open(const std::wstring& name, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags, SECURITY_ATTRIBUTES* security) {
    if (name.empty()) {
      ::SetLastError(ERROR_PATH_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    return ::CreateFileW(name.c_str(), access, share, security, disposition,
                         FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  }

  // kForeignLink when `name` is a reparse point (a symbolic link, a junction) owned by another
  // user; kNone when it is none, or this user's own.
  static OpenError CheckLinkOwner(const std::wstring& name) {
    HANDLE link = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (link == INVALID_HANDLE_VALUE) return OpenError::kNone;  // the open says what is wrong
    BY_HANDLE_FILE_INFORMATION info{};
    OpenError result = OpenError::kNone;
    if (!::GetFileInformationByHandle(link, &info)) {
      result = OpenError::kOther;
    } else if (IsReparsePoint(info.dwFileAttributes)) {
      Ownership ownership;
      if (!ReadOwnership(link, &ownership)) {
        result = OpenError::kOther;
      } else if (!ownership.ownedByUser) {
        result = OpenError::kForeignLink;
      }
    }
    ::CloseHandle(link);
    return result;
  }

  static int Fail(HANDLE file, OpenError reason, OpenError* error) {
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    *error = reason;
    return -1;
  }

  static OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
  }

  static DWORD Clamp(std::size_t size) {
    return static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
  }

  HandleTable m_table;
  OwnerOnlyDescriptor m_ownerOnly;
};

}  // namespace

IStoreIo& PlatformStoreIo() {
  static WindowsIo io;
  return io;
}

}  // namespace q7::core

#endif  // defined(_WIN32)
