#include "database/device_database.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "database/image_check.h"

namespace q7::core {

namespace {

std::string JoinPath(const std::string& directory, const char* name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

}  // namespace

TDeviceDatabase::TDeviceDatabase(IStoreIo& io, std::string directory)
    : m_io(io), m_directory(std::move(directory)) {}

TDeviceDatabase::~TDeviceDatabase() {
  Release();
}

namespace {

// The fingerprint of a database file's 9000 slots, read in chunks; the part past the end of the
// file counts as zeros, as it does in the image.
bool FingerprintOfFile(IStoreIo& io, int handle, std::uint64_t* fingerprint) {
  constexpr std::size_t kChunkSlots = 120;
  std::vector<std::uint8_t> chunk(kChunkSlots * kSlotSize);
  std::uint64_t sum = 0;
  for (std::size_t first = 0; first < kSlotCount; first += kChunkSlots) {
    const std::size_t slots = std::min(kChunkSlots, kSlotCount - first);
    std::fill(chunk.begin(), chunk.end(), std::uint8_t{0});
    if (ReadFully(io, handle, chunk.data(), slots * kSlotSize, first * kSlotSize) < 0) {
      return false;
    }
    for (std::size_t i = 0; i < slots; ++i) {
      sum += SlotHash(first + i, chunk.data() + i * kSlotSize);
    }
  }
  *fingerprint = sum;
  return true;
}

}  // namespace

void TDeviceDatabase::LoadDatabase(const Notify& notify) {
  Release();
  const Say say = [&notify](std::string_view text) {
    if (notify) notify({RefusalKind::kDatabase, text});
  };

  DbImage = m_io.AllocatePages(kImageSize);
  if (DbImage == nullptr) say(kTextNoMemory);

  OldDbImage = m_io.AllocatePages(kOldImageSize);
  if (OldDbImage == nullptr) say(kTextNoMemoryOld);

  const bool oldExists = m_io.Exists(OldFilePath());
  if (m_io.Exists(FilePath())) {
    OpenDatabase(say, oldExists);
  } else if (DbImage != nullptr) {
    CreateDatabase(say, oldExists, -1, {});
  }
  // The image was read or made whole here: its codes are looked at again.
  ImageChanged();
}

std::optional<Refusal> TDeviceDatabase::CheckRecords() const {
  if (DbImage == nullptr) return std::nullopt;
  // Looked at as a copy is before a restore; the file is left as it is, since only the user can
  // tell which code is the right one.
  const ImageFindings found = CheckImage(DbImage);
  std::vector<std::array<int, 3>> duplicates;
  for (const DuplicateCode& d : found.duplicates) duplicates.push_back({d.code, d.first, d.second});
  const std::string text =
      TextDatabaseFindings(FilePath(), found.unreadable, duplicates, found.defaultsDamaged);
  if (text.empty()) return std::nullopt;
  return Refusal{RefusalKind::kDamaged, text};
}

void TDeviceDatabase::OpenDatabase(const Say& say, bool oldExists) {
  const std::string path = FilePath();
  OpenError error = OpenError::kNone;
  DbFile = m_io.OpenExisting(path, &error);
  if (DbFile < 0) {
    // Without the file every later save would look successful yet never reach the disk.
    say(TextOpenFailed(path, error));
    return;
  }
  if (!RecoverJournal(say, true)) return;

  std::uint64_t size = 0;
  if (!m_io.FileSize(DbFile, &size)) size = kImageSize;
  if (size < kImageSize && oldExists && DbImage != nullptr) {
    // Only a start cut short while migrating leaves a short file next to the older one. It may
    // hold records saved into it since, so it is kept under a name no earlier one has taken.
    std::string keptAs;
    for (int n = 1; n <= 10'000 && keptAs.empty(); ++n) {
      if (!m_io.Exists(UnfinishedFilePath(n))) keptAs = UnfinishedFilePath(n);
    }
    if (keptAs.empty()) keptAs = UnfinishedFilePath();  // the rename then fails and says so
    say(TextMigrationUnfinished(path, OldFilePath(), keptAs));
    const int unfinished = DbFile;
    DbFile = -1;
    CreateDatabase(say, true, unfinished, keptAs);
    return;
  }
  if (DbImage == nullptr) return;
  if (ReadFully(m_io, DbFile, DbImage, kImageSize) < 0) {
    // A record that was not read looks empty; saving over it would destroy it on disk, so the
    // file is let go and every later write reports its failure.
    say(std::string(kTextReadFailed) + ". " + std::string(kTextChangesNotStored));
    CloseFile();
    return;
  }
  m_fingerprint = Fingerprint(DbImage);
  if (size < kImageSize) say(TextShortFile(path, size));
}

// Completes a slot write that an earlier run announced in the journal but may not have finished
// (or, for a database just created, drops a note left for a file that is gone). A journal that is
// not safely ours is refused, and the database with it.
bool TDeviceDatabase::RecoverJournal(const Say& say, bool apply) {
  const std::string jpath = JournalPath();
  OpenError error = OpenError::kNone;
  m_journal = m_io.OpenOwned(jpath, &error);
  if (m_journal < 0) {
    if (error == OpenError::kNotFound) return true;
    say(TextJournalRefused(jpath, error));
    CloseFile();
    return false;
  }
  // The note stays until it has been dealt with: a start cut short meanwhile finds it again.
  m_notePending = true;
  // Room for more than a note, so that an oversized one is recognised as whole and reported.
  std::vector<std::uint8_t> bytes(2 * 4096);
  long long got = ReadFully(m_io, m_journal, bytes.data(), bytes.size());
  if (got < 0) {
    say(TextJournalRefused(jpath, OpenError::kOther));
    CloseFile();
    return false;
  }
  if (!apply) got = 0;
  JournalNote note;
  NoteState state = DecodeNote(bytes.data(), static_cast<std::size_t>(got), &note);
  if (state == NoteState::kValid) {
    DatabaseNow now;
    std::uint8_t slot[kSlotSize] = {};
    now.slot = slot;
    if (!m_io.FileSize(DbFile, &now.size) ||
        ReadFully(m_io, DbFile, slot, sizeof slot, note.offset) < 0 ||
        !FingerprintOfFile(m_io, DbFile, &now.fingerprint)) {
      say(TextReplayFailed(FilePath()));
      CloseFile();
      return false;
    }
    state = CheckNote(note, now);
  }
  switch (state) {
    case NoteState::kNone: {
      // Nothing to complete, unless damage hides a note whose write was cut short: its slot is
      // then neither its old nor its new bytes, and the user hears which one to look at. A note
      // cut short while it was written over the one before it has a frame of its own and the
      // older note's bytes after it: the file is then still what that frame says it was before
      // the write, which never began.
      int slot = -1;
      if (DamagedNote(bytes.data(), static_cast<std::size_t>(got), &note, &slot)) {
        std::uint8_t now[kSlotSize] = {};
        std::uint64_t size = 0, fingerprint = 0;
        const bool whole =
            slot >= 0 && ReadFully(m_io, DbFile, now, sizeof now, note.offset) >= 0 &&
            (std::equal(now, now + kSlotSize, note.before.begin()) ||
             std::equal(now, now + kSlotSize, note.data.begin()) ||
             (m_io.FileSize(DbFile, &size) && size == note.databaseSize &&
              FingerprintOfFile(m_io, DbFile, &fingerprint) && fingerprint == note.fingerprint));
        if (!whole) say(TextNoteDamaged(jpath, slot));
      }
      break;
    }
    case NoteState::kForeign:
      say(TextNoteForeign(jpath));
      break;
    case NoteState::kInvalid:
      say(TextNoteInvalid(jpath));
      break;
    case NoteState::kValid:
      if (!ReplayNote(say, note)) return false;
      break;
  }
  // Applied and on the disk, or not to be applied: either way the note has done its part.
  m_notePending = false;
  RetireNote(false);
  return true;
}

bool TDeviceDatabase::ReplayNote(const Say& say, const JournalNote& note) {
  // What was read may have come from memory only (the run that wrote it was killed before its
  // sync). The note must be on the disk before the slot changes, or a power cut during the
  // replay could leave a torn slot and no note to repair it.
  if (!m_io.Sync(m_journal) ||
      !WriteFully(m_io, DbFile, note.data.data(), note.data.size(), note.offset) ||
      !m_io.Sync(DbFile)) {
    say(TextReplayFailed(FilePath()));
    CloseFile();  // the note is kept for the next start
    return false;
  }
  return true;
}

bool TDeviceDatabase::Migrate(const Say& say) {
  const std::string oldPath = OldFilePath();
  OpenError error = OpenError::kNone;
  const int oldFile = m_io.OpenReadOnly(oldPath, &error);
  if (oldFile < 0) {
    say(TextOldOpenFailed(oldPath, error));
    return false;
  }
  // Once the new file exists the older one is never read again, so creating it now would leave
  // the older records behind for good. Without them the utility runs without a file.
  bool migrated = false;
  if (OldDbImage == nullptr) {
    say(kTextMigrationPostponed);  // memory may be there at the next start
  } else if (ReadFully(m_io, oldFile, OldDbImage, kOldImageSize) >= 0) {
    std::memcpy(DbImage, OldDbImage, kOldDefaultsOffset);
    std::memcpy(DbImage + kDefaultsOffset, OldDbImage + kOldDefaultsOffset, kSlotSize);
    migrated = true;
  } else {
    say(kTextReadOldFailed);
    say(TextMigrationBlocked(oldPath));
  }
  m_io.Close(oldFile);
  return migrated;
}

void TDeviceDatabase::CreateDatabase(const Say& say, bool oldExists, int replacing,
                                     const std::string& keptAs) {
  const std::string path = FilePath();
  auto giveUp = [&] {
    if (replacing >= 0) m_io.Close(replacing);
  };
  if (oldExists && !Migrate(say)) {
    std::fill(DbImage, DbImage + kImageSize, std::uint8_t{0});
    giveUp();
    return;
  }
  // The file is built under a name of its own and takes the database's name only once it holds
  // every byte, so a start cut short leaves no partial database behind.
  const std::string newPath = NewFilePath();
  OpenError error = OpenError::kNone;
  int file = m_io.CreateExclusive(newPath, &error);
  if (file < 0 && error == OpenError::kExists) {
    file = m_io.OpenOwned(newPath, &error);  // left by a start that was cut short
    if (file >= 0 && !m_io.Truncate(file, 0)) {
      m_io.Close(file);
      file = -1;
      error = OpenError::kOther;
    }
  }
  if (file < 0) {
    say(TextCreateFailed(path, error));
    giveUp();
    return;
  }
  // An unfinished file is moved aside, never over an earlier one.
  const bool built = WriteFully(m_io, file, DbImage, kImageSize, 0) && m_io.Sync(file) &&
                     (replacing < 0 || m_io.Rename(path, keptAs, false)) &&
                     m_io.Rename(newPath, path, false) && m_io.SyncFolderOf(path);
  giveUp();
  if (!built) {
    m_io.RemoveIfSame(newPath, file);
    m_io.Close(file);
    say(std::string(kTextCreateWriteFailed) + ". " + std::string(kTextChangesNotStored));
    return;
  }
  DbFile = file;
  m_fingerprint = Fingerprint(DbImage);
  if (m_journal < 0) RecoverJournal(say, false);
}

bool TDeviceDatabase::EnsureJournal() {
  if (m_journal >= 0) return true;
  const std::string jpath = JournalPath();
  OpenError error = OpenError::kNone;
  m_journal = m_io.CreateExclusive(jpath, &error);
  if (m_journal < 0 && error == OpenError::kExists) m_journal = m_io.OpenOwned(jpath, &error);
  // The note must be found after a power cut, so its name has to be on the disk too.
  if (m_journal >= 0 && !m_io.SyncFolderOf(jpath)) {
    m_io.RemoveIfSame(jpath, m_journal);
    m_io.Close(m_journal);
    m_journal = -1;
    error = OpenError::kOther;
  }
  if (m_journal >= 0) return true;
  if (!m_journalNoticeGiven) {
    m_journalNoticeGiven = true;
    m_writeNotice = TextJournalUnusable(jpath, error);
  }
  return false;
}

bool TDeviceDatabase::RetireNote(bool durably) {
  if (!m_io.Truncate(m_journal, 0) || (durably && !m_io.Sync(m_journal))) return false;
  m_notePending = false;
  return true;
}

void TDeviceDatabase::Block(int pendingSlot) {
  m_blocked = true;
  m_notePending = true;  // the journal is kept at the end of the run
  m_pendingSlot = pendingSlot;
  m_writeNotice = TextRestartNeeded(FilePath());
}

std::optional<Refusal> TDeviceDatabase::TakeWriteNotice() {
  if (m_writeNotice.empty()) return std::nullopt;
  return Refusal{RefusalKind::kDatabase, std::exchange(m_writeNotice, std::string())};
}

bool TDeviceDatabase::WriteSlot(int index) {
  if (Slot(index) == nullptr) return false;
  const bool written = WriteSlotDurably(index);
  m_unsaved[static_cast<std::size_t>(index)] = !written && !WritePending(index);
  return written;
}

void TDeviceDatabase::RevertSlot(int index, const std::uint8_t* bytes) {
  std::uint8_t* slot = Slot(index);
  if (slot == nullptr) return;
  std::memcpy(slot, bytes, kSlotSize);
  m_unsaved[static_cast<std::size_t>(index)] = false;
}

std::vector<int> TDeviceDatabase::UnsavedSlots() const {
  std::vector<int> slots;
  for (std::size_t i = 0; i < m_unsaved.size(); ++i) {
    if (m_unsaved[i]) slots.push_back(static_cast<int>(i));
  }
  return slots;
}

bool TDeviceDatabase::WriteSlotDurably(int index) {
  // One note at a time: while one waits for the next start, no other may take its place.
  if (m_blocked || DbFile < 0 || !EnsureJournal()) return false;
  const std::uint8_t* slot = Slot(index);
  JournalNote note;
  note.offset = static_cast<std::uint64_t>(index) * kSlotSize;
  note.before.assign(kSlotSize, 0);
  // The file's size is asked once, then followed: nothing else writes the file while it is held,
  // and asking costs as much as a quarter of the write's sync.
  if (!m_sizeKnown && !m_io.FileSize(DbFile, &m_size)) return false;
  m_sizeKnown = true;
  note.databaseSize = m_size;
  const long long had = ReadFully(m_io, DbFile, note.before.data(), kSlotSize, note.offset);
  if (had < 0) return false;
  note.fingerprint = m_fingerprint;
  note.data.assign(slot, slot + kSlotSize);
  const std::vector<std::uint8_t> bytes = EncodeNote(note);

  m_notePending = true;
  if (!WriteFully(m_io, m_journal, bytes.data(), bytes.size(), 0) || !m_io.Sync(m_journal)) {
    // The slot is untouched; a note that may have reached the disk must not outlive this call.
    if (!RetireNote(true)) Block(-1);
    return false;
  }
  std::size_t done = 0;
  const std::uint64_t end = note.offset + kSlotSize;
  if (WriteFully(m_io, DbFile, slot, kSlotSize, note.offset, &done) && m_io.Sync(DbFile)) {
    m_size = std::max(m_size, end);
    m_fingerprint =
        Refingerprint(m_fingerprint, static_cast<std::size_t>(index), note.before.data(), slot);
    // The slot is on the disk, so the note is done with: applied again it would write the same
    // bytes. Retiring it is tidiness, not safety: in place, so the next note takes its place
    // without the journal changing its size.
    m_notePending = false;
    const std::vector<std::uint8_t> retired = RetiredMark();
    WriteFully(m_io, m_journal, retired.data(), retired.size(), 0);
    return true;
  }
  // Put the previous bytes back, so the file holds what it held before the failed write, then
  // drop the note for good. If either fails the note stays, the next start completes the write
  // instead of leaving a torn slot, and nothing else is written meanwhile. A write refused before
  // it moved a byte changed nothing that needs putting back.
  m_sizeKnown = false;
  const bool restored =
      done == 0 ||
      (WriteFully(m_io, DbFile, note.before.data(), static_cast<std::size_t>(had), note.offset) &&
       (note.databaseSize >= end || m_io.Truncate(DbFile, note.databaseSize)) && m_io.Sync(DbFile));
  if (!restored || !RetireNote(true)) Block(index);
  return false;
}

WriteResult TDeviceDatabase::Write(int index, WriteKind) {
  WriteResult result;
  if (Slot(index) == nullptr) {
    result.outcome = WriteOutcome::kNotWritten;
  } else if (!FileOpen()) {
    WriteSlot(index);  // marks the slot as held in memory only
    result.outcome = WriteOutcome::kNotWritten;
  } else if (WriteSlot(index)) {
    result.outcome = WriteOutcome::kWritten;
  } else {
    result = WritePending(index) ? WriteResult::Of(WriteOutcome::kPending) : WriteResult::Failed();
  }
  return result;
}

bool TDeviceDatabase::ReadFileImage(std::vector<std::uint8_t>* image) const {
  image->resize(kImageSize);
  return ReadFileAt(0, image->data(), kImageSize);
}

bool TDeviceDatabase::ReadFileAt(std::uint64_t offset, std::uint8_t* buffer,
                                 std::size_t size) const {
  if (DbFile < 0 || m_blocked) return false;
  const long long got = ReadFully(m_io, DbFile, buffer, size, offset);
  if (got < 0) return false;
  std::fill(buffer + got, buffer + size, std::uint8_t{0});
  return true;
}

bool TDeviceDatabase::WriteDefaultsSlot() {
  return WriteSlot(kDefaultsSlot);
}

void TDeviceDatabase::CloseFile() {
  if (m_journal >= 0) {
    // An empty journal is removed; one that still holds a note is left for the next start.
    if (!m_notePending) m_io.RemoveIfSame(JournalPath(), m_journal);
    m_io.Close(m_journal);
    m_journal = -1;
  }
  m_notePending = false;
  if (DbFile >= 0) {
    m_io.Close(DbFile);
    DbFile = -1;
  }
  m_sizeKnown = false;
}

void TDeviceDatabase::Release() {
  m_unsaved.assign(kSlotCount, false);
  m_blocked = false;
  m_pendingSlot = -1;
  m_fingerprint = 0;
  m_writeNotice.clear();
  m_journalNoticeGiven = false;
  if (DbImage != nullptr) {
    m_io.ReleasePages(DbImage, kImageSize);
    DbImage = nullptr;
  }
  ImageChanged();
  if (OldDbImage != nullptr) {
    m_io.ReleasePages(OldDbImage, kOldImageSize);
    OldDbImage = nullptr;
  }
  CloseFile();
}

std::string TDeviceDatabase::FilePath() const {
  return JoinPath(m_directory, kDatabaseFileName);
}

OwnFiles TDeviceDatabase::Files() const {
  OwnFiles files;
  files.places = {{m_directory, kDatabaseFileName}, {m_directory, kOldDatabaseFileName}};
  files.files = {FilePath(), JournalPath()};
  if (std::string held = HeldPath(m_io); !held.empty()) files.files.push_back(std::move(held));
  return files;
}

std::string TDeviceDatabase::HeldPath(IStoreIo& io) const {
  if (DbFile < 0) return {};
  // Some systems keep the name a file was opened by, even after a rename gave it another.
  const std::string path = io.PathOf(DbFile);
  return !path.empty() && io.IsSame(path, DbFile) ? path : std::string();
}

std::string TDeviceDatabase::OldFilePath() const {
  return JoinPath(m_directory, kOldDatabaseFileName);
}

std::string TDeviceDatabase::JournalPath() const {
  return FilePath() + kJournalSuffix;
}

std::string TDeviceDatabase::NewFilePath() const {
  return FilePath() + kNewFileSuffix;
}

std::string TDeviceDatabase::UnfinishedFilePath(int number) const {
  std::string path = FilePath() + kUnfinishedFileSuffix;
  if (number > 1) {
    path += '-';
    path += std::to_string(number);
  }
  return path;
}

}  // namespace q7::core
