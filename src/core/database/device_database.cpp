#include "database/device_database.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

std::string JoinPath(const std::string& directory, const char* name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The user looks for the file in a file manager, so messages name it by its absolute path.
std::string PathForUser(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return path;
  return abs.lexically_normal().string();
}

std::string_view OpenReason(db::OpenError error, bool creating) {
  switch (error) {
    case db::OpenError::kLocked:
      return dbmsg::kReasonLocked;
    case db::OpenError::kAccessDenied:
      return creating ? dbmsg::kReasonCreateAccessDenied : dbmsg::kReasonAccessDenied;
    case db::OpenError::kNone:
    case db::OpenError::kOther:
      break;
  }
  return dbmsg::kReasonOther;
}

std::string Compose(std::string_view head, const std::string& path, std::string_view reason,
                    std::string_view tail) {
  std::string text(head);
  text += ' ';
  text += PathForUser(path);
  text += ": ";
  text += reason;
  text += ". ";
  text += tail;
  return text;
}

}  // namespace

namespace dbmsg {

std::string OpenFailed(const std::string& path, db::OpenError error) {
  return Compose("Не удалось открыть файл базы утилиты", path, OpenReason(error, false),
                 kChangesNotStored);
}

std::string CreateFailed(const std::string& path, db::OpenError error) {
  return Compose("Не удалось создать файл базы утилиты", path, OpenReason(error, true),
                 kChangesNotStored);
}

std::string OldOpenFailed(const std::string& path, db::OpenError error) {
  return Compose("Не удалось открыть предыдущий файл базы утилиты", path, OpenReason(error, false),
                 dbmsg::kMigrationPostponed);
}

}  // namespace dbmsg

TDeviceDatabase::TDeviceDatabase(db::IStoreIo& io, std::string directory)
    : io_(io), directory_(std::move(directory)) {}

TDeviceDatabase::~TDeviceDatabase() {
  Release();
}

namespace {

// Reads until `size` bytes are in or the file ends; bytes past the end stay as they were (zero).
bool ReadFully(db::IStoreIo& io, int handle, std::uint8_t* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const long long n = io.ReadAt(handle, buffer + done, size - done, done);
    if (n < 0 || static_cast<unsigned long long>(n) > size - done) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Continues short writes; an error, or a call that makes no progress, fails the whole write.
bool WriteFully(db::IStoreIo& io, int handle, const std::uint8_t* data, std::size_t size,
                std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const long long n = io.WriteAt(handle, data + done, size - done, offset + done);
    if (n <= 0 || static_cast<unsigned long long>(n) > size - done) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void TDeviceDatabase::LoadDatabase(const Notify& notify) {
  Release();
  auto say = [&notify](std::string_view text) {
    if (notify) notify(std::string(text));
  };

  DbImage = io_.AllocatePages(rec::kImageSize);
  if (DbImage == nullptr) say(dbmsg::kNoMemory);

  OldDbImage = io_.AllocatePages(rec::kOldImageSize);
  if (OldDbImage == nullptr) say(dbmsg::kNoMemoryOld);

  const std::string oldPath = OldFilePath();
  const std::string path = FilePath();
  const bool oldExists = io_.Exists(oldPath);
  const bool exists = io_.Exists(path);

  if (exists) {
    db::OpenError error = db::OpenError::kNone;
    DbFile = io_.OpenExisting(path, &error);
    if (DbFile < 0) {
      // Without the file every later save would look successful yet never reach the disk.
      say(dbmsg::OpenFailed(path, error));
      return;
    }
    if (DbImage != nullptr && !ReadFully(io_, DbFile, DbImage, rec::kImageSize)) {
      // A record that was not read looks empty; saving over it would destroy it on disk, so the
      // file is let go and every later write reports its failure.
      say(std::string(dbmsg::kReadFailed) + ". " + std::string(dbmsg::kChangesNotStored));
      io_.Close(DbFile);
      DbFile = -1;
    }
    return;
  }

  if (DbImage == nullptr) return;

  if (oldExists) {
    bool migrated = false;
    db::OpenError error = db::OpenError::kNone;
    const int oldFile = io_.OpenReadOnly(oldPath, &error);
    if (oldFile < 0) {
      say(dbmsg::OldOpenFailed(oldPath, error));
    } else {
      if (OldDbImage != nullptr) {
        if (ReadFully(io_, oldFile, OldDbImage, rec::kOldImageSize)) {
          std::memcpy(DbImage, OldDbImage, rec::kOldDefaultsOffset);
          std::memcpy(DbImage + rec::kDefaultsOffset, OldDbImage + rec::kOldDefaultsOffset,
                      rec::kSlotSize);
          migrated = true;
        } else {
          say(dbmsg::kReadOldFailed);
        }
      }
      io_.Close(oldFile);
    }
    if (!migrated) {
      // Once the new file exists the older one is never read again, so creating it now would
      // leave the older records behind for good. Run without a file; the next start retries.
      std::fill(DbImage, DbImage + rec::kImageSize, std::uint8_t{0});
      if (oldFile >= 0) say(dbmsg::kMigrationPostponed);  // a failed open said so already
      return;
    }
  }

  db::OpenError error = db::OpenError::kNone;
  DbFile = io_.Create(path, &error);
  if (DbFile < 0) {
    say(dbmsg::CreateFailed(path, error));
    return;
  }
  if (!WriteFully(io_, DbFile, DbImage, rec::kImageSize, 0)) say(dbmsg::kCreateWriteFailed);
}

bool TDeviceDatabase::WriteSlot(int index) {
  const std::uint8_t* slot = Slot(index);
  if (slot == nullptr || DbFile < 0) return false;
  return WriteFully(io_, DbFile, slot, rec::kSlotSize,
                    static_cast<std::uint64_t>(index) * rec::kSlotSize);
}

bool TDeviceDatabase::WriteDefaultsSlot() {
  return WriteSlot(rec::kDefaultsSlot);
}

int TDeviceDatabase::FindCodeUO(std::int32_t code, int skipSlot) const {
  if (DbImage == nullptr) return 0;
  for (int i = 0; i < rec::kRecordCount; ++i) {
    if (i == skipSlot) continue;
    const std::uint8_t* slot = DbImage + static_cast<std::size_t>(i) * rec::kSlotSize;
    if (rec::IsUsed(slot) && rec::GetI32(slot, rec::CodeUO) == code) return i + 1;
  }
  return 0;
}

void TDeviceDatabase::Release() {
  if (DbImage != nullptr) {
    io_.ReleasePages(DbImage, rec::kImageSize);
    DbImage = nullptr;
  }
  if (OldDbImage != nullptr) {
    io_.ReleasePages(OldDbImage, rec::kOldImageSize);
    OldDbImage = nullptr;
  }
  if (DbFile >= 0) {
    io_.Close(DbFile);
    DbFile = -1;
  }
}

std::uint8_t* TDeviceDatabase::Slot(int index) {
  if (DbImage == nullptr || index < 0 || index >= static_cast<int>(rec::kSlotCount)) {
    return nullptr;
  }
  return DbImage + static_cast<std::size_t>(index) * rec::kSlotSize;
}

const std::uint8_t* TDeviceDatabase::Slot(int index) const {
  return const_cast<TDeviceDatabase*>(this)->Slot(index);
}

std::string TDeviceDatabase::FilePath() const {
  return JoinPath(directory_, kDatabaseFileName);
}

std::string TDeviceDatabase::OldFilePath() const {
  return JoinPath(directory_, kOldDatabaseFileName);
}
