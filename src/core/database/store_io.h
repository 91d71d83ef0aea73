// The seam under the database store: every file and memory call of TDeviceDatabase goes through
// it, so tests can fail the N-th call, return short writes and check the outcome exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace db {

// Why an open or create failed; turned into the user's message by the store.
enum class OpenError { kNone, kLocked, kAccessDenied, kOther };

class IStoreIo {
 public:
  virtual ~IStoreIo() = default;

  // Memory: zero-filled read-write pages from the operating system, or nullptr.
  virtual std::uint8_t* AllocatePages(std::size_t size) = 0;
  virtual void ReleasePages(std::uint8_t* pages, std::size_t size) = 0;

  // Whether a regular file of exactly this name exists.
  virtual bool Exists(const std::string& path) = 0;

  // Opens an existing file for reading and writing and takes an exclusive lock at once;
  // failing to lock is failing to open. Returns a handle >= 0, or -1 with `error` set.
  virtual int OpenExisting(const std::string& path, OpenError* error) = 0;
  // Opens an existing file for reading only, under the same exclusive lock (migration source).
  virtual int OpenReadOnly(const std::string& path, OpenError* error) = 0;
  // Creates the file (or replaces it) for reading and writing, readable and writable by its
  // owner only, under the exclusive lock.
  virtual int Create(const std::string& path, OpenError* error) = 0;

  // One positioned read or write call: bytes transferred (possibly fewer than asked, 0 at the
  // end of the file for a read), or -1 on error. The store continues short transfers itself.
  virtual long long ReadAt(int handle, void* buffer, std::size_t size, std::uint64_t offset) = 0;
  virtual long long WriteAt(int handle, const void* data, std::size_t size,
                            std::uint64_t offset) = 0;

  virtual void Close(int handle) = 0;
};

// The production seam: anonymous mmap, open(2) with an OFD lock, pread/pwrite.
IStoreIo& PosixStoreIo();

}  // namespace db
