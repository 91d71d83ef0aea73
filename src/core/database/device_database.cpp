#include "database/device_database.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace {

std::string JoinPath(const std::string& directory, const char* name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The user looks for the file in a file manager, so messages name it by its absolute path. Paths
// are UTF-8 here; the conversions say so, or Windows would read them in its ANSI code page.
std::string PathForUser(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path abs =
      std::filesystem::absolute(std::filesystem::path(std::u8string(path.begin(), path.end())), ec);
  if (ec) return path;
  const std::u8string text = abs.lexically_normal().u8string();
  return std::string(text.begin(), text.end());
}

std::string_view OpenReason(db::OpenError error, bool creating) {
  switch (error) {
    case db::OpenError::kLocked:
      return dbmsg::kReasonLocked;
    case db::OpenError::kAccessDenied:
      return creating ? dbmsg::kReasonCreateAccessDenied : dbmsg::kReasonAccessDenied;
    case db::OpenError::kSymlink:
      return "это символическая ссылка";
    case db::OpenError::kForeignLink:
      return "это символическая ссылка другого пользователя";
    case db::OpenError::kNotRegular:
      return "это не обычный файл";
    case db::OpenError::kForeignOwner:
      return "файл принадлежит другому пользователю";
    case db::OpenError::kWrongMode:
      return "файл доступен другим пользователям";
    case db::OpenError::kExtraLinks:
      return "у файла есть другие имена (жёсткие ссылки)";
    case db::OpenError::kNone:
    case db::OpenError::kOther:
    case db::OpenError::kNotFound:
    case db::OpenError::kExists:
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

std::string JournalRefused(const std::string& path, db::OpenError error) {
  return Compose("Файл журнала базы утилиты", path, OpenReason(error, false), kChangesNotStored);
}

std::string JournalUnusable(const std::string& path, db::OpenError error) {
  return Compose("Файл журнала базы утилиты", path, OpenReason(error, true),
                 "Без него изменения записей не сохраняются.");
}

std::string RestartNeeded(const std::string& path) {
  return "Запись в файл базы утилиты " + PathForUser(path) +
         " прервана ошибкой, и вернуть прежнее содержимое записи не удалось. Запись будет "
         "завершена при следующем запуске утилиты, а до тех пор изменения записей не "
         "сохраняются: закройте утилиту и запустите её снова.";
}

std::string NoteForeign(const std::string& journalPath) {
  return "Запись журнала " + PathForUser(journalPath) +
         " относится к другому файлу базы утилиты (например, восстановленному из копии) и не "
         "применена.";
}

std::string NoteInvalid(const std::string& journalPath) {
  return "Запись журнала " + PathForUser(journalPath) +
         " указывает за пределы записей базы утилиты и не применена.";
}

std::string ReplayFailed(const std::string& path) {
  return "Не удалось завершить прерванную запись в файл базы утилиты " + PathForUser(path) + ". " +
         std::string(kChangesNotStored);
}

std::string ShortFile(const std::string& path, std::uint64_t size) {
  const std::string counts = std::to_string(size) + " байт вместо " + std::to_string(rec::kImageSize);
  if (size == 0) {
    return "Файл базы утилиты " + PathForUser(path) + " пуст (" + counts +
           "): все записи показаны пустыми.";
  }
  return "Файл базы утилиты " + PathForUser(path) + " короче, чем должен быть (" + counts +
         "): записи, которых в нём нет, показаны пустыми.";
}

std::string MigrationUnfinished(const std::string& path, const std::string& oldPath,
                                const std::string& keptAs) {
  return "Перенос записей из предыдущего файла базы утилиты " + PathForUser(oldPath) +
         " не был завершён: файл базы утилиты " + PathForUser(path) +
         " неполный. Перенос выполняется заново, неполный файл сохраняется как " +
         PathForUser(keptAs) + ".";
}

std::string OldOpenFailed(const std::string& path, db::OpenError error) {
  // A file another program holds can be read at a later start; one that cannot be read at all
  // needs the user to act first.
  return Compose("Не удалось открыть предыдущий файл базы утилиты", path, OpenReason(error, false),
                 error == db::OpenError::kLocked ? std::string(kMigrationPostponed)
                                                 : MigrationBlocked(path));
}

std::string MigrationBlocked(const std::string& oldPath) {
  return "Записи предыдущей базы утилиты не перенесены, поэтому файл базы утилиты не создан. "
         "Чтобы продолжить, закройте утилиту и замените предыдущий файл " +
         PathForUser(oldPath) +
         " исправной копией (например, из резервной копии) или, чтобы начать с пустой базы, "
         "перенесите его в другую папку. " +
         std::string(kChangesNotStored);
}

}  // namespace dbmsg

TDeviceDatabase::TDeviceDatabase(db::IStoreIo& io, std::string directory)
    : io_(io), directory_(std::move(directory)) {}

TDeviceDatabase::~TDeviceDatabase() {
  Release();
}

namespace {

// Reads until `size` bytes are in or the file ends; bytes past the end stay as they were.
// Returns the number of bytes read, or -1 when a read failed.
long long ReadFully(db::IStoreIo& io, int handle, std::uint8_t* buffer, std::size_t size,
                    std::uint64_t offset = 0) {
  std::size_t done = 0;
  while (done < size) {
    const long long n = io.ReadAt(handle, buffer + done, size - done, offset + done);
    if (n < 0 || static_cast<unsigned long long>(n) > size - done) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

// Continues short writes; an error, or a call that makes no progress, fails the whole write.
// `done` tells how far it got.
bool WriteFully(db::IStoreIo& io, int handle, const std::uint8_t* data, std::size_t size,
                std::uint64_t offset, std::size_t* done = nullptr) {
  std::size_t written = 0;
  bool ok = true;
  while (written < size) {
    const long long n = io.WriteAt(handle, data + written, size - written, offset + written);
    if (n <= 0 || static_cast<unsigned long long>(n) > size - written) {
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (done) *done = written;
  return ok;
}

// The fingerprint of a database file's 9000 slots, read in chunks; the part past the end of the
// file counts as zeros, as it does in the image.
bool FingerprintOfFile(db::IStoreIo& io, int handle, std::uint64_t* fingerprint) {
  constexpr std::size_t kChunkSlots = 120;
  std::vector<std::uint8_t> chunk(kChunkSlots * rec::kSlotSize);
  std::uint64_t sum = 0;
  for (std::size_t first = 0; first < rec::kSlotCount; first += kChunkSlots) {
    const std::size_t slots = std::min(kChunkSlots, rec::kSlotCount - first);
    std::fill(chunk.begin(), chunk.end(), std::uint8_t{0});
    if (ReadFully(io, handle, chunk.data(), slots * rec::kSlotSize, first * rec::kSlotSize) < 0) {
      return false;
    }
    for (std::size_t i = 0; i < slots; ++i) {
      sum += db::SlotHash(first + i, chunk.data() + i * rec::kSlotSize);
    }
  }
  *fingerprint = sum;
  return true;
}

}  // namespace

void TDeviceDatabase::LoadDatabase(const Notify& notify) {
  Release();
  const Say say = [&notify](std::string_view text) {
    if (notify) notify(std::string(text));
  };

  DbImage = io_.AllocatePages(rec::kImageSize);
  if (DbImage == nullptr) say(dbmsg::kNoMemory);

  OldDbImage = io_.AllocatePages(rec::kOldImageSize);
  if (OldDbImage == nullptr) say(dbmsg::kNoMemoryOld);

  const bool oldExists = io_.Exists(OldFilePath());
  if (io_.Exists(FilePath())) {
    OpenDatabase(say, oldExists);
  } else if (DbImage != nullptr) {
    CreateDatabase(say, oldExists, -1, {});
  }
}

void TDeviceDatabase::OpenDatabase(const Say& say, bool oldExists) {
  const std::string path = FilePath();
  db::OpenError error = db::OpenError::kNone;
  DbFile = io_.OpenExisting(path, &error);
  if (DbFile < 0) {
    // Without the file every later save would look successful yet never reach the disk.
    say(dbmsg::OpenFailed(path, error));
    return;
  }
  if (!RecoverJournal(say, true)) return;

  std::uint64_t size = 0;
  if (!io_.FileSize(DbFile, &size)) size = rec::kImageSize;
  if (size < rec::kImageSize && oldExists && DbImage != nullptr) {
    // Only a start cut short while migrating leaves a short file next to the older one. It may
    // hold records saved into it since, so it is kept under a name no earlier one has taken.
    std::string keptAs;
    for (int n = 1; n <= 10'000 && keptAs.empty(); ++n) {
      if (!io_.Exists(UnfinishedFilePath(n))) keptAs = UnfinishedFilePath(n);
    }
    if (keptAs.empty()) keptAs = UnfinishedFilePath();  // the rename then fails and says so
    say(dbmsg::MigrationUnfinished(path, OldFilePath(), keptAs));
    const int unfinished = DbFile;
    DbFile = -1;
    CreateDatabase(say, true, unfinished, keptAs);
    return;
  }
  if (DbImage == nullptr) return;
  if (ReadFully(io_, DbFile, DbImage, rec::kImageSize) < 0) {
    // A record that was not read looks empty; saving over it would destroy it on disk, so the
    // file is let go and every later write reports its failure.
    say(std::string(dbmsg::kReadFailed) + ". " + std::string(dbmsg::kChangesNotStored));
    CloseFile();
    return;
  }
  fingerprint_ = db::Fingerprint(DbImage);
  if (size < rec::kImageSize) say(dbmsg::ShortFile(path, size));
}

// Completes a slot write that an earlier run announced in the journal but may not have finished
// (or, for a database just created, drops a note left for a file that is gone). A journal that is
// not safely ours is refused, and the database with it.
bool TDeviceDatabase::RecoverJournal(const Say& say, bool apply) {
  const std::string jpath = JournalPath();
  db::OpenError error = db::OpenError::kNone;
  journal_ = io_.OpenOwned(jpath, &error);
  if (journal_ < 0) {
    if (error == db::OpenError::kNotFound) return true;
    say(dbmsg::JournalRefused(jpath, error));
    CloseFile();
    return false;
  }
  // The note stays until it has been dealt with: a start cut short meanwhile finds it again.
  notePending_ = true;
  // Room for more than a note, so that an oversized one is recognised as whole and reported.
  std::vector<std::uint8_t> bytes(2 * 4096);
  long long got = ReadFully(io_, journal_, bytes.data(), bytes.size());
  if (got < 0) {
    say(dbmsg::JournalRefused(jpath, db::OpenError::kOther));
    CloseFile();
    return false;
  }
  if (!apply) got = 0;
  db::JournalNote note;
  db::NoteState state = db::DecodeNote(bytes.data(), static_cast<std::size_t>(got), &note);
  if (state == db::NoteState::kValid) {
    db::DatabaseNow now;
    std::uint8_t slot[rec::kSlotSize] = {};
    now.slot = slot;
    if (!io_.FileSize(DbFile, &now.size) ||
        ReadFully(io_, DbFile, slot, sizeof slot, note.offset) < 0 ||
        !FingerprintOfFile(io_, DbFile, &now.fingerprint)) {
      say(dbmsg::ReplayFailed(FilePath()));
      CloseFile();
      return false;
    }
    state = db::CheckNote(note, now);
  }
  switch (state) {
    case db::NoteState::kNone:
      break;
    case db::NoteState::kForeign:
      say(dbmsg::NoteForeign(jpath));
      break;
    case db::NoteState::kInvalid:
      say(dbmsg::NoteInvalid(jpath));
      break;
    case db::NoteState::kValid:
      if (!ReplayNote(say, note)) return false;
      break;
  }
  // Applied and on the disk, or not to be applied: either way the note has done its part.
  notePending_ = false;
  RetireNote(false);
  return true;
}

bool TDeviceDatabase::ReplayNote(const Say& say, const db::JournalNote& note) {
  // What was read may have come from memory only (the run that wrote it was killed before its
  // sync). The note must be on the disk before the slot changes, or a power cut during the
  // replay could leave a torn slot and no note to repair it.
  if (!io_.Sync(journal_) ||
      !WriteFully(io_, DbFile, note.data.data(), note.data.size(), note.offset) ||
      !io_.Sync(DbFile)) {
    say(dbmsg::ReplayFailed(FilePath()));
    CloseFile();  // the note is kept for the next start
    return false;
  }
  return true;
}

bool TDeviceDatabase::Migrate(const Say& say) {
  const std::string oldPath = OldFilePath();
  db::OpenError error = db::OpenError::kNone;
  const int oldFile = io_.OpenReadOnly(oldPath, &error);
  if (oldFile < 0) {
    say(dbmsg::OldOpenFailed(oldPath, error));
    return false;
  }
  // Once the new file exists the older one is never read again, so creating it now would leave
  // the older records behind for good. Without them the utility runs without a file.
  bool migrated = false;
  if (OldDbImage == nullptr) {
    say(dbmsg::kMigrationPostponed);  // memory may be there at the next start
  } else if (ReadFully(io_, oldFile, OldDbImage, rec::kOldImageSize) >= 0) {
    std::memcpy(DbImage, OldDbImage, rec::kOldDefaultsOffset);
    std::memcpy(DbImage + rec::kDefaultsOffset, OldDbImage + rec::kOldDefaultsOffset,
                rec::kSlotSize);
    migrated = true;
  } else {
    say(dbmsg::kReadOldFailed);
    say(dbmsg::MigrationBlocked(oldPath));
  }
  io_.Close(oldFile);
  return migrated;
}

void TDeviceDatabase::CreateDatabase(const Say& say, bool oldExists, int replacing,
                                     const std::string& keptAs) {
  const std::string path = FilePath();
  auto giveUp = [&] {
    if (replacing >= 0) io_.Close(replacing);
  };
  if (oldExists && !Migrate(say)) {
    std::fill(DbImage, DbImage + rec::kImageSize, std::uint8_t{0});
    giveUp();
    return;
  }
  // The file is built under a name of its own and takes the database's name only once it holds
  // every byte, so a start cut short leaves no partial database behind.
  const std::string newPath = NewFilePath();
  db::OpenError error = db::OpenError::kNone;
  int file = io_.CreateExclusive(newPath, &error);
  if (file < 0 && error == db::OpenError::kExists) {
    file = io_.OpenOwned(newPath, &error);  // left by a start that was cut short
    if (file >= 0 && !io_.Truncate(file, 0)) {
      io_.Close(file);
      file = -1;
      error = db::OpenError::kOther;
    }
  }
  if (file < 0) {
    say(dbmsg::CreateFailed(path, error));
    giveUp();
    return;
  }
  // An unfinished file is moved aside, never over an earlier one.
  const bool built = WriteFully(io_, file, DbImage, rec::kImageSize, 0) && io_.Sync(file) &&
                     (replacing < 0 || io_.Rename(path, keptAs, false)) &&
                     io_.Rename(newPath, path, false) && io_.SyncFolderOf(path);
  giveUp();
  if (!built) {
    io_.RemoveIfSame(newPath, file);
    io_.Close(file);
    say(std::string(dbmsg::kCreateWriteFailed) + ". " + std::string(dbmsg::kChangesNotStored));
    return;
  }
  DbFile = file;
  fingerprint_ = db::Fingerprint(DbImage);
  if (journal_ < 0) RecoverJournal(say, false);
}

bool TDeviceDatabase::EnsureJournal() {
  if (journal_ >= 0) return true;
  const std::string jpath = JournalPath();
  db::OpenError error = db::OpenError::kNone;
  journal_ = io_.CreateExclusive(jpath, &error);
  if (journal_ < 0 && error == db::OpenError::kExists) journal_ = io_.OpenOwned(jpath, &error);
  // The note must be found after a power cut, so its name has to be on the disk too.
  if (journal_ >= 0 && !io_.SyncFolderOf(jpath)) {
    io_.RemoveIfSame(jpath, journal_);
    io_.Close(journal_);
    journal_ = -1;
    error = db::OpenError::kOther;
  }
  if (journal_ >= 0) return true;
  if (!journalNoticeGiven_) {
    journalNoticeGiven_ = true;
    writeNotice_ = dbmsg::JournalUnusable(jpath, error);
  }
  return false;
}

bool TDeviceDatabase::RetireNote(bool durably) {
  if (!io_.Truncate(journal_, 0) || (durably && !io_.Sync(journal_))) return false;
  notePending_ = false;
  return true;
}

void TDeviceDatabase::Block(int pendingSlot) {
  blocked_ = true;
  notePending_ = true;  // the journal is kept at the end of the run
  pendingSlot_ = pendingSlot;
  writeNotice_ = dbmsg::RestartNeeded(FilePath());
}

std::string TDeviceDatabase::TakeWriteNotice() {
  return std::exchange(writeNotice_, std::string());
}

bool TDeviceDatabase::WriteSlot(int index) {
  if (Slot(index) == nullptr) return false;
  const bool written = WriteSlotDurably(index);
  unsaved_[static_cast<std::size_t>(index)] = !written && !WritePending(index);
  return written;
}

void TDeviceDatabase::RevertSlot(int index, const std::uint8_t* bytes) {
  std::uint8_t* slot = Slot(index);
  if (slot == nullptr) return;
  std::memcpy(slot, bytes, rec::kSlotSize);
  unsaved_[static_cast<std::size_t>(index)] = false;
}

std::vector<int> TDeviceDatabase::UnsavedSlots() const {
  std::vector<int> slots;
  for (std::size_t i = 0; i < unsaved_.size(); ++i) {
    if (unsaved_[i]) slots.push_back(static_cast<int>(i));
  }
  return slots;
}

bool TDeviceDatabase::WriteSlotDurably(int index) {
  // One note at a time: while one waits for the next start, no other may take its place.
  if (blocked_ || DbFile < 0 || !EnsureJournal()) return false;
  const std::uint8_t* slot = Slot(index);
  db::JournalNote note;
  note.offset = static_cast<std::uint64_t>(index) * rec::kSlotSize;
  note.before.assign(rec::kSlotSize, 0);
  if (!io_.FileSize(DbFile, &note.databaseSize)) return false;
  const long long had = ReadFully(io_, DbFile, note.before.data(), rec::kSlotSize, note.offset);
  if (had < 0) return false;
  note.fingerprint = fingerprint_;
  note.data.assign(slot, slot + rec::kSlotSize);
  const std::vector<std::uint8_t> bytes = db::EncodeNote(note);

  notePending_ = true;
  if (!WriteFully(io_, journal_, bytes.data(), bytes.size(), 0) || !io_.Sync(journal_)) {
    // The slot is untouched; a note that may have reached the disk must not outlive this call.
    if (!RetireNote(true)) Block(-1);
    return false;
  }
  std::size_t done = 0;
  if (WriteFully(io_, DbFile, slot, rec::kSlotSize, note.offset, &done) && io_.Sync(DbFile)) {
    fingerprint_ = db::Refingerprint(fingerprint_, static_cast<std::size_t>(index),
                                     note.before.data(), slot);
    // The slot is on the disk, so the note is done with: applied again it would write the same
    // bytes. Emptying the journal is tidiness, not safety.
    notePending_ = false;
    RetireNote(false);
    return true;
  }
  // Put the previous bytes back, so the file holds what it held before the failed write, then
  // drop the note for good. If either fails the note stays, the next start completes the write
  // instead of leaving a torn slot, and nothing else is written meanwhile. A write refused before
  // it moved a byte changed nothing that needs putting back.
  const std::uint64_t end = note.offset + rec::kSlotSize;
  const bool restored =
      done == 0 ||
      (WriteFully(io_, DbFile, note.before.data(), static_cast<std::size_t>(had), note.offset) &&
       (note.databaseSize >= end || io_.Truncate(DbFile, note.databaseSize)) && io_.Sync(DbFile));
  if (!restored || !RetireNote(true)) Block(index);
  return false;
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

void TDeviceDatabase::CloseFile() {
  if (journal_ >= 0) {
    // An empty journal is removed; one that still holds a note is left for the next start.
    if (!notePending_) io_.RemoveIfSame(JournalPath(), journal_);
    io_.Close(journal_);
    journal_ = -1;
  }
  notePending_ = false;
  if (DbFile >= 0) {
    io_.Close(DbFile);
    DbFile = -1;
  }
}

void TDeviceDatabase::Release() {
  unsaved_.assign(rec::kSlotCount, false);
  blocked_ = false;
  pendingSlot_ = -1;
  fingerprint_ = 0;
  writeNotice_.clear();
  journalNoticeGiven_ = false;
  if (DbImage != nullptr) {
    io_.ReleasePages(DbImage, rec::kImageSize);
    DbImage = nullptr;
  }
  if (OldDbImage != nullptr) {
    io_.ReleasePages(OldDbImage, rec::kOldImageSize);
    OldDbImage = nullptr;
  }
  CloseFile();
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

std::string TDeviceDatabase::JournalPath() const {
  return FilePath() + kJournalSuffix;
}

std::string TDeviceDatabase::NewFilePath() const {
  return FilePath() + kNewFileSuffix;
}

std::string TDeviceDatabase::UnfinishedFilePath(int number) const {
  std::string path = FilePath() + kUnfinishedFileSuffix;
  if (number > 1) path += "-" + std::to_string(number);
  return path;
}
