// The production store seam on POSIX systems.
//
// The database file is held under an open-file-description lock for the whole run. OFD locks
// belong to the open file description, so they conflict with a second open of the same file in
// this process too (a second store object) and survive the closing of unrelated descriptors of
// the file; classic F_SETLK record locks would silently vanish in that case.
#include "database/store_io.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace db {
namespace {

OpenError OpenErrorFromErrno(int err) {
  if (err == EACCES || err == EPERM || err == EROFS) return OpenError::kAccessDenied;
  return OpenError::kOther;
}

// Takes the whole-file lock at once; a conflicting holder means the file is busy.
bool LockWholeFile(int fd, short type, OpenError* error) {
  struct flock lk {};
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;  // to the end of the file, however it grows
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &lk);
  } while (rc == -1 && errno == EINTR);
  if (rc == 0) return true;
  const int err = errno;
  if (error) {
    *error = (err == EAGAIN || err == EACCES) ? OpenError::kLocked : OpenErrorFromErrno(err);
  }
  return false;
}

int OpenAndLock(const std::string& path, int flags, mode_t mode, short lockType, OpenError* error) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) {
    if (error) *error = OpenErrorFromErrno(errno);
    return -1;
  }
  if (!LockWholeFile(fd, lockType, error)) {
    ::close(fd);
    return -1;
  }
  if (error) *error = OpenError::kNone;
  return fd;
}

class PosixIo final : public IStoreIo {
 public:
  std::uint8_t* AllocatePages(std::size_t size) override {
    if (size == 0) return nullptr;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
  }

  void ReleasePages(std::uint8_t* pages, std::size_t size) override {
    if (pages != nullptr) ::munmap(pages, size);
  }

  bool Exists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  int OpenExisting(const std::string& path, OpenError* error) override {
    return OpenAndLock(path, O_RDWR, 0, F_WRLCK, error);
  }

  // A read lock: the older file is only read, and a writer holding it exclusively conflicts.
  int OpenReadOnly(const std::string& path, OpenError* error) override {
    return OpenAndLock(path, O_RDONLY, 0, F_RDLCK, error);
  }

  // No O_TRUNC: the file is emptied only once the lock is ours, so a file that another process
  // holds is never cut short by a failed creation.
  int Create(const std::string& path, OpenError* error) override {
    const int fd = OpenAndLock(path, O_RDWR | O_CREAT, S_IRUSR | S_IWUSR, F_WRLCK, error);
    if (fd < 0) return -1;
    int rc;
    do {
      rc = ::ftruncate(fd, 0);
    } while (rc == -1 && errno == EINTR);
    if (rc != 0) {
      if (error) *error = OpenErrorFromErrno(errno);
      ::close(fd);
      return -1;
    }
    // A file that already existed keeps its old mode through open(); records hold SIM PINs and
    // GPRS passwords, so only the owner may read them. A file owned by someone else cannot be
    // changed here and keeps its mode.
    (void)::fchmod(fd, S_IRUSR | S_IWUSR);
    return fd;
  }

  long long ReadAt(int handle, void* buffer, std::size_t size, std::uint64_t offset) override {
    ssize_t n;
    do {
      n = ::pread(handle, buffer, size, static_cast<off_t>(offset));
    } while (n == -1 && errno == EINTR);
    return n;
  }

  long long WriteAt(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
    ssize_t n;
    do {
      n = ::pwrite(handle, data, size, static_cast<off_t>(offset));
    } while (n == -1 && errno == EINTR);
    return n;
  }

  void Close(int handle) override {
    if (handle >= 0) ::close(handle);
  }
};

}  // namespace

IStoreIo& PosixStoreIo() {
  static PosixIo io;
  return io;
}

}  // namespace db

#endif  // !defined(_WIN32)
