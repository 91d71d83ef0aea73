// TDeviceDatabase: the in-memory image of all 9000 slots and the database file that mirrors it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "database/record_layout.h"
#include "database/slot_journal.h"
#include "database/store_io.h"

inline constexpr const char* kDatabaseFileName = "InfoProgram.Rxd";
inline constexpr const char* kOldDatabaseFileName = "ProgramInfo.Rxd";
// Beside the database: the note of the slot write in progress, and a new database being built.
inline constexpr const char* kJournalSuffix = "-journal";
inline constexpr const char* kNewFileSuffix = "-new";
inline constexpr const char* kUnfinishedFileSuffix = "-unfinished";

class TDeviceDatabase {
 public:
  // A message for the user, shown in a box with caption "Внимание" and an OK button (UTF-8).
  using Notify = std::function<void(const std::string& text)>;

  // `directory` is where the two database files live ("" = the current directory).
  explicit TDeviceDatabase(db::IStoreIo& io = db::PlatformStoreIo(), std::string directory = {});
  ~TDeviceDatabase();
  TDeviceDatabase(const TDeviceDatabase&) = delete;
  TDeviceDatabase& operator=(const TDeviceDatabase&) = delete;

  // Allocation, opening or creation, migration from the older file; every failure is reported
  // through `notify` and loading goes on. A new database file is built beside its final name and
  // put in place whole, so a start that is cut short never leaves a partial database behind.
  void LoadDatabase(const Notify& notify);

  // Durable 545-byte write of slot `index` (0..8999): a note of the slot's bytes before and after
  // is written to the journal and synced, then the slot is written and synced, then the note is
  // retired. True only once the bytes are on the disk. False when any step failed, when the file
  // is not open, when there is no image, or while an earlier write waits for the next start.
  // After a failure the file holds the slot's previous bytes, unless WritePending says otherwise.
  bool WriteSlot(int index);
  bool WriteDefaultsSlot();

  // Whether a failed write of slot `index` could be neither completed nor undone: its note stays
  // in the journal and the next start completes it, so the slot in memory keeps the written
  // bytes. Until then no slot is written at all.
  bool WritePending(int index) const { return index >= 0 && index == pendingSlot_; }

  // Why writes fail, once per cause (the journal cannot be used; a write waits for the next
  // start), as a message for a box with caption "Внимание"; empty when there is nothing new.
  std::string TakeWriteNotice();

  // Puts `bytes` back into slot `index` after a write of it failed, as the file still holds them.
  void RevertSlot(int index, const std::uint8_t* bytes);
  // Slots whose bytes in memory did not reach the file and will not at the next start (their
  // last write failed or found no file), in ascending order.
  std::vector<int> UnsavedSlots() const;

  // 1-based number of the first filled record (slots 0..8998, `Used` = 1) holding `code`,
  // skipping slot `skipSlot`; 0 when there is none or no image.
  int FindCodeUO(std::int32_t code, int skipSlot) const;

  // Releases both images and closes the file. Safe to call twice.
  void Release();

  bool HasImage() const { return DbImage != nullptr; }
  bool FileOpen() const { return DbFile >= 0; }

  // Slot `index` (0..8999) of the image; nullptr without an image or for an index out of range.
  std::uint8_t* Slot(int index);
  const std::uint8_t* Slot(int index) const;
  // Slot of record n (1..9000: 9000 addresses the defaults slot).
  std::uint8_t* Record(int n) { return Slot(n - 1); }
  const std::uint8_t* Record(int n) const { return Slot(n - 1); }
  std::uint8_t* Defaults() { return Slot(rec::kDefaultsSlot); }
  const std::uint8_t* Defaults() const { return Slot(rec::kDefaultsSlot); }

  std::uint8_t* Image() { return DbImage; }
  const std::uint8_t* Image() const { return DbImage; }

  std::string FilePath() const;
  std::string OldFilePath() const;
  std::string JournalPath() const;
  std::string NewFilePath() const;
  // Where a short database left by an unfinished migration is kept: the first of
  // "<database>-unfinished", "<database>-unfinished-2", ... that is free.
  std::string UnfinishedFilePath(int number = 1) const;

 private:
  using Say = std::function<void(std::string_view)>;

  void OpenDatabase(const Say& say, bool oldExists);
  bool RecoverJournal(const Say& say, bool apply);
  bool ReplayNote(const Say& say, const db::JournalNote& note);
  // Builds the image from the older file (when it exists) and puts a new file in place of the
  // database; `replacing` is the handle of an unfinished one to be kept aside as `keptAs`, or -1.
  void CreateDatabase(const Say& say, bool oldExists, int replacing, const std::string& keptAs);
  bool Migrate(const Say& say);
  bool WriteSlotDurably(int index);
  bool EnsureJournal();
  // Empties the journal (and, `durably`, syncs that); false when it could not.
  bool RetireNote(bool durably);
  void Block(int pendingSlot);
  void CloseFile();

  db::IStoreIo& io_;
  std::string directory_;
  std::uint8_t* DbImage = nullptr;     // kImageSize bytes, or nullptr
  std::uint8_t* OldDbImage = nullptr;  // kOldImageSize bytes, or nullptr
  int DbFile = -1;
  int journal_ = -1;  // opened with the first write, or at start-up when one was left
  // The journal holds a note that is not retired: it must not be overwritten, and the journal is
  // kept at the end of the run for the next start.
  bool notePending_ = false;
  // A note could not be retired after a failed write: nothing more is written this run.
  bool blocked_ = false;
  int pendingSlot_ = -1;  // the slot the next start completes, or -1
  std::uint64_t fingerprint_ = 0;  // of the file's 9000 slots as they are on the disk
  std::string writeNotice_;
  bool journalNoticeGiven_ = false;
  std::vector<bool> unsaved_ = std::vector<bool>(rec::kSlotCount);
};

// Message texts of the store (UTF-8), for tests and the window layer.
namespace dbmsg {
inline constexpr std::string_view kNoMemory = "Нет памяти для открытия базы данных утилиты";
inline constexpr std::string_view kNoMemoryOld =
    "Нет памяти для открытия предыдущей базы данных утилиты";
inline constexpr std::string_view kReadFailed = "Не удалось выполнить чтение из файла базы утилиты";
inline constexpr std::string_view kReadOldFailed =
    "Не удалось выполнить чтение из предыдущего файла базы утилиты";
inline constexpr std::string_view kCreateWriteFailed =
    "Не удалось выполнить создание файла базы утилиты";
inline constexpr std::string_view kWriteFailed = "Ошибка записи информации в базу утилиты";

// Why a database file could not be opened or created, as it reads after the file name.
inline constexpr std::string_view kReasonLocked =
    "файл занят другой копией утилиты или другой программой";
inline constexpr std::string_view kReasonAccessDenied = "нет прав доступа к файлу";
inline constexpr std::string_view kReasonCreateAccessDenied = "нет прав доступа к файлу или папке";
inline constexpr std::string_view kReasonOther = "файл недоступен";
inline constexpr std::string_view kChangesNotStored = "Изменения записей не будут сохранены.";
// The older file exists but its records could not be carried over this time (it is held, or no
// memory); the new file is not created.
inline constexpr std::string_view kMigrationPostponed =
    "Записи предыдущей базы утилиты не перенесены, поэтому файл базы утилиты не создан: перенос "
    "будет выполнен при следующем запуске. Изменения записей не будут сохранены.";

// The database file exists but could not be opened (`path` as the user should find it):
// "Не удалось открыть файл базы утилиты <path>: <reason>. Изменения записей не будут сохранены."
std::string OpenFailed(const std::string& path, db::OpenError error);
// The database file could not be created:
// "Не удалось создать файл базы утилиты <path>: <reason>. Изменения записей не будут сохранены."
std::string CreateFailed(const std::string& path, db::OpenError error);
// A side file of the database (its journal) that must not be used, found at start-up:
// "Файл журнала базы утилиты <path>: <reason>. " + kChangesNotStored
std::string JournalRefused(const std::string& path, db::OpenError error);
// The journal could not be created or used for a write after start-up.
std::string JournalUnusable(const std::string& path, db::OpenError error);
// A failed write that could be neither completed nor undone: its note waits for the next start.
std::string RestartNeeded(const std::string& path);
// A journal note that is not applied: for another database file, or pointing outside the slots.
std::string NoteForeign(const std::string& journalPath);
std::string NoteInvalid(const std::string& journalPath);
// A write that a journal note announced could not be completed.
std::string ReplayFailed(const std::string& path);
// The database file holds fewer bytes than the 9000 slots (no older file to migrate from).
std::string ShortFile(const std::string& path, std::uint64_t size);
// The database file is short while the older file exists: its migration did not finish, and it
// is kept as `keptAs` while the migration runs again.
std::string MigrationUnfinished(const std::string& path, const std::string& oldPath,
                                const std::string& keptAs);
// The older database file exists but could not be opened for migration:
// "Не удалось открыть предыдущий файл базы утилиты <path>: <reason>. " followed by
// kMigrationPostponed when another program holds it, MigrationBlocked otherwise.
std::string OldOpenFailed(const std::string& path, db::OpenError error);
// The older file cannot be read: the records are not carried over, and what the user can do.
std::string MigrationBlocked(const std::string& oldPath);
}  // namespace dbmsg
