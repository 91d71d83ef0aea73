// A store seam for kill tests: it kills its own process at the n-th call that changes the disk.
// POSIX only (it signals itself).
#pragma once

#include <signal.h>
#include <unistd.h>

#include <string>

#include "support/forwarding_store_io.h"

// A store seam that kills its own process at the n-th call that changes the disk (a creation, a
// write, a sync, a truncation, a rename, a removal): just before it, or, for a write, once half
// of its bytes went, as a power cut or a kill in the middle of a large write would.
class DyingStoreIo final : public ForwardingStoreIo {
 public:
  enum class Where { kBefore, kHalfway };
  DyingStoreIo(int dieAt, Where where) : dieAt_(dieAt), where_(where) {}
  int Changes() const { return changes_; }

  int CreateExclusive(const std::string& path, q7::core::OpenError* error) override {
    Step();
    return inner_.CreateExclusive(path, error);
  }
  long long WriteAt(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
    if (++changes_ == dieAt_) {
      if (where_ == Where::kHalfway) (void)inner_.WriteAt(handle, data, size / 2, offset);
      Die();
    }
    return inner_.WriteAt(handle, data, size, offset);
  }
  bool Sync(int handle) override {
    Step();
    return inner_.Sync(handle);
  }
  bool Truncate(int handle, std::uint64_t size) override {
    Step();
    return inner_.Truncate(handle, size);
  }
  bool Rename(const std::string& from, const std::string& to, bool replace) override {
    Step();
    return inner_.Rename(from, to, replace);
  }
  bool RemoveIfSame(const std::string& path, int handle) override {
    Step();
    return inner_.RemoveIfSame(path, handle);
  }
  bool SyncFolderOf(const std::string& path) override {
    Step();
    return inner_.SyncFolderOf(path);
  }

 private:
  void Step() {
    if (++changes_ == dieAt_) Die();
  }
  [[noreturn]] static void Die() {
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
  }
  int changes_ = 0;
  const int dieAt_;
  const Where where_;
};
