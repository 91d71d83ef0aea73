// The seam under the database store: every file and memory call of TDeviceDatabase goes through
// it, so tests can fail the N-th call, return short writes, model a power cut and check the outcome
// exactly. The seam only carries out single calls; the order that makes a write durable (note,
// sync, write, sync, retire) and every decision about what to trust belongs to the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace q7::core {

// Why an open or create failed; turned into the user's message by the store.
enum class OpenError {
  kNone,
  kLocked,        // another copy or program holds the file
  kAccessDenied,  // no permission for the file or its folder
  kOther,         // anything else (a full disk, an I/O error)
  kNotFound,      // no such file (only for side files, where that is normal)
  kExists,        // an exclusive creation found the name taken
  kSymlink,       // a side file is a symbolic link
  kForeignLink,   // a symbolic link owned by another user
  kNotRegular,    // not a regular file (a folder, a FIFO, a device)
  kForeignOwner,  // owned by another user
  kWrongMode,     // others than the owner may read or write it
  kExtraLinks,    // the file has more than one name
  kUnsafeFolder,  // other users may replace files in the folder
  kSwapped,       // the name took another file than the one written
  kNotFolder,     // a folder was wanted, and the name is a file
};

// What tells one file from another whatever names lead to it: the device (on Windows the
// volume) and the file's number there.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
};
// Whether two identities are one file. A device of 0 is not told apart from any other: Wine gives
// no volume serial number for files it created.
bool SameFile(const FileIdentity& a, const FileIdentity& b);

class IStoreIo {
 public:
  virtual ~IStoreIo() = default;

  // Memory: zero-filled read-write pages from the operating system, or nullptr.
  virtual std::uint8_t* AllocatePages(std::size_t size) = 0;
  virtual void ReleasePages(std::uint8_t* pages, std::size_t size) = 0;

  // Whether the name exists in its folder, as a file of any kind (a link is not followed).
  virtual bool Exists(const std::string& path) = 0;

  // Opens the database for reading and writing and takes the exclusive locks at once; failing to
  // lock is failing to open. A symbolic link is followed only when the link itself belongs to
  // this user (kForeignLink otherwise, whatever it points to), and only to a regular file owned
  // by this user (kNotRegular, kForeignOwner otherwise); the file is then made readable and
  // writable by its owner only. Returns a handle >= 0, or -1 with `error` set.
  virtual int OpenExisting(const std::string& path, OpenError* error) = 0;
  // Opens a regular file for reading only, under a shared lock (the migration source).
  virtual int OpenReadOnly(const std::string& path, OpenError* error) = 0;
  // Creates a new file for reading and writing, owner-only (whatever the umask), without
  // following a link, under the exclusive locks. kExists when the name is taken.
  virtual int CreateExclusive(const std::string& path, OpenError* error) = 0;
  // Opens an existing side file (journal, unfinished new database) for reading and writing
  // without following a link or blocking, under the exclusive locks. It must be a regular file
  // owned by this user with one name and owner-only access; otherwise the reason is returned.
  virtual int OpenOwned(const std::string& path, OpenError* error) = 0;
  // Opens a file the user chose to write records into (an export), creating it when missing,
  // without blocking. It must be a regular file; it is made readable and writable by its owner
  // alone and then emptied, both before anything is written into it. A file that cannot be made
  // owner-only is refused (kAccessDenied).
  virtual int OpenPrivate(const std::string& path, OpenError* error) = 0;

  // Opens a copy of a database that the user named (a backup to restore from) for reading only,
  // without following a link or blocking: a regular file owned by this user (kSymlink,
  // kNotRegular, kForeignOwner otherwise).
  virtual int OpenCopy(const std::string& path, OpenError* error) = 0;
  // The names (not paths) of the entries in folder `path`, or why they cannot be read (kNotFound,
  // kNotFolder, kAccessDenied, kOther).
  virtual OpenError ListFolder(const std::string& path, std::vector<std::string>* names) = 0;
  // Makes folder `path` (and its parents), readable and writable by its owner only when new;
  // true when it exists afterwards as a folder.
  virtual bool CreateFolder(const std::string& path) = 0;

  // One positioned read or write call: bytes transferred (possibly fewer than asked, 0 at the
  // end of the file for a read), or -1 on error. The store continues short transfers itself.
  virtual long long ReadAt(int handle, void* buffer, std::size_t size, std::uint64_t offset) = 0;
  virtual long long WriteAt(int handle, const void* data, std::size_t size,
                            std::uint64_t offset) = 0;
  // Makes everything written through the handle, and the file's size, durable.
  virtual bool Sync(int handle) = 0;
  virtual bool Truncate(int handle, std::uint64_t size) = 0;
  // The file's size now.
  virtual bool FileSize(int handle, std::uint64_t* size) = 0;

  // Gives the file `from` the name `to` in the same folder; without `replace` an existing `to`
  // makes it fail. Names become durable only with SyncFolderOf.
  virtual bool Rename(const std::string& from, const std::string& to, bool replace) = 0;
  // Removes the name `path`, but only while it still names the file open as `handle`.
  virtual bool RemoveIfSame(const std::string& path, int handle) = 0;
  // Whether the name `path` names the file open as `handle` (a link is looked at, not followed).
  virtual bool IsSame(const std::string& path, int handle) = 0;
  // The identity of the file or folder `path` names, links followed; nothing when there is none
  // or the system cannot tell. Asks for no access a share mode or a lock could refuse.
  virtual std::optional<FileIdentity> IdentityOf(const std::string& path) = 0;
  // Whether another user may replace or remove files in the folder that holds `path`: a folder
  // others may write to without the sticky bit's protection (on Windows, one whose access list
  // lets others delete its files).
  virtual bool OthersMayReplace(const std::string& path) = 0;
  // The path of the file open as `handle`, links followed; "" when it cannot be told.
  virtual std::string PathOf(int handle) = 0;
  // Whether a rename may replace a file this process holds open (on Windows the database is held
  // without sharing, and a rename over it fails).
  virtual bool RenameReplacesHeld() const = 0;
  // Makes the names in the folder holding `path` durable (creations, renames, removals).
  virtual bool SyncFolderOf(const std::string& path) = 0;

  virtual void Close(int handle) = 0;
};

// The production seam of this platform.
IStoreIo& PlatformStoreIo();

// Reads until `size` bytes are in or the file ends; bytes past the end stay as they were.
// Returns the number of bytes read, or -1 when a read failed.
long long ReadFully(IStoreIo& io, int handle, std::uint8_t* buffer, std::size_t size,
                    std::uint64_t offset = 0);
// Continues short writes; an error, or a call that makes no progress, fails the whole write.
// `done` tells how far it got.
bool WriteFully(IStoreIo& io, int handle, const std::uint8_t* data, std::size_t size,
                std::uint64_t offset, std::size_t* done = nullptr);

// A file read from its start: at most the bytes asked for, and the size of the whole file.
struct FileStart {
  std::vector<std::uint8_t> bytes;
  std::uint64_t size = 0;
};
// Reads up to `limit` bytes of the file open as `handle` and closes it; nothing when a read
// failed.
std::optional<FileStart> ReadStartAndClose(IStoreIo& io, int handle, std::size_t limit);

}  // namespace q7::core
