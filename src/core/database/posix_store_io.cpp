// The production store seam on POSIX systems.
//
// The database file is held under an open-file-description lock for the whole run. OFD locks
// belong to the open file description, so they conflict with a second open of the same file in
// this process too (a second store object) and survive the closing of unrelated descriptors of
// the file; classic F_SETLK record locks would silently vanish in that case.
//
// Slot writes must land whole or not at all. Linux copies a buffered write page by page and gives
// up between pages when the process is being killed, so a 545-byte slot that straddles a page
// boundary could be left half old, half new. Such a write is first recorded in a small redo file
// next to the database ("<file>-journal": one record inside one page, which is never split) and
// the record is dropped once the write is complete; opening the database replays a complete
// record that a killed process left behind.
#include "database/store_io.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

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

// --- redo record of a page-straddling write ---
// Layout: magic u32, data size u32, file offset u64, data, FNV-1a u32 over all that (LE).

constexpr std::uint64_t kPageSize = 4096;
constexpr std::uint32_t kJournalMagic = 0x4A573751;
constexpr std::size_t kJournalHeader = 4 + 4 + 8;
constexpr std::size_t kJournalMaxData = kPageSize - kJournalHeader - 4;

std::string JournalPath(const std::string& path) {
  return path + "-journal";
}

bool StraddlesPage(std::size_t size, std::uint64_t offset) {
  return size > 0 && offset / kPageSize != (offset + size - 1) / kPageSize;
}

std::uint32_t Fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

void PutLe(std::uint8_t* p, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t GetLe(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t(p[i]) << (8 * i);
  return v;
}

bool PwriteAll(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Replays a complete redo record onto the freshly locked database file. A torn or foreign record
// means the database write had not begun, so it is simply removed.
void ReplayJournal(int fd, const std::string& path) {
  const std::string jpath = JournalPath(path);
  const int jfd = ::open(jpath.c_str(), O_RDONLY | O_CLOEXEC);
  if (jfd < 0) return;
  std::uint8_t buf[kPageSize];
  ssize_t got;
  do {
    got = ::pread(jfd, buf, sizeof buf, 0);
  } while (got == -1 && errno == EINTR);
  ::close(jfd);
  bool keep = false;
  if (got >= static_cast<ssize_t>(kJournalHeader + 4) && GetLe(buf, 4) == kJournalMagic) {
    const std::size_t size = GetLe(buf + 4, 4);
    const std::uint64_t offset = GetLe(buf + 8, 8);
    if (size <= kJournalMaxData && static_cast<std::size_t>(got) >= kJournalHeader + size + 4 &&
        GetLe(buf + kJournalHeader + size, 4) == Fnv1a(buf, kJournalHeader + size)) {
      keep = !PwriteAll(fd, buf + kJournalHeader, size, offset);
    }
  }
  if (!keep) ::unlink(jpath.c_str());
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
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  int OpenExisting(const std::string& path, OpenError* error) override {
    const int fd = OpenAndLock(path, O_RDWR, 0, F_WRLCK, error);
    if (fd >= 0) {
      ReplayJournal(fd, path);
      Track(fd, path);
    }
    return fd;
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
    // A redo record left next to an earlier file belongs to that file, not to this new one.
    ::unlink(JournalPath(path).c_str());
    Track(fd, path);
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
    Journal* journal = nullptr;
    if (StraddlesPage(size, offset) && size <= kJournalMaxData) {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = journals_.find(handle);
      if (it != journals_.end()) journal = &it->second;
    }
    const bool journaled = journal != nullptr && Record(*journal, data, size, offset);
    ssize_t n;
    do {
      n = ::pwrite(handle, data, size, static_cast<off_t>(offset));
    } while (n == -1 && errno == EINTR);
    // An incomplete write keeps its record, so the next start completes it.
    if (journaled && n == static_cast<ssize_t>(size)) Drop(*journal);
    return n;
  }

  void Close(int handle) override {
    if (handle < 0) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = journals_.find(handle);
      if (it != journals_.end()) {
        if (it->second.fd >= 0) {
          ::close(it->second.fd);
          if (!it->second.pending) ::unlink(it->second.path.c_str());
        }
        journals_.erase(it);
      }
    }
    ::close(handle);
  }

 private:
  struct Journal {
    std::string path;
    int fd = -1;
    bool pending = false;  // holds a record whose database write has not completed
  };

  void Track(int fd, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    journals_[fd] = Journal{JournalPath(path)};
  }

  // Writes the redo record; false leaves the write unprotected (a read-only folder, say).
  static bool Record(Journal& j, const void* data, std::size_t size, std::uint64_t offset) {
    if (j.fd < 0) {
      j.fd = ::open(j.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
      if (j.fd < 0) return false;
    }
    std::uint8_t buf[kPageSize];
    PutLe(buf, kJournalMagic, 4);
    PutLe(buf + 4, size, 4);
    PutLe(buf + 8, offset, 8);
    std::memcpy(buf + kJournalHeader, data, size);
    PutLe(buf + kJournalHeader + size, Fnv1a(buf, kJournalHeader + size), 4);
    j.pending = true;
    return PwriteAll(j.fd, buf, kJournalHeader + size + 4, 0);
  }

  static void Drop(Journal& j) {
    int rc;
    do {
      rc = ::ftruncate(j.fd, 0);
    } while (rc == -1 && errno == EINTR);
    if (rc == 0) j.pending = false;
  }

  std::mutex mutex_;
  std::map<int, Journal> journals_;  // by database handle; std::map keeps the entries in place
};

}  // namespace

IStoreIo& PosixStoreIo() {
  static PosixIo io;
  return io;
}

}  // namespace db

#endif  // !defined(_WIN32)
