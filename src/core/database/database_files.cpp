/*
 * Reads whole database files into images and writes images out as files. Both writers go through
 * two steps: BuildFileBeside fills and syncs a file under the "-new" name, then PutFileInPlace
 * renames it and checks the result. The open handle passes from the first step to the second and
 * stays with the caller, which removes a file that was not placed and closes the handle in either
 * case.
 */
#include "database/database_files.h"

#include <algorithm>

#include "database/device_database.h"
#include "database/store_texts.h"

namespace q7::core {

int BuildFileBeside(IStoreIo& io, const std::string& path, const std::uint8_t* bytes,
                    std::size_t size, OpenError* error) {
  const std::string building = path + kNewFileSuffix;
  int file = io.CreateExclusive(building, error);
  if (file < 0 && *error == OpenError::kExists) {
    // Left by a build that a kill or a power cut cut short: the user's own file, with records.
    file = io.OpenOwned(building, error);
    // Emptied first, so a leftover longer than the new content leaves no old bytes at its end.
    if (file >= 0 && !io.Truncate(file, 0)) {
      io.Close(file);
      file = -1;
      *error = OpenError::kOther;
    }
  }
  if (file < 0) return -1;
  if (!WriteFully(io, file, bytes, size, 0) || !io.Sync(file)) {
    *error = OpenError::kOther;
    // Removed while still open, because the handle is what tells RemoveIfSame which file is meant.
    io.RemoveIfSame(building, file);
    io.Close(file);
    return -1;
  }
  return file;
}

// Neither closes `file` nor removes the built file on failure; the caller does both. The last two
// checks come after the rename, so a failure there can find the name already changed.
bool PutFileInPlace(IStoreIo& io, const std::string& path, int file, bool replace,
                    OpenError* error) {
  const std::string building = path + kNewFileSuffix;
  if (io.OthersMayReplace(path)) {
    *error = OpenError::kUnsafeFolder;
    return false;
  }
  if (!io.Rename(building, path, replace)) {
    *error = io.Exists(path) && !replace ? OpenError::kExists : OpenError::kOther;
    return false;
  }
  if (!io.IsSame(path, file)) {
    *error = OpenError::kSwapped;
    return false;
  }
  if (!io.SyncFolderOf(path)) {
    *error = OpenError::kOther;
    return false;
  }
  return true;
}

namespace {

// No length is passed, so `image` must point to at least kImageSize bytes.
int BuildBeside(IStoreIo& io, const std::string& path, const std::uint8_t* image,
                OpenError* error) {
  return BuildFileBeside(io, path, image, kImageSize, error);
}

Refusal CreateRefused(const std::string& path, OpenError error) {
  return {RefusalKind::kDatabase, TextCreateFailed(path, error)};
}

}  // namespace

Outcome<std::vector<std::uint8_t>> ReadDatabaseFile(IStoreIo& io, const std::string& path) {
  OpenError error = OpenError::kNone;
  const int file = io.OpenReadOnly(path, &error);
  if (file < 0) return Refusal{RefusalKind::kDatabase, TextOpenFailed(path, error)};
  // Asks for one byte more than an image, so a longer file shows a different size and is refused
  // below.
  const std::optional<FileStart> read = ReadStartAndClose(io, file, kImageSize + 1);
  if (!read) return Refusal{RefusalKind::kDatabase, TextOpenFailed(path, OpenError::kOther)};
  const std::vector<std::uint8_t>& bytes = read->bytes;
  if (bytes.size() == kImageSize) return bytes;
  if (bytes.size() != kOldImageSize) return Refusal{RefusalKind::kDatabase, TextNotADatabase(path)};
  // The older file: its records, and its defaults in the slot they have now.
  std::vector<std::uint8_t> image(kImageSize, 0);
  // Records keep their offsets, the defaults move from kOldDefaultsOffset to kDefaultsOffset, and
  // the slots between stay zero, which reads as empty records.
  std::copy(bytes.begin(), bytes.begin() + kOldDefaultsOffset, image.begin());
  std::copy(bytes.begin() + kOldDefaultsOffset, bytes.end(), image.begin() + kDefaultsOffset);
  return image;
}

std::optional<Refusal> WriteNewDatabaseFile(IStoreIo& io, const std::string& path,
                                            const std::uint8_t* image) {
  // Spares building a file for a taken name. The rename without replacing still decides, and a
  // name taken meanwhile comes back as kExists below.
  if (io.Exists(path)) return Refusal{RefusalKind::kDatabase, TextFileExists(path)};
  OpenError error = OpenError::kNone;
  const int file = BuildBeside(io, path, image, &error);
  if (file < 0) return CreateRefused(path + kNewFileSuffix, error);
  const bool placed = PutFileInPlace(io, path, file, false, &error);
  if (!placed) io.RemoveIfSame(path + kNewFileSuffix, file);
  io.Close(file);
  if (placed) return std::nullopt;
  if (error == OpenError::kExists) return Refusal{RefusalKind::kDatabase, TextFileExists(path)};
  return CreateRefused(path, error);
}

OpenError ReplaceDatabaseFile(IStoreIo& io, const std::string& databasePath,
                              const std::uint8_t* image, const std::function<void()>& release) {
  OpenError error = OpenError::kNone;
  const int file = BuildBeside(io, databasePath, image, &error);
  // Returns before `release` is called: when the new file cannot be built, the database stays
  // held.
  if (file < 0) return error;
  const bool heldThrough = io.RenameReplacesHeld();
  if (!heldThrough && release) release();
  const bool placed = PutFileInPlace(io, databasePath, file, true, &error);
  // Runs even when placing failed, so once the build has succeeded `release` is called exactly
  // once, here or before the rename.
  if (heldThrough && release) release();
  if (!placed) io.RemoveIfSame(databasePath + kNewFileSuffix, file);
  io.Close(file);
  return placed ? OpenError::kNone : error;
}

}  // namespace q7::core
