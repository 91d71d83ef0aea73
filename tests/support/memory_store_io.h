// An in-memory file system behind the store seam: files are byte strings reached by name or by
// open handle, every change is logged in order (for the power-loss model), writes to the
// database file are listed (offset, size), and switches fail writes or refuse opens.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/store_io.h"

class MemoryStoreIo : public q7::core::IStoreIo {
 public:
  struct Write {
    std::uint64_t offset;
    std::size_t size;
  };
  // One change of the file system, in the order it was made.
  struct Change {
    enum Kind { kWrite, kTruncate, kSync, kCreate, kRename, kRemove, kSyncFolder } kind;
    std::uint64_t inode = 0;
    std::uint64_t offset = 0;  // kWrite: where; kTruncate: the new size
    std::string bytes;         // kWrite: what
    std::string name;          // kCreate, kRename (the new name), kRemove
    std::string from;          // kRename: the old name
  };
  struct Node {
    std::uint64_t inode = 0;
    std::string bytes;
  };

  std::uint8_t* AllocatePages(std::size_t size) override {
    return static_cast<std::uint8_t*>(std::calloc(size, 1));
  }
  void ReleasePages(std::uint8_t* pages, std::size_t) override { std::free(pages); }

  bool Exists(const std::string& path) override { return names.count(Name(path)) != 0; }
  int OpenExisting(const std::string& path, q7::core::OpenError* error) override {
    if (refuseOpen) return Refuse(q7::core::OpenError::kLocked, error);
    return OpenNamed(path, error);
  }
  int OpenReadOnly(const std::string& path, q7::core::OpenError* error) override {
    return OpenExisting(path, error);
  }
  int CreateExclusive(const std::string& path, q7::core::OpenError* error) override {
    if (refuseOpen) return Refuse(q7::core::OpenError::kAccessDenied, error);
    const std::string name = Name(path);
    if (names.count(name)) return Refuse(q7::core::OpenError::kExists, error);
    auto node = std::make_shared<Node>();
    node->inode = nextInode++;
    names[name] = node;
    log.push_back({Change::kCreate, node->inode, 0, {}, name, {}});
    return Handle(node);
  }
  int OpenOwned(const std::string& path, q7::core::OpenError* error) override {
    if (!Exists(path)) return Refuse(q7::core::OpenError::kNotFound, error);
    return OpenNamed(path, error);
  }
  int OpenPrivate(const std::string& path, q7::core::OpenError* error) override {
    if (refuseOpen) return Refuse(q7::core::OpenError::kAccessDenied, error);
    const std::string name = Name(path);
    if (!names.count(name)) return CreateExclusive(path, error);
    const int h = OpenNamed(path, error);
    Truncate(h, 0);
    return h;
  }
  int OpenCopy(const std::string& path, q7::core::OpenError* error) override {
    return OpenNamed(path, error);
  }
  // One flat folder: every name is in it.
  q7::core::OpenError ListFolder(const std::string&, std::vector<std::string>* list) override {
    list->clear();
    for (const auto& [name, node] : names) list->push_back(name);
    return q7::core::OpenError::kNone;
  }
  bool CreateFolder(const std::string&) override { return true; }
  long long ReadAt(int handle, void* buffer, std::size_t size, std::uint64_t offset) override {
    const std::string& f = handles.at(handle)->bytes;
    if (offset >= f.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, f.size() - offset);
    std::memcpy(buffer, f.data() + offset, n);
    return static_cast<long long>(n);
  }
  long long WriteAt(int handle, const void* data, std::size_t size, std::uint64_t offset) override {
    if (failWrites) return -1;
    Node& node = *handles.at(handle);
    if (node.bytes.size() < offset + size) node.bytes.resize(offset + size, '\0');
    std::memcpy(node.bytes.data() + offset, data, size);
    if (IsDatabase(node)) writes.push_back({offset, size});
    log.push_back({Change::kWrite,
                   node.inode,
                   offset,
                   std::string(static_cast<const char*>(data), size),
                   {},
                   {}});
    return static_cast<long long>(size);
  }
  bool Sync(int handle) override {
    log.push_back({Change::kSync, handles.at(handle)->inode, 0, {}, {}, {}});
    return true;
  }
  bool Truncate(int handle, std::uint64_t size) override {
    Node& node = *handles.at(handle);
    node.bytes.resize(size, '\0');
    log.push_back({Change::kTruncate, node.inode, size, {}, {}, {}});
    return true;
  }
  bool FileSize(int handle, std::uint64_t* size) override {
    *size = handles.at(handle)->bytes.size();
    return true;
  }
  bool Rename(const std::string& from, const std::string& to, bool replace) override {
    const std::string a = Name(from), b = Name(to);
    if (!names.count(a) || (!replace && names.count(b))) return false;
    if (replace && names.count(b) && !renameReplacesHeld && Held(names[b])) return false;
    names[b] = names[a];
    names.erase(a);
    log.push_back({Change::kRename, names[b]->inode, 0, {}, b, a});
    calls.push_back("rename " + b);
    return true;
  }
  bool RemoveIfSame(const std::string& path, int handle) override {
    auto it = names.find(Name(path));
    if (it == names.end() || it->second != handles.at(handle)) return false;
    log.push_back({Change::kRemove, it->second->inode, 0, {}, it->first, {}});
    names.erase(it);
    return true;
  }
  bool SyncFolderOf(const std::string&) override {
    log.push_back({Change::kSyncFolder, 0, 0, {}, {}, {}});
    return true;
  }
  void Close(int handle) override {
    if (handles.count(handle)) calls.push_back("close " + std::to_string(handles[handle]->inode));
    handles.erase(handle);
  }
  bool IsSame(const std::string& path, int handle) override {
    auto it = names.find(Name(path));
    return it != names.end() && handles.count(handle) && it->second == handles.at(handle);
  }
  // One flat folder: a file by its name alone.
  std::optional<q7::core::FileIdentity> IdentityOf(const std::string& path) override {
    auto it = names.find(Name(path));
    if (it == names.end()) return std::nullopt;
    return q7::core::FileIdentity{1, it->second->inode};
  }
  bool OthersMayReplace(const std::string&) override { return othersMayReplace; }
  std::string PathOf(int handle) override {
    for (const auto& [name, node] : names) {
      if (handles.count(handle) && node == handles.at(handle)) return name;
    }
    return {};
  }
  bool RenameReplacesHeld() const override { return renameReplacesHeld; }

  // The bytes of a file by name (created empty when missing).
  std::string& File(const std::string& name = "InfoProgram.Rxd") {
    auto& node = names[name];
    if (!node) {
      node = std::make_shared<Node>();
      node->inode = nextInode++;
    }
    return node->bytes;
  }
  bool Has(const std::string& name) const { return names.count(name) != 0; }

  std::map<std::string, std::shared_ptr<Node>> names;  // by file name
  std::vector<Write> writes;                           // to the database file
  std::vector<Change> log;
  std::vector<std::string>
      calls;  // renames and closes, in order ("rename <name>", "close <inode>")
  bool failWrites = false;
  bool refuseOpen = false;
  bool othersMayReplace = false;
  bool renameReplacesHeld = true;
  std::uint64_t nextInode = 1;

 private:
  bool Held(const std::shared_ptr<Node>& node) const {
    for (const auto& [h, n] : handles) {
      if (n == node) return true;
    }
    return false;
  }
  static std::string Name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  bool IsDatabase(const Node& node) const {
    auto it = names.find("InfoProgram.Rxd");
    return it != names.end() && it->second.get() == &node;
  }
  static int Refuse(q7::core::OpenError why, q7::core::OpenError* error) {
    if (error) *error = why;
    return -1;
  }
  int OpenNamed(const std::string& path, q7::core::OpenError* error) {
    auto it = names.find(Name(path));
    if (it == names.end()) return Refuse(q7::core::OpenError::kNotFound, error);
    return Handle(it->second);
  }
  int Handle(const std::shared_ptr<Node>& node) {
    const int h = next_++;
    handles[h] = node;
    return h;
  }
  std::map<int, std::shared_ptr<Node>> handles;
  int next_ = 3;
};
