// A store seam that passes every call to another one (the real one by default); tests derive
// from it and override only the calls they want to fail or watch.
#pragma once

#include "database/store_io.h"

class ForwardingStoreIo : public q7::core::IStoreIo {
 public:
  explicit ForwardingStoreIo(q7::core::IStoreIo& inner = q7::core::PlatformStoreIo())
      : inner_(inner) {}

  std::uint8_t* AllocatePages(std::size_t size) override { return inner_.AllocatePages(size); }
  void ReleasePages(std::uint8_t* pages, std::size_t size) override {
    inner_.ReleasePages(pages, size);
  }
  bool Exists(const std::string& path) override { return inner_.Exists(path); }
  int OpenExisting(const std::string& path, q7::core::OpenError* error) override {
    return inner_.OpenExisting(path, error);
  }
  int OpenReadOnly(const std::string& path, q7::core::OpenError* error) override {
    return inner_.OpenReadOnly(path, error);
  }
  int CreateExclusive(const std::string& path, q7::core::OpenError* error) override {
    return inner_.CreateExclusive(path, error);
  }
  int OpenOwned(const std::string& path, q7::core::OpenError* error) override {
    return inner_.OpenOwned(path, error);
  }
  int OpenPrivate(const std::string& path, q7::core::OpenError* error) override {
    return inner_.OpenPrivate(path, error);
  }
  int OpenCopy(const std::string& path, q7::core::OpenError* error) override {
    return inner_.OpenCopy(path, error);
  }
  q7::core::OpenError ListFolder(const std::string& path,
                                 std::vector<std::string>* names) override {
    return inner_.ListFolder(path, names);
  }
  bool CreateFolder(const std::string& path) override { return inner_.CreateFolder(path); }
  long long ReadAt(int handle, void* buffer, std::size_t size, std::uint64_t offset) override {
    return inner_.ReadAt(handle, buffer, size, offset);
  }
  long long WriteAt(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
    return inner_.WriteAt(handle, data, size, offset);
  }
  bool Sync(int handle) override { return inner_.Sync(handle); }
  bool Truncate(int handle, std::uint64_t size) override { return inner_.Truncate(handle, size); }
  bool FileSize(int handle, std::uint64_t* size) override { return inner_.FileSize(handle, size); }
  bool Rename(const std::string& from, const std::string& to, bool replace) override {
    return inner_.Rename(from, to, replace);
  }
  bool RemoveIfSame(const std::string& path, int handle) override {
    return inner_.RemoveIfSame(path, handle);
  }
  bool IsSame(const std::string& path, int handle) override { return inner_.IsSame(path, handle); }
  std::optional<q7::core::FileIdentity> IdentityOf(const std::string& path) override {
    return inner_.IdentityOf(path);
  }
  bool OthersMayReplace(const std::string& path) override { return inner_.OthersMayReplace(path); }
  std::string PathOf(int handle) override { return inner_.PathOf(handle); }
  bool RenameReplacesHeld() const override { return inner_.RenameReplacesHeld(); }
  bool SyncFolderOf(const std::string& path) override { return inner_.SyncFolderOf(path); }
  void Close(int handle) override { inner_.Close(handle); }

 protected:
  q7::core::IStoreIo& inner_;
};
