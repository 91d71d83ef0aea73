// A store seam over the platform's real one that fails chosen calls and shortens transfers, plus
// small helpers for database tests (a temporary folder, whole-file reads and writes).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "database/device_database.h"
#include "database/store_io.h"
#include "support/forwarding_store_io.h"

namespace dbtest {

enum class Op {
  kAllocate,
  kExists,
  kOpenExisting,
  kOpenReadOnly,
  kCreate,
  kOpenOwned,
  kRead,
  kWrite,
  kSync,
  kTruncate,
  kFileSize,
  kRename,
  kSyncFolder,
  kOpenPrivate,
  kOpenCopy,
  kListFolder,
  kCreateFolder
};

class FaultStoreIo final : public ForwardingStoreIo {
 public:
  explicit FaultStoreIo(q7::core::IStoreIo& inner = q7::core::PlatformStoreIo())
      : ForwardingStoreIo(inner) {}

  // The n-th call (1-based, counted per kind) of `op` fails; opens fail with `error`.
  void FailNth(Op op, int n, q7::core::OpenError error = q7::core::OpenError::kOther) {
    fail_[op] = n;
    failError_ = error;
  }
  // Every call of `op` from the n-th on fails (a full disk, a folder made read-only).
  void FailFrom(Op op, int n) { failFrom_[op] = n; }
  // Every read or write call transfers at most `bytes` bytes.
  void CapTransfers(Op op, std::size_t bytes) { cap_[op] = bytes; }

  int Calls(Op op) const {
    auto it = calls_.find(op);
    return it == calls_.end() ? 0 : it->second;
  }
  int LivePages() const { return livePages_; }
  int OpenHandles() const { return openHandles_; }

  std::uint8_t* AllocatePages(std::size_t size) override {
    if (Fails(Op::kAllocate)) return nullptr;
    std::uint8_t* p = inner_.AllocatePages(size);
    if (p) ++livePages_;
    return p;
  }
  void ReleasePages(std::uint8_t* pages, std::size_t size) override {
    if (pages) --livePages_;
    inner_.ReleasePages(pages, size);
  }
  bool Exists(const std::string& path) override {
    if (Fails(Op::kExists)) return false;
    return inner_.Exists(path);
  }
  int OpenExisting(const std::string& path, q7::core::OpenError* error) override {
    return Open(Op::kOpenExisting, error, [&] { return inner_.OpenExisting(path, error); });
  }
  int OpenReadOnly(const std::string& path, q7::core::OpenError* error) override {
    return Open(Op::kOpenReadOnly, error, [&] { return inner_.OpenReadOnly(path, error); });
  }
  int CreateExclusive(const std::string& path, q7::core::OpenError* error) override {
    return Open(Op::kCreate, error, [&] { return inner_.CreateExclusive(path, error); });
  }
  int OpenOwned(const std::string& path, q7::core::OpenError* error) override {
    return Open(Op::kOpenOwned, error, [&] { return inner_.OpenOwned(path, error); });
  }
  int OpenCopy(const std::string& path, q7::core::OpenError* error) override {
    return Open(Op::kOpenCopy, error, [&] { return inner_.OpenCopy(path, error); });
  }
  q7::core::OpenError ListFolder(const std::string& path,
                                 std::vector<std::string>* names) override {
    return Fails(Op::kListFolder) ? q7::core::OpenError::kOther : inner_.ListFolder(path, names);
  }
  bool CreateFolder(const std::string& path) override {
    return !Fails(Op::kCreateFolder) && inner_.CreateFolder(path);
  }
  int OpenPrivate(const std::string& path, q7::core::OpenError* error) override {
    return Open(Op::kOpenPrivate, error, [&] { return inner_.OpenPrivate(path, error); });
  }
  long long ReadAt(int handle, void* buffer, std::size_t size, std::uint64_t offset) override {
    if (Fails(Op::kRead)) return -1;
    return inner_.ReadAt(handle, buffer, Capped(Op::kRead, size), offset);
  }
  long long WriteAt(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
    if (Fails(Op::kWrite)) return -1;
    return inner_.WriteAt(handle, data, Capped(Op::kWrite, size), offset);
  }
  bool Sync(int handle) override { return !Fails(Op::kSync) && inner_.Sync(handle); }
  bool Truncate(int handle, std::uint64_t size) override {
    return !Fails(Op::kTruncate) && inner_.Truncate(handle, size);
  }
  bool FileSize(int handle, std::uint64_t* size) override {
    return !Fails(Op::kFileSize) && inner_.FileSize(handle, size);
  }
  bool Rename(const std::string& from, const std::string& to, bool replace) override {
    return !Fails(Op::kRename) && inner_.Rename(from, to, replace);
  }
  bool SyncFolderOf(const std::string& path) override {
    return !Fails(Op::kSyncFolder) && inner_.SyncFolderOf(path);
  }
  void Close(int handle) override {
    if (handle >= 0) --openHandles_;
    inner_.Close(handle);
  }

 private:
  bool Fails(Op op) {
    const int n = ++calls_[op];
    auto it = fail_.find(op);
    if (it != fail_.end() && it->second == n) return true;
    auto from = failFrom_.find(op);
    return from != failFrom_.end() && n >= from->second;
  }
  std::size_t Capped(Op op, std::size_t size) const {
    auto it = cap_.find(op);
    return it == cap_.end() ? size : std::min(size, it->second);
  }
  template <typename F>
  int Open(Op op, q7::core::OpenError* error, F open) {
    if (Fails(op)) {
      if (error) *error = failError_;
      return -1;
    }
    const int h = open();
    if (h >= 0) ++openHandles_;
    return h;
  }

  std::map<Op, int> calls_;
  std::map<Op, int> fail_;
  std::map<Op, int> failFrom_;
  std::map<Op, std::size_t> cap_;
  q7::core::OpenError failError_ = q7::core::OpenError::kOther;
  int livePages_ = 0;
  int openHandles_ = 0;
};

// A disk that fails in the middle of a slot write: once armed, the next write at an offset other
// than 0 (the journal's notes go to 0, slots elsewhere) puts only its first `bytes` bytes, and
// every later such write, and every truncation, fails, so the slot can be neither completed nor
// put back.
class TearingStoreIo final : public ForwardingStoreIo {
 public:
  using ForwardingStoreIo::ForwardingStoreIo;

  void TearNextSlotWrite(std::size_t bytes) {
    tearAt_ = bytes;
    armed_ = true;
    torn_ = false;
  }
  void Heal() { armed_ = false; }
  int Writes() const { return writes_; }

  bool Truncate(int handle, std::uint64_t size) override {
    if (armed_ && torn_) return false;
    return inner_.Truncate(handle, size);
  }

  long long WriteAt(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
    ++writes_;
    if (!armed_ || offset == 0) return inner_.WriteAt(handle, data, size, offset);
    if (torn_) return -1;
    torn_ = true;
    return inner_.WriteAt(handle, data, std::min(size, tearAt_), offset);
  }

 private:
  std::size_t tearAt_ = 0;
  bool armed_ = false;
  bool torn_ = false;
  int writes_ = 0;
};

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  // A new folder with a random name, created by this call alone (the creation fails on a name
  // that exists), so no one else can have prepared it.
  TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate = base / ("q7db-" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) {
        std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
        const std::u8string utf8 = candidate.u8string();  // the store takes UTF-8 paths
        path_.assign(utf8.begin(), utf8.end());
      }
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) {
      std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
      std::filesystem::remove_all(path_, ec);
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Joined with the system's own separator, as the store names its files in messages.
  std::string File(const char* name) const {
    return path_ + static_cast<char>(std::filesystem::path::preferred_separator) + name;
  }
  std::string NewFile() const { return File(q7::core::kDatabaseFileName); }
  std::string OldFile() const { return File(q7::core::kOldDatabaseFileName); }

 private:
  std::string path_;
};

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::u8string(path.begin(), path.end()), ec);
}

// Deterministic pseudo-random bytes (a small xorshift, so fixtures are the same on every run).
inline Bytes RandomBytes(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  std::uint32_t x = seed ? seed : 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

// A filled slot whose every byte depends on `tag`, with `Used` = 1 and the given device code.
inline std::array<std::uint8_t, q7::core::kSlotSize> TaggedSlot(std::uint32_t tag,
                                                                std::int32_t code) {
  std::array<std::uint8_t, q7::core::kSlotSize> s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(tag * 31 + i * 7 + 1);
  q7::core::SetU8(s.data(), q7::core::Used, 1);
  q7::core::SetI32(s.data(), q7::core::CodeUO, code);
  return s;
}

// Collects the store's messages.
struct Messages {
  std::vector<std::string> list;
  q7::core::TDeviceDatabase::Notify Sink() {
    return [this](const q7::core::Refusal& r) { list.push_back(r.text); };
  }
};

}  // namespace dbtest
