// An in-memory file seam for editor tests: one database file held as bytes, every write
// recorded (offset, size), and a switch that fails writes from a chosen call on.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "database/store_io.h"

class MemoryStoreIo : public db::IStoreIo {
 public:
  struct Write {
    std::uint64_t offset;
    std::size_t size;
  };

  std::uint8_t* AllocatePages(std::size_t size) override {
    return static_cast<std::uint8_t*>(std::calloc(size, 1));
  }
  void ReleasePages(std::uint8_t* pages, std::size_t) override { std::free(pages); }

  bool Exists(const std::string& path) override { return files.count(Name(path)) != 0; }
  int OpenExisting(const std::string& path, db::OpenError* error) override {
    if (refuseOpen || !Exists(path)) {
      if (error) *error = db::OpenError::kLocked;
      return -1;
    }
    return Handle(path);
  }
  int OpenReadOnly(const std::string& path, db::OpenError* error) override {
    return OpenExisting(path, error);
  }
  int Create(const std::string& path, db::OpenError* error) override {
    if (refuseOpen) {
      if (error) *error = db::OpenError::kAccessDenied;
      return -1;
    }
    files[Name(path)].clear();
    return Handle(path);
  }
  long long ReadAt(int handle, void* buffer, std::size_t size, std::uint64_t offset) override {
    const std::string& f = files[handles.at(handle)];
    if (offset >= f.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, f.size() - offset);
    std::memcpy(buffer, f.data() + offset, n);
    return static_cast<long long>(n);
  }
  long long WriteAt(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
    if (failWrites) return -1;
    std::string& f = files[handles.at(handle)];
    if (f.size() < offset + size) f.resize(offset + size, '\0');
    std::memcpy(f.data() + offset, data, size);
    writes.push_back({offset, size});
    return static_cast<long long>(size);
  }
  void Close(int handle) override { handles.erase(handle); }

  // The database file's bytes.
  std::string& File() { return files["InfoProgram.Rxd"]; }

  std::map<std::string, std::string> files;  // by file name
  std::vector<Write> writes;
  bool failWrites = false;
  bool refuseOpen = false;

 private:
  static std::string Name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  int Handle(const std::string& path) {
    const int h = next_++;
    handles[h] = Name(path);
    return h;
  }
  std::map<int, std::string> handles;
  int next_ = 3;
};
