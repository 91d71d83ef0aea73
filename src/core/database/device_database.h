// TDeviceDatabase: the in-memory image of all 9000 slots and the database file that mirrors it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "database/device_store.h"
#include "database/slot_journal.h"
#include "database/store_io.h"
#include "database/store_texts.h"
#include "records/record_layout.h"

namespace q7::core {

inline constexpr const char* kDatabaseFileName = "InfoProgram.Rxd";
inline constexpr const char* kOldDatabaseFileName = "ProgramInfo.Rxd";
// Beside the database: the note of the slot write in progress, and a new database being built.
inline constexpr const char* kJournalSuffix = "-journal";
inline constexpr const char* kNewFileSuffix = "-new";
inline constexpr const char* kUnfinishedFileSuffix = "-unfinished";

// The local database file: the default home of the records, one installer's own.
class TDeviceDatabase final : public DeviceStore {
 public:
  // `directory` is where the two database files live ("" = the current directory).
  explicit TDeviceDatabase(IStoreIo& io = PlatformStoreIo(), std::string directory = {});
  ~TDeviceDatabase() override;

  // Allocation, opening or creation, migration from the older file; every failure is reported
  // through `notify` and loading goes on. A new database file is built beside its final name and
  // put in place whole, so a start that is cut short never leaves a partial database behind.
  void LoadDatabase(const Notify& notify) override;

  // What the records in memory hold that no save would have written (device codes out of range
  // or held twice, damaged defaults), as one message naming the records; nothing when there is
  // nothing to say or no image. Changes nothing.
  std::optional<Refusal> CheckRecords() const;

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
  bool WritePending(int index) const override { return index >= 0 && index == m_pendingSlot; }

  // Why writes fail, once per cause (the journal cannot be used; a write waits for the next
  // start), as a message for a box with caption "Внимание"; empty when there is nothing new.
  std::optional<Refusal> TakeWriteNotice() override;

  // Puts `bytes` back into slot `index` after a write of it failed, as the file still holds them.
  void RevertSlot(int index, const std::uint8_t* bytes) override;
  // Slots whose bytes in memory did not reach the file and will not at the next start (their
  // last write failed or found no file), in ascending order.
  std::vector<int> UnsavedSlots() const override;

  // The interface of a home: WriteSlot with the outcome spelled out.
  WriteResult Write(int index, WriteKind kind) override;
  bool Writable() const override { return FileOpen(); }
  std::string Location() const override { return TextFileLocation(FilePath()); }
  // The database, the older one, the files beside them, and the file held open (where a link of
  // the user's own leads).
  OwnFiles Files() const override;

  // Releases both images and closes the file. Safe to call twice.
  void Release() override;

  bool FileOpen() const { return DbFile >= 0; }
  // The database file's 9000 slots as they are on the disk (a short file padded with zeros),
  // for a copy of it; false when it is not open or its last write waits for the next start.
  bool ReadFileImage(std::vector<std::uint8_t>* image) const;
  // `size` bytes of the file from `offset` on (zeros past its end), on the same terms.
  bool ReadFileAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) const;

  std::string FilePath() const;
  // Where the file held open really is (a link of the user's own followed); "" when none is held
  // or the system cannot tell a name that still names it.
  std::string HeldPath(IStoreIo& io) const;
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
  bool ReplayNote(const Say& say, const JournalNote& note);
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

  IStoreIo& m_io;
  std::string m_directory;
  std::uint8_t* OldDbImage = nullptr;  // kOldImageSize bytes, or nullptr
  int DbFile = -1;
  int m_journal = -1;  // opened with the first write, or at start-up when one was left
  // The journal holds a note that is not retired: it must not be overwritten, and the journal is
  // kept at the end of the run for the next start.
  bool m_notePending = false;
  // A note could not be retired after a failed write: nothing more is written this run.
  bool m_blocked = false;
  int m_pendingSlot = -1;           // the slot the next start completes, or -1
  std::uint64_t m_fingerprint = 0;  // of the file's 9000 slots as they are on the disk
  std::uint64_t m_size = 0;         // the file's size, once asked (m_sizeKnown)
  bool m_sizeKnown = false;
  std::string m_writeNotice;
  bool m_journalNoticeGiven = false;
  std::vector<bool> m_unsaved = std::vector<bool>(kSlotCount);
};

}  // namespace q7::core
