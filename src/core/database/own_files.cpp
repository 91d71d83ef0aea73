#include "database/own_files.h"

#include <algorithm>

namespace q7::core {

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + "/" + name;
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

bool Owns(const OwnPlace& place, const std::string& name) {
  const std::string key = NameKey(name);
  const std::string stem = NameKey(place.stem);
  if (!place.copies) return key == stem || StartsWith(key, stem + "-");
  const std::string database = NameKey(".Rxd");
  return StartsWith(key, stem) &&
         ((key.size() >= database.size() &&
           key.compare(key.size() - database.size(), database.size(), database) == 0) ||
          key.find(database + "-") != std::string::npos);
}

}  // namespace

std::string NameKey(std::string_view name) {
  std::string key(name);
#if defined(_WIN32)
  while (!key.empty() && (key.back() == '.' || key.back() == ' ')) key.pop_back();
  std::transform(key.begin(), key.end(), key.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
#endif
  return key;
}

std::optional<std::string> OwnFileAt(IStoreIo& io, const std::string& target, const OwnFiles& own) {
  const auto folderOf = [](const OwnPlace& place) {
    return place.folder.empty() ? std::string(".") : place.folder;
  };
  // An existing file by its identity first, so that the file is named as the program names it.
  if (const std::optional<FileIdentity> file = io.IdentityOf(target)) {
    const auto same = [&file, &io](const std::string& path) {
      const std::optional<FileIdentity> id = io.IdentityOf(path);
      return id && SameFile(*id, *file);
    };
    for (const OwnPlace& place : own.places) {
      std::vector<std::string> names;
      if (io.ListFolder(folderOf(place), &names) != OpenError::kNone) continue;
      for (const std::string& name : names) {
        if (Owns(place, name) && same(Join(place.folder, name))) return Join(place.folder, name);
      }
    }
    for (const std::string& path : own.files) {
      if (same(path)) return path;
    }
  }
  // A name of the program's, whether or not its file exists now (a journal is made with the
  // first save, a copy is built beside its name).
  const std::string leaf = LeafOf(target);
  const std::optional<FileIdentity> folder = io.IdentityOf(FolderOf(target));
  if (!folder || leaf.empty()) return std::nullopt;
  for (const OwnPlace& place : own.places) {
    const std::optional<FileIdentity> at = io.IdentityOf(folderOf(place));
    if (at && SameFile(*folder, *at) && Owns(place, leaf)) return Join(place.folder, leaf);
  }
  return std::nullopt;
}

}  // namespace q7::core
