// The production store seam on POSIX systems.
//
// The database file is held under an open-file-description lock and a flock(2) lock for the
// whole run. OFD locks belong to the open file description, so they conflict with a second open
// of the same file in this process too (a second store object) and survive the closing of
// unrelated descriptors of the file; classic F_SETLK record locks would silently vanish in that
// case. The flock lock is for tools that only know that kind.
//
// Files beside the database live in a folder that others may be able to write to, so nothing
// there is trusted by name: side files are opened without following links or blocking and are
// checked on the open descriptor before use.
#include "database/store_io.h"

#if !defined(_WIN32)

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace q7::core {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

OpenError OpenErrorFromErrno(int err) {
  if (err == EACCES || err == EPERM || err == EROFS) return OpenError::kAccessDenied;
  if (err == ENOENT) return OpenError::kNotFound;
  if (err == EEXIST) return OpenError::kExists;
  if (err == ELOOP) return OpenError::kSymlink;
  return OpenError::kOther;
}

template <typename F>
auto RetryOnSignal(F call) {
  decltype(call()) rc;
  do {
    rc = call();
  } while (rc == -1 && errno == EINTR);
  return rc;
}

// Takes both whole-file locks at once; a conflicting holder means the file is busy.
bool LockWholeFile(int fd, bool exclusive, OpenError* error) {
  struct flock lk {};
  lk.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;  // to the end of the file, however it grows
  int rc = RetryOnSignal([&] { return ::fcntl(fd, F_OFD_SETLK, &lk); });
  if (rc == 0) {
    rc = RetryOnSignal([&] { return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); });
  }
  if (rc == 0) return true;
  const int err = errno;
  *error = (err == EAGAIN || err == EACCES || err == EWOULDBLOCK) ? OpenError::kLocked
                                                                  : OpenErrorFromErrno(err);
  return false;
}

// The checks every file the store writes must pass on its open descriptor.
OpenError CheckOwnedRegular(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return OpenError::kNotRegular;
  if (st.st_uid != ::geteuid()) return OpenError::kForeignOwner;
  return OpenError::kNone;
}

int Fail(int fd, OpenError reason, OpenError* error) {
  if (fd >= 0) ::close(fd);
  *error = reason;
  return -1;
}

int OpenFile(const std::string& path, int flags, OpenError* error) {
  const int fd = RetryOnSignal(
      [&] { return ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, kOwnerOnly); });
  if (fd == -1) *error = OpenErrorFromErrno(errno);
  return fd;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Links followed on the way to the database, at most (the system's own limit is 40).
constexpr int kMaxLinks = 8;

// `name` is a symbolic link: when the link itself is this user's, `name` becomes its target
// (relative targets taken from the link's folder). The link is opened as itself and read through
// that descriptor, so what is checked is what is followed.
OpenError FollowOwnLink(std::string* name) {
  const int link =
      RetryOnSignal([&] { return ::open(name->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
  if (link < 0) return OpenErrorFromErrno(errno);
  struct stat st {};
  OpenError bad = OpenError::kNone;
  char target[4096];
  ssize_t length = -1;
  if (::fstat(link, &st) != 0) {
    bad = OpenErrorFromErrno(errno);
  } else if (!S_ISLNK(st.st_mode)) {
    bad = OpenError::kOther;  // replaced meanwhile
  } else if (st.st_uid != ::geteuid()) {
    bad = OpenError::kForeignLink;
  } else {
    length = ::readlinkat(link, "", target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) bad = OpenError::kOther;
  }
  ::close(link);
  if (bad != OpenError::kNone) return bad;
  std::string next(target, static_cast<std::size_t>(length));
  if (next.front() != '/') next = FolderOf(*name) + "/" + next;
  *name = std::move(next);
  return OpenError::kNone;
}

class PosixIo final : public IStoreIo {
 public:
  // The image is read in whole right after it is allocated. Faulting 1,200 small pages in one by
  // one inside that read costs many times the read itself, so a large block is placed on a
  // huge-page boundary, offered huge pages and populated at once. The result is still an exact
  // mapping of `size` bytes, so ReleasePages unmaps it like any other.
  std::uint8_t* AllocatePages(std::size_t size) override {
    if (size == 0) return nullptr;
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    if (size < kHuge) {
      void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
    }
    const std::size_t span = size + kHuge;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (begin + kHuge - 1) & ~std::uintptr_t(kHuge - 1);
    if (aligned > begin) ::munmap(raw, aligned - begin);
    const std::uintptr_t tail = aligned + size;
    if (begin + span > tail) ::munmap(reinterpret_cast<void*>(tail), begin + span - tail);
    auto* pages = reinterpret_cast<std::uint8_t*>(aligned);
#if defined(MADV_HUGEPAGE)
    ::madvise(pages, size, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)
    ::madvise(pages, size, MADV_POPULATE_WRITE);  // a kernel without it faults lazily instead
#endif
    return pages;
  }

  void ReleasePages(std::uint8_t* pages, std::size_t size) override {
    if (pages != nullptr) ::munmap(pages, size);
  }

  bool Exists(const std::string& path) override {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }

  int OpenExisting(const std::string& path, OpenError* error) override {
    // Links are followed by hand, one at a time, each looked at on a descriptor of the link
    // itself: one that belongs to someone else is not followed, whoever runs the program.
    std::string name = path;
    int fd = -1;
    for (int links = 0; fd < 0; ++links) {
      fd = OpenFile(name, O_RDWR | O_NOFOLLOW, error);
      if (fd >= 0) break;
      if (errno != ELOOP) return -1;
      if (links == kMaxLinks) return Fail(-1, OpenError::kSymlink, error);
      const OpenError bad = FollowOwnLink(&name);
      if (bad != OpenError::kNone) return Fail(-1, bad, error);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail(fd, OpenErrorFromErrno(errno), error);
    if (const OpenError bad = CheckOwnedRegular(st); bad != OpenError::kNone) {
      return Fail(fd, bad, error);
    }
    if (!LockWholeFile(fd, true, error)) return Fail(fd, *error, error);
    // Records hold SIM PINs and GPRS passwords: only the owner may read them.
    if ((st.st_mode & 07777) != kOwnerOnly) (void)::fchmod(fd, kOwnerOnly);
    *error = OpenError::kNone;
    return fd;
  }

  // A shared lock: the older file is only read, and a writer holding it exclusively conflicts.
  int OpenReadOnly(const std::string& path, OpenError* error) override {
    const int fd = OpenFile(path, O_RDONLY, error);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail(fd, OpenErrorFromErrno(errno), error);
    if (!S_ISREG(st.st_mode)) return Fail(fd, OpenError::kNotRegular, error);
    if (!LockWholeFile(fd, false, error)) return Fail(fd, *error, error);
    *error = OpenError::kNone;
    return fd;
  }

  int CreateExclusive(const std::string& path, OpenError* error) override {
    *error = OpenError::kNone;
    const int fd = OpenFile(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, error);
    if (fd < 0) return -1;
    // The umask may have taken bits away, never added them; set the mode exactly.
    if (::fchmod(fd, kOwnerOnly) != 0 || !LockWholeFile(fd, true, error)) {
      const OpenError reason = *error == OpenError::kNone ? OpenErrorFromErrno(errno) : *error;
      ::unlink(path.c_str());
      return Fail(fd, reason, error);
    }
    *error = OpenError::kNone;
    return fd;
  }

  int OpenOwned(const std::string& path, OpenError* error) override {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) return Fail(-1, OpenErrorFromErrno(errno), error);
    if (S_ISLNK(named.st_mode)) return Fail(-1, OpenError::kSymlink, error);
    // Not even opened: a FIFO or a device could block or act on being opened.
    if (!S_ISREG(named.st_mode)) return Fail(-1, OpenError::kNotRegular, error);
    const int fd = OpenFile(path, O_RDWR | O_NOFOLLOW, error);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail(fd, OpenErrorFromErrno(errno), error);
    if (st.st_dev != named.st_dev || st.st_ino != named.st_ino) {
      return Fail(fd, OpenError::kOther, error);  // replaced between the two looks
    }
    if (const OpenError bad = CheckOwnedRegular(st); bad != OpenError::kNone) {
      return Fail(fd, bad, error);
    }
    if (st.st_nlink != 1) return Fail(fd, OpenError::kExtraLinks, error);
    if ((st.st_mode & 07777) != kOwnerOnly) return Fail(fd, OpenError::kWrongMode, error);
    if (!LockWholeFile(fd, true, error)) return Fail(fd, *error, error);
    *error = OpenError::kNone;
    return fd;
  }

  int OpenPrivate(const std::string& path, OpenError* error) override {
    // A new file is created owner-only; an existing one is made so before it is emptied.
    const int fd = OpenFile(path, O_RDWR | O_CREAT, error);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail(fd, OpenErrorFromErrno(errno), error);
    if (!S_ISREG(st.st_mode)) return Fail(fd, OpenError::kNotRegular, error);
    if ((st.st_mode & 07777) != kOwnerOnly && ::fchmod(fd, kOwnerOnly) != 0) {
      return Fail(fd, OpenError::kAccessDenied, error);
    }
    if (RetryOnSignal([&] { return ::ftruncate(fd, 0); }) != 0) {
      return Fail(fd, OpenErrorFromErrno(errno), error);
    }
    *error = OpenError::kNone;
    return fd;
  }

  int OpenCopy(const std::string& path, OpenError* error) override {
    const int fd = OpenFile(path, O_RDONLY | O_NOFOLLOW, error);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail(fd, OpenErrorFromErrno(errno), error);
    if (const OpenError bad = CheckOwnedRegular(st); bad != OpenError::kNone) {
      return Fail(fd, bad, error);
    }
    *error = OpenError::kNone;
    return fd;
  }

  OpenError ListFolder(const std::string& path, std::vector<std::string>* names) override {
    names->clear();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      return errno == ENOENT || errno == ENOTDIR ? OpenError::kNotFound
             : errno == EACCES                   ? OpenError::kAccessDenied
                                                 : OpenError::kOther;
    }
    if (!S_ISDIR(st.st_mode)) return OpenError::kNotFolder;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return errno == EACCES ? OpenError::kAccessDenied : OpenError::kOther;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    ::closedir(dir);
    return OpenError::kNone;
  }

  bool CreateFolder(const std::string& path) override {
    std::string partial;
    std::size_t at = 0;
    while (at != std::string::npos) {
      at = path.find('/', at + 1);
      partial = path.substr(0, at);
      if (partial.empty()) continue;
      if (::mkdir(partial.c_str(), S_IRWXU) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  long long ReadAt(int handle, void* buffer, std::size_t size, std::uint64_t offset) override {
    return RetryOnSignal([&] { return ::pread(handle, buffer, size, static_cast<off_t>(offset)); });
  }

  long long WriteAt(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
    return RetryOnSignal([&] { return ::pwrite(handle, data, size, static_cast<off_t>(offset)); });
  }

  bool Sync(int handle) override {
    return RetryOnSignal([&] { return ::fdatasync(handle); }) == 0;
  }

  bool Truncate(int handle, std::uint64_t size) override {
    return RetryOnSignal([&] { return ::ftruncate(handle, static_cast<off_t>(size)); }) == 0;
  }

  bool FileSize(int handle, std::uint64_t* size) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
  }

  bool Rename(const std::string& from, const std::string& to, bool replace) override {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0;
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // A file system without the flag: a new link fails when the name is taken, as wanted.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    return ::unlink(from.c_str()) == 0;
  }

  bool RemoveIfSame(const std::string& path, int handle) override {
    return IsSame(path, handle) && ::unlink(path.c_str()) == 0;
  }

  bool IsSame(const std::string& path, int handle) override {
    struct stat named {};
    struct stat open {};
    if (::lstat(path.c_str(), &named) != 0 || ::fstat(handle, &open) != 0) return false;
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
  }

  std::optional<FileIdentity> IdentityOf(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
  }

  bool OthersMayReplace(const std::string& path) override {
    struct stat folder {};
    if (::stat(FolderOf(path).c_str(), &folder) != 0) return true;
    // Whoever owns the folder may rename anything in it; the sticky bit keeps the other writers
    // to their own files.
    if (folder.st_uid != ::geteuid() && folder.st_uid != 0) return true;
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0;
  }

  std::string PathOf(int handle) override {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(handle);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return {};
    return std::string(target, static_cast<std::size_t>(n));
  }

  bool RenameReplacesHeld() const override {
    return true;
  }

  bool SyncFolderOf(const std::string& path) override {
    const int fd = RetryOnSignal(
        [&] { return ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return false;
    const bool ok = RetryOnSignal([&] { return ::fsync(fd); }) == 0;
    ::close(fd);
    return ok;
  }

  void Close(int handle) override {
    if (handle >= 0) ::close(handle);
  }
};

}  // namespace

IStoreIo& PlatformStoreIo() {
  static PosixIo io;
  return io;
}

}  // namespace q7::core

#endif  // !defined(_WIN32)
