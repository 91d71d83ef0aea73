// The database store against real files in a temporary folder, with faults injected through
// the store seam.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "database/device_database.h"
#include "database/slot_journal.h"
#include "store_test_helpers.h"
#include "support/fault_store_io.h"
#include "support/file_access.h"
#include "support/memory_store_io.h"

using dbtest::AllZero;
using dbtest::Bytes;
using dbtest::ExpectHeldOutcome;
using dbtest::FaultStoreIo;
using dbtest::HeldMessage;
using dbtest::ImageBytes;
using dbtest::JournalOf;
using dbtest::Messages;
using dbtest::Op;
using dbtest::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// What the store has to say of failing writes, once: its text, or nothing.
std::string NoticeText(q7::core::DeviceStore& db) {
  // Taking the notice uses it up: the journal test below calls this twice in a row and expects an
  // empty string the second time, which is how it shows that the user is told once.
  const std::optional<q7::core::Refusal> notice = db.TakeWriteNotice();
  return notice ? notice->text : std::string();
}

// One slot is 545 bytes, so the 9000 slots of a full image make the 4,905,000 bytes named in the
// messages below.
constexpr std::size_t kSlot = q7::core::kSlotSize;

// An older 1000-slot file whose records and defaults slot are all recognisable.
Bytes OldFileBytes() {
  // 1000 slots of 545 bytes make 545,000 bytes. Slots 0 to 998 are records and slot 999, the last
  // one, is the defaults slot, which a migration has to move to another place.
  Bytes old(q7::core::kOldImageSize);
  for (std::size_t s = 0; s < q7::core::kOldSlotCount; ++s) {
    auto slot = dbtest::TaggedSlot(static_cast<std::uint32_t>(s), static_cast<std::int32_t>(s));
    std::copy(slot.begin(), slot.end(), old.begin() + s * kSlot);
  }
  return old;
}

// The store is checked twice, first through its image in memory and then, after its scope has
// ended, through the bytes it left on disk. No older file exists, so nothing may be migrated and
// none may appear.
TEST(DeviceDatabase, FreshStartCreatesAnEmptyOwnerOnlyFile) {
  TempDir dir;
  Messages msgs;
  {
    // A umask of 0 takes no permission bits away, so an owner-only result can come only from the
    // access the store itself asks for.
    dbtest::ScopedUmask anyUmask(0);  // the file's access must not depend on the caller's umask
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list, IsEmpty());
    ASSERT_TRUE(db.HasImage());
    EXPECT_TRUE(db.FileOpen());
    EXPECT_TRUE(AllZero(db.Image(), q7::core::kImageSize));
    // Record numbers start at 1 and slot indexes at 0, so Record(n) is slot n - 1. The loop ends
    // at record 8999, which is slot 8998, and leaves out the defaults slot.
    for (int n = 1; n <= q7::core::kRecordCount; ++n) EXPECT_FALSE(q7::core::IsUsed(db.Record(n)));
  }
  const Bytes file = dbtest::ReadFile(dir.NewFile());
  EXPECT_EQ(file.size(), q7::core::kImageSize);
  EXPECT_TRUE(AllZero(file.data(), file.size()));
  EXPECT_TRUE(dbtest::IsOwnerOnly(dir.NewFile()));
  EXPECT_FALSE(dbtest::FileExists(dir.OldFile()));
}

// Records keep their place and the defaults slot moves. The first 999 slots, 544,455 bytes, are
// copied to the same offsets, while the older slot 999 lands in slot 8999 at offset 4,904,455. The
// gap between them, 8000 records, has to stay empty.
TEST(DeviceDatabase, MigratesRecordsAndDefaultsFromTheOlderFileOnce) {
  TempDir dir;
  const Bytes old = OldFileBytes();
  dbtest::WriteFile(dir.OldFile(), old);
  Messages msgs;
  {
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list, IsEmpty());
    const Bytes image = ImageBytes(db);
    EXPECT_TRUE(std::equal(old.begin(), old.begin() + q7::core::kOldDefaultsOffset, image.begin()));
    EXPECT_TRUE(std::equal(old.begin() + q7::core::kOldDefaultsOffset, old.end(),
                           image.begin() + q7::core::kDefaultsOffset));
    // Records 1000..8999: the older file's defaults slot is not a record.
    EXPECT_TRUE(AllZero(db.Record(1000), (q7::core::kRecordCount - 999) * kSlot));
    // The file is compared with memory while the store is still open, so the migrated image must
    // have been written by the load itself and not left for closing.
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), image);
  }
  EXPECT_EQ(dbtest::ReadFile(dir.OldFile()), old);

  // From now on the older file is ignored, even when it changes.
  const Bytes migrated = dbtest::ReadFile(dir.NewFile());
  // The replacement has the right size for an older file but other contents, so a second migration
  // would show up as a changed image.
  dbtest::WriteFile(dir.OldFile(), dbtest::RandomBytes(q7::core::kOldImageSize, 9));
  q7::core::TDeviceDatabase again(q7::core::PlatformStoreIo(), dir.path());
  again.LoadDatabase(msgs.Sink());
  EXPECT_THAT(msgs.list, IsEmpty());
  EXPECT_EQ(ImageBytes(again), migrated);
}

TEST(DeviceDatabase, WithBothFilesOnlyTheNewOneIsUsed) {
  TempDir dir;
  const Bytes current = dbtest::RandomBytes(q7::core::kImageSize, 3);
  dbtest::WriteFile(dir.NewFile(), current);
  dbtest::WriteFile(dir.OldFile(), OldFileBytes());
  FaultStoreIo io;
  q7::core::TDeviceDatabase db(io, dir.path());
  db.LoadDatabase(nullptr);
  EXPECT_EQ(ImageBytes(db), current);
  // The read-only open is the one used for the older file, so a count of zero proves that it was
  // not even looked into. The create count also covers the journal, which is made by the first
  // slot write and not by a load.
  EXPECT_EQ(io.Calls(Op::kOpenReadOnly), 0);
  EXPECT_EQ(io.Calls(Op::kCreate), 0);
}

// There is no older file in this folder, and that matters: a short database beside an older file
// is taken for an unfinished migration and rebuilt, as the journal tests show. Here it must be
// loaded as it stands.
TEST(DeviceDatabase, TruncatedFileLoadsWhatItHoldsAndGrowsOnSave) {
  TempDir dir;
  Bytes shortFile(q7::core::kOldImageSize);  // 1000 slots
  for (std::size_t s = 0; s < 1000; ++s) {
    auto slot = dbtest::TaggedSlot(static_cast<std::uint32_t>(s), 100 + static_cast<int>(s));
    std::copy(slot.begin(), slot.end(), shortFile.begin() + s * kSlot);
  }
  dbtest::WriteFile(dir.NewFile(), shortFile);
  Messages msgs;
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
  db.LoadDatabase(msgs.Sink());
  // Loaded as it is, but not silently: the user learns that records are missing.
  EXPECT_THAT(msgs.list, ElementsAre("Файл базы утилиты " + dir.NewFile() +
                                     " короче, чем должен быть (545000 байт вместо 4905000): "
                                     "записи, которых в нём нет, показаны пустыми."));
  EXPECT_TRUE(db.FileOpen());
  EXPECT_TRUE(std::equal(shortFile.begin(), shortFile.end(), db.Image()));
  // Record 1000 is slot 999, the last one the file holds. The next record starts at byte 545,000,
  // exactly where the file ends, so everything from there on must be zero.
  EXPECT_TRUE(q7::core::IsUsed(db.Record(1000)));
  EXPECT_TRUE(AllZero(db.Record(1001), q7::core::kImageSize - shortFile.size()));

  auto filled = dbtest::TaggedSlot(5000, 77);
  std::copy(filled.begin(), filled.end(), db.Record(5000));
  // The slot index is one less than the record number: record 5000 was filled, so slot 4999 is
  // written.
  ASSERT_TRUE(db.WriteSlot(4999));
  const Bytes file = dbtest::ReadFile(dir.NewFile());
  // The file grows only as far as the written slot needs, to 5000 * 545 = 2,725,000 bytes, and not
  // to the full image size. The records skipped on the way must read as zeros.
  ASSERT_EQ(file.size(), 5000 * kSlot);
  EXPECT_TRUE(std::equal(shortFile.begin(), shortFile.end(), file.begin()));
  EXPECT_TRUE(AllZero(file.data() + shortFile.size(), 4999 * kSlot - shortFile.size()));
  EXPECT_TRUE(std::equal(filled.begin(), filled.end(), file.begin() + 4999 * kSlot));
}

TEST(DeviceDatabase, OversizedFileContributesOnlyItsFirstImageBytes) {
  TempDir dir;
  const Bytes big = dbtest::RandomBytes(q7::core::kImageSize + 4096, 5);
  dbtest::WriteFile(dir.NewFile(), big);
  Messages msgs;
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
  db.LoadDatabase(msgs.Sink());
  EXPECT_THAT(msgs.list, IsEmpty());
  EXPECT_TRUE(std::equal(db.Image(), db.Image() + q7::core::kImageSize, big.begin()));
  // Slot 0 is written back with the bytes it already had, so the whole file must come out
  // unchanged. That includes the 4096 bytes past the image, which a save may neither cut off nor
  // overwrite.
  ASSERT_TRUE(db.WriteSlot(0));
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), big);
}

// Both stores live in one process on purpose. POSIX record locks belong to the process and do not
// conflict between two opens inside it, so a store relying on those alone would let the second
// copy in.
TEST(DeviceDatabase, FileHeldBySecondCopyInThisProcessIsReported) {
  TempDir dir;
  dbtest::WriteFile(dir.NewFile(), dbtest::RandomBytes(q7::core::kImageSize, 11));
  // The contents are read before the first store takes the file, to have something to compare with
  // once the second store has been refused.
  const Bytes before = dbtest::ReadFile(dir.NewFile());
  q7::core::TDeviceDatabase first(q7::core::PlatformStoreIo(), dir.path());
  first.LoadDatabase(nullptr);
  ASSERT_TRUE(first.FileOpen());

  Messages msgs;
  q7::core::TDeviceDatabase second(q7::core::PlatformStoreIo(), dir.path());
  second.LoadDatabase(msgs.Sink());
  ExpectHeldOutcome(second, msgs, dir, before);

  // Once the first copy lets go, the file opens again.
  first.Release();
  Messages later;
  // The same object is loaded again after its refusal. A failed load must therefore leave the
  // store in a state from which a later load starts afresh.
  second.LoadDatabase(later.Sink());
  EXPECT_THAT(later.list, IsEmpty());
  EXPECT_TRUE(second.FileOpen());
  EXPECT_EQ(ImageBytes(second), before);
}

// This test calls the platform functions directly, without a store. An open gives a handle of 0 or
// more, or -1 with the reason in the error argument.
TEST(DeviceDatabase, CreationNeverTouchesAnExistingOrHeldFile) {
  TempDir dir;
  const Bytes content = dbtest::RandomBytes(1234, 13);
  dbtest::WriteFile(dir.NewFile(), content);
  q7::core::OpenError error = q7::core::OpenError::kNone;
  const int holder = q7::core::PlatformStoreIo().OpenExisting(dir.NewFile(), &error);
  ASSERT_GE(holder, 0);
  EXPECT_EQ(q7::core::PlatformStoreIo().CreateExclusive(dir.NewFile(), &error), -1);
  // The file is both present and held at this point, and the answer has to be that it exists.
  // Creation fails on the name alone and leaves the contents as they were.
  EXPECT_EQ(error, q7::core::OpenError::kExists);
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), content);
  // A reader of the older file conflicts with an exclusive holder as well.
  EXPECT_EQ(q7::core::PlatformStoreIo().OpenReadOnly(dir.NewFile(), &error), -1);
  EXPECT_EQ(error, q7::core::OpenError::kLocked);
  // No object owns this handle, so it is closed by hand. The checks after the open are all of the
  // non-fatal kind, so this line is reached even when one of them fails.
  q7::core::PlatformStoreIo().Close(holder);
}

TEST(DeviceDatabase, OpenFailuresNameTheFileAndTheReason) {
  struct Case {
    q7::core::OpenError error;
    const char* reason;
  };
  const Case cases[] = {
      {q7::core::OpenError::kLocked, "файл занят другой копией утилиты или другой программой"},
      {q7::core::OpenError::kAccessDenied, "нет прав доступа к файлу"},
      {q7::core::OpenError::kOther, "файл недоступен"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The file has to exist in full size, because a missing file would send the store down the
    // creation path, which has a test of its own.
    dbtest::WriteFile(dir.NewFile(), Bytes(q7::core::kImageSize));
    FaultStoreIo io;
    io.FailNth(Op::kOpenExisting, 1, c.error);
    Messages msgs;
    q7::core::TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list,
                ElementsAre("Не удалось открыть файл базы утилиты " + dir.NewFile() + ": " +
                            c.reason + ". Изменения записей не будут сохранены."));
    EXPECT_FALSE(db.FileOpen());
    // After a refused open the store must not go on to read. It still keeps an image in memory,
    // but with no file behind it each save has to report failure.
    EXPECT_EQ(io.Calls(Op::kRead), 0);
    EXPECT_FALSE(db.WriteSlot(3));
  }
}

TEST(DeviceDatabase, CreateFailuresAreReported) {
  struct Case {
    q7::core::OpenError error;
    const char* reason;
  };
  // The text for denied access names the folder as well here, unlike the one for opening, since
  // creating a file also needs rights to the folder.
  const Case cases[] = {
      {q7::core::OpenError::kLocked, "файл занят другой копией утилиты или другой программой"},
      {q7::core::OpenError::kAccessDenied, "нет прав доступа к файлу или папке"},
      {q7::core::OpenError::kOther, "файл недоступен"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FaultStoreIo io;
    // With neither file present, the first create call is the one that makes the new database, so
    // failing call number 1 hits exactly that step.
    io.FailNth(Op::kCreate, 1, c.error);
    Messages msgs;
    q7::core::TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list,
                ElementsAre("Не удалось создать файл базы утилиты " + dir.NewFile() + ": " +
                            c.reason + ". Изменения записей не будут сохранены."));
    EXPECT_FALSE(db.FileOpen());
    EXPECT_TRUE(db.HasImage());
    EXPECT_FALSE(db.WriteSlot(0));
    EXPECT_FALSE(db.WriteDefaultsSlot());
    // The saves are refused before they reach the disk: not a single write call is made, neither
    // for a note nor for a slot.
    EXPECT_EQ(io.Calls(Op::kWrite), 0);
  }
}

// A store built without a folder uses the bare file name, but a message with only that name would
// not tell the user where to look. The text must carry the full path, which depends on the current
// folder at the time of the load.
TEST(DeviceDatabase, RelativeFolderIsNamedByItsFullPath) {
  TempDir dir;
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // Ten bytes are enough, because the open is made to fail before the size or the contents matter.
  dbtest::WriteFile(q7::core::kDatabaseFileName, Bytes(10));
  FaultStoreIo io;
  io.FailNth(Op::kOpenExisting, 1, q7::core::OpenError::kLocked);
  Messages msgs;
  q7::core::TDeviceDatabase db(io);
  EXPECT_EQ(db.FilePath(), "InfoProgram.Rxd");
  db.LoadDatabase(msgs.Sink());
  // The current folder belongs to the whole process, so it is put back before the check. A failing
  // check then cannot leave later tests inside a temporary folder that is about to be deleted.
  std::filesystem::current_path(cwd);
  EXPECT_THAT(msgs.list, ElementsAre(HeldMessage(dir.NewFile())));
}

// The three parts rest on the order of the allocations: the first is the image, and the second,
// made only when there is an older file to migrate, is the buffer for its contents.
TEST(DeviceDatabase, FailedAllocationsAreReportedAndLoadingGoesOn) {
  {  // No image: nothing is created.
    TempDir dir;
    FaultStoreIo io;
    io.FailNth(Op::kAllocate, 1);
    Messages msgs;
    q7::core::TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list, ElementsAre(std::string(q7::core::kTextNoMemory)));
    EXPECT_FALSE(db.HasImage());
    EXPECT_FALSE(db.FileOpen());
    EXPECT_FALSE(dbtest::FileExists(dir.NewFile()));
    EXPECT_EQ(db.Slot(0), nullptr);
    // A search without an image finds nothing and returns 0, which cannot be mistaken for a hit
    // because record numbers start at 1.
    EXPECT_EQ(db.FindCodeUO(0, -1), 0);
    EXPECT_FALSE(db.WriteSlot(0));
  }
  {  // No image but an existing file: it is opened, not read, and never written.
    TempDir dir;
    const Bytes content = dbtest::RandomBytes(q7::core::kImageSize, 21);
    dbtest::WriteFile(dir.NewFile(), content);
    FaultStoreIo io;
    io.FailNth(Op::kAllocate, 1);
    q7::core::TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(nullptr);
    EXPECT_TRUE(db.FileOpen());
    EXPECT_EQ(io.Calls(Op::kRead), 0);
    // There is an open file but no bytes in memory to save, so a write must fail. The file keeps
    // its contents, and a later start with enough memory finds all records.
    EXPECT_FALSE(db.WriteSlot(0));
    EXPECT_FALSE(db.WriteDefaultsSlot());
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), content);
  }
  {  // No migration buffer: the older records cannot be carried over, so no new file is made
     // (it would hide them for good) and the next start migrates.
    TempDir dir;
    const Bytes old = OldFileBytes();
    dbtest::WriteFile(dir.OldFile(), old);
    {
      FaultStoreIo io;
      // The second allocation is the migration buffer, so the image exists and the store shows
      // empty records while the older ones stay in their file.
      io.FailNth(Op::kAllocate, 2);
      Messages msgs;
      q7::core::TDeviceDatabase db(io, dir.path());
      db.LoadDatabase(msgs.Sink());
      EXPECT_THAT(msgs.list, ElementsAre(std::string(q7::core::kTextNoMemoryOld),
                                         std::string(q7::core::kTextMigrationPostponed)));
      EXPECT_FALSE(db.FileOpen());
      EXPECT_FALSE(db.WriteSlot(0));
      EXPECT_TRUE(AllZero(db.Image(), q7::core::kImageSize));
      EXPECT_EQ(io.Calls(Op::kRead), 0);
      EXPECT_EQ(io.OpenHandles(), 0);  // the older file was closed again
      EXPECT_FALSE(dbtest::FileExists(dir.NewFile()));
    }
    // This start has no fault injected and must migrate as if the failed one had not happened. It
    // can do so only because no database file was left under the new name.
    q7::core::TDeviceDatabase next(q7::core::PlatformStoreIo(), dir.path());
    next.LoadDatabase(nullptr);
    ASSERT_TRUE(next.FileOpen());
    EXPECT_TRUE(std::equal(old.begin(), old.begin() + q7::core::kOldDefaultsOffset, next.Image()));
    EXPECT_EQ(dbtest::ReadFile(dir.OldFile()), old);
  }
}

TEST(DeviceDatabase, FailedReadsAreReported) {
  {
    TempDir dir;
    dbtest::WriteFile(dir.NewFile(), dbtest::RandomBytes(q7::core::kImageSize, 22));
    FaultStoreIo io;
    io.FailNth(Op::kRead, 1);
    Messages msgs;
    q7::core::TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(msgs.Sink());
    // Records that were not read look empty: a save must not overwrite them on disk.
    EXPECT_THAT(msgs.list, ElementsAre(std::string(q7::core::kTextReadFailed) + ". " +
                                       std::string(q7::core::kTextChangesNotStored)));
    // The open succeeded and the read did not, so the store has to give the file up again. Keeping
    // it open would let a save put empty-looking slots over records that are still good on disk.
    EXPECT_FALSE(db.FileOpen());
    EXPECT_FALSE(db.WriteSlot(0));
    EXPECT_EQ(io.OpenHandles(), 0);
  }
  {  // The older file fails to read: no new file, the older one kept for the next start.
    TempDir dir;
    const Bytes old = OldFileBytes();
    dbtest::WriteFile(dir.OldFile(), old);
    FaultStoreIo io;
    // No new file exists, so the first read in this run is the one from the older file.
    io.FailNth(Op::kRead, 1);
    Messages msgs;
    q7::core::TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(msgs.Sink());
    // The second message differs from the one for a missing buffer. That one only postpones the
    // migration to the next start, while a file that cannot be read may fail every time, so this
    // text names the file that stands in the way.
    EXPECT_THAT(msgs.list, ElementsAre(std::string(q7::core::kTextReadOldFailed),
                                       q7::core::TextMigrationBlocked(dir.OldFile())));
    EXPECT_FALSE(db.FileOpen());
    EXPECT_EQ(io.OpenHandles(), 0);
    EXPECT_TRUE(AllZero(db.Image(), q7::core::kImageSize));
    EXPECT_FALSE(dbtest::FileExists(dir.NewFile()));
    EXPECT_EQ(dbtest::ReadFile(dir.OldFile()), old);
  }
  // The older file cannot be opened: said so once, and no new file is made, so a later start
  // still migrates. Held by another program, that start may simply come; otherwise the user is
  // told what to do with the file first.
  for (q7::core::OpenError error :
       {q7::core::OpenError::kLocked, q7::core::OpenError::kAccessDenied}) {
    TempDir dir;
    dbtest::WriteFile(dir.OldFile(), OldFileBytes());
    FaultStoreIo io;
    io.FailNth(Op::kOpenReadOnly, 1, error);
    Messages msgs;
    q7::core::TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(msgs.Sink());
    const std::string head = "Не удалось открыть предыдущий файл базы утилиты " + dir.OldFile();
    if (error == q7::core::OpenError::kLocked) {
      EXPECT_THAT(msgs.list, ElementsAre(head +
                                         ": файл занят другой копией утилиты или другой "
                                         "программой. " +
                                         std::string(q7::core::kTextMigrationPostponed)));
    } else {
      EXPECT_THAT(msgs.list,
                  ElementsAre(head +
                              ": нет прав доступа к файлу. Записи предыдущей базы утилиты "
                              "не перенесены, поэтому файл базы утилиты не создан. Чтобы "
                              "продолжить, закройте утилиту и замените предыдущий файл " +
                              dir.OldFile() +
                              " исправной копией (например, из резервной копии) или, чтобы "
                              "начать с пустой базы, перенесите его в другую папку. Изменения "
                              "записей не будут сохранены."));
    }
    EXPECT_FALSE(db.FileOpen());
    EXPECT_FALSE(dbtest::FileExists(dir.NewFile()));
  }
}

TEST(DeviceDatabase, ShortTransfersAreContinued) {
  TempDir dir;
  dbtest::WriteFile(dir.OldFile(), OldFileBytes());
  Bytes created;
  {
    FaultStoreIo io;
    io.CapTransfers(Op::kRead, 4001);
    io.CapTransfers(Op::kWrite, 100'003);
    Messages msgs;
    q7::core::TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list, IsEmpty());
    EXPECT_GT(io.Calls(Op::kRead), 100);
    created = dbtest::ReadFile(dir.NewFile());
    EXPECT_EQ(created, ImageBytes(db));
    EXPECT_EQ(created[0], OldFileBytes()[0]);

    io.CapTransfers(Op::kWrite, 100);
    auto slot = dbtest::TaggedSlot(42, 42);
    std::copy(slot.begin(), slot.end(), db.Record(43));
    const int before = io.Calls(Op::kWrite);
    ASSERT_TRUE(db.WriteSlot(42));
    // The note (1,130 bytes), then the slot, then the note retired in place (4 bytes).
    EXPECT_EQ(io.Calls(Op::kWrite) - before, 12 + 6 + 1);
    created = ImageBytes(db);
  }
  FaultStoreIo io;
  io.CapTransfers(Op::kRead, 999);
  q7::core::TDeviceDatabase db(io, dir.path());
  db.LoadDatabase(nullptr);
  EXPECT_EQ(ImageBytes(db), created);
}

// A new file that could not be built in whole never takes the database's name: the next start
// builds it again (and migrates again), instead of loading a partial file.
TEST(DeviceDatabase, FailedCreationLeavesNoPartialDatabase) {
  struct Case {
    Op op;
    int nth;
  };
  for (const Case c :
       {Case{Op::kWrite, 1}, Case{Op::kWrite, 3}, Case{Op::kSync, 1}, Case{Op::kRename, 1}}) {
    for (bool migrating : {false, true}) {
      TempDir dir;
      if (migrating) dbtest::WriteFile(dir.OldFile(), OldFileBytes());
      FaultStoreIo io;
      // The cap splits the 4,905,000 bytes of the image into five writes. Failing the third one
      // therefore stops the creation after 2,000,000 bytes, a file that is really partial.
      io.CapTransfers(Op::kWrite, 1'000'000);
      // The four cases walk through the creation in order: the first write, a write in the middle,
      // the sync and the final rename. In the last one the file is complete but still lacks its
      // name.
      io.FailNth(c.op, c.nth);
      Messages msgs;
      q7::core::TDeviceDatabase db(io, dir.path());
      db.LoadDatabase(msgs.Sink());
      EXPECT_THAT(msgs.list, ElementsAre(std::string(q7::core::kTextCreateWriteFailed) + ". " +
                                         std::string(q7::core::kTextChangesNotStored)));
      EXPECT_FALSE(db.FileOpen());
      EXPECT_FALSE(db.WriteSlot(8998));
      EXPECT_EQ(io.OpenHandles(), 0);
      EXPECT_FALSE(dbtest::FileExists(dir.NewFile()));
      // The file is built under this side name first. After a failure it is removed as well, so
      // nothing half built is left in the folder.
      EXPECT_FALSE(dbtest::FileExists(dir.NewFile() + "-new"));
      if (migrating) {
        EXPECT_EQ(dbtest::ReadFile(dir.OldFile()), OldFileBytes());
      }
    }
  }
}

TEST(DeviceDatabase, FailedSlotWriteIsNotRetried) {
  TempDir dir;
  FaultStoreIo io;
  q7::core::TDeviceDatabase db(io, dir.path());
  db.LoadDatabase(nullptr);
  const Bytes before = dbtest::ReadFile(dir.NewFile());
  // Creating the database has already made write calls, so the faults below are counted from here
  // and not from 1.
  const int base = io.Calls(Op::kWrite);

  q7::core::SetU8(db.Record(7), q7::core::Used, 1);
  // The first write of a save is its note in the journal. When that fails, the slot itself must
  // not be attempted, so the count goes up by one and the database file stays the same.
  io.FailNth(Op::kWrite, base + 1);
  EXPECT_FALSE(db.WriteSlot(6));
  EXPECT_EQ(io.Calls(Op::kWrite), base + 1);
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), before);

  // A short first piece followed by an error fails the write as a whole.
  io.CapTransfers(Op::kWrite, 200);
  // The failed save above used call base + 1. With the cap of 200, call base + 2 writes the first
  // piece of the new note and call base + 3 fails, so the save must stop there with the note
  // unfinished.
  io.FailNth(Op::kWrite, base + 3);
  EXPECT_FALSE(db.WriteDefaultsSlot());
  EXPECT_EQ(io.Calls(Op::kWrite), base + 3);
}

// The file is compared as a whole after each save, so a single byte written outside the intended
// slot is noticed.
TEST(DeviceDatabase, SlotWritesTouchExactlyTheirSlot) {
  TempDir dir;
  const Bytes original = dbtest::RandomBytes(q7::core::kImageSize, 31);
  dbtest::WriteFile(dir.NewFile(), original);
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
  db.LoadDatabase(nullptr);
  Bytes expected = original;
  // The records sit at both ends and in between. Record 8999 is slot 8998, the direct neighbour of
  // the defaults slot, where a write one slot too far would land.
  for (int n : {1, 2, 1000, 5000, 8999}) {
    auto slot = dbtest::TaggedSlot(static_cast<std::uint32_t>(n) + 1000, n);
    std::copy(slot.begin(), slot.end(), db.Record(n));
    auto defaults = dbtest::TaggedSlot(static_cast<std::uint32_t>(n) + 2000, 0);
    std::copy(defaults.begin(), defaults.end(), db.Defaults());
    // The defaults slot has been changed in memory too by now but is not yet in the expected
    // bytes. A save of the record that carried other changed slots along would fail the comparison
    // that follows.
    ASSERT_TRUE(db.WriteSlot(n - 1));
    std::copy(slot.begin(), slot.end(), expected.begin() + (n - 1) * kSlot);
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), expected) << "record " << n;
    ASSERT_TRUE(db.WriteDefaultsSlot());
    std::copy(defaults.begin(), defaults.end(), expected.begin() + q7::core::kDefaultsOffset);
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), expected) << "defaults after record " << n;
  }
}

TEST(DeviceDatabase, SlotAccessIsBoundsChecked) {
  TempDir dir;
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
  EXPECT_EQ(db.Slot(0), nullptr);  // not loaded yet
  EXPECT_FALSE(db.WriteSlot(0));
  db.LoadDatabase(nullptr);
  EXPECT_EQ(db.Slot(0), db.Image());
  EXPECT_EQ(db.Slot(8999), db.Image() + q7::core::kDefaultsOffset);
  EXPECT_EQ(db.Defaults(), db.Slot(8999));
  EXPECT_EQ(db.Record(1), db.Slot(0));
  EXPECT_EQ(db.Record(9000), db.Defaults());
  // Index 9000 is the first one past the end. The very large and very small values must be turned
  // down before an offset is computed from them, as the product with the slot size would not fit
  // an int.
  for (int bad : {-1, 9000, 100000, -2147483647}) {
    EXPECT_EQ(db.Slot(bad), nullptr) << bad;
    EXPECT_FALSE(db.WriteSlot(bad)) << bad;
  }
  // Record 0 would be slot -1 and record 9001 would be slot 9000, so both fall to the same bounds
  // check as the slots above.
  EXPECT_EQ(db.Record(0), nullptr);
  EXPECT_EQ(db.Record(9001), nullptr);
  // Access through a const reference picks the const overload, whose bounds need their own check.
  const q7::core::TDeviceDatabase& cdb = db;
  EXPECT_EQ(cdb.Slot(9000), nullptr);
  EXPECT_EQ(cdb.Slot(1), db.Image() + kSlot);
}

TEST(DeviceDatabase, ReleaseIsIdempotentAndFreesEverything) {
  TempDir dir;
  dbtest::WriteFile(dir.OldFile(), OldFileBytes());
  // Declared before the store, so it is destroyed after it: the store's destructor still calls
  // into this object to close the file and free its memory.
  FaultStoreIo io;
  {
    q7::core::TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(nullptr);
    // After a migrating load both the image and the migration buffer are still held. Of the two
    // files, only the database is still open; the older one has been closed.
    EXPECT_EQ(io.LivePages(), 2);
    EXPECT_EQ(io.OpenHandles(), 1);
    db.Release();
    EXPECT_EQ(io.LivePages(), 0);
    EXPECT_EQ(io.OpenHandles(), 0);
    EXPECT_FALSE(db.HasImage());
    EXPECT_FALSE(db.FileOpen());
    db.Release();
    EXPECT_FALSE(db.WriteSlot(0));
    // A released store can be loaded again. This time the database exists, so nothing is migrated,
    // and the counts after the scope show whether the destructor frees as much as an explicit
    // release does.
    db.LoadDatabase(nullptr);  // the destructor releases this one
  }
  EXPECT_EQ(io.LivePages(), 0);
  EXPECT_EQ(io.OpenHandles(), 0);
}

TEST(DeviceDatabase, FindCodeUOSkipsTheGivenSlotAndEmptyRecords) {
  TempDir dir;
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
  EXPECT_EQ(db.FindCodeUO(0, -1), 0);  // no image
  db.LoadDatabase(nullptr);
  // The used byte and the code are set straight in the image, without saving, since the search
  // looks at memory only.
  auto put = [&](int slot, std::uint8_t used, std::int32_t code) {
    q7::core::SetU8(db.Slot(slot), q7::core::Used, used);
    q7::core::SetI32(db.Slot(slot), q7::core::CodeUO, code);
  };
  put(2, 2, 42);     // Used = 2 is not filled
  put(3, 0, 42);     // empty
  put(4, 255, 42);   // damaged
  put(10, 1, 42);    // the first real hit: record 11
  put(20, 1, 42);    // record 21
  put(30, 1, -5);    // record 31
  put(8998, 1, 77);  // last record: 8999
  put(8999, 1, 99);  // the defaults slot is never a record

  // `skip` is a slot index and `expected` a record number, so they differ by one. Code 42 with
  // nothing skipped passes slots 2, 3 and 4, whose used byte is not 1, and stops at slot 10,
  // giving 11. Skipping slot 10 leads on to slot 20, giving 21.
  struct Case {
    std::int32_t code;
    int skip;
    int expected;
  };
  const Case cases[] = {
      {42, -1, 11},   {42, 10, 21},  {42, 20, 11}, {-5, -1, 31}, {-5, 30, 0},
      {77, -1, 8999}, {77, 8998, 0}, {99, -1, 0},  {0, -1, 0},   {6399, -1, 0},
  };
  // Code 0 must find nothing, although the untouched slots hold zeros in their code field: an
  // empty record is no match whatever its code. Code 99 stands only in the defaults slot, which
  // the search leaves out.
  for (const Case& c : cases) {
    EXPECT_EQ(db.FindCodeUO(c.code, c.skip), c.expected) << c.code << " skip " << c.skip;
  }
  // The codes stay in place and only the used byte is cleared, which must be enough to hide a
  // record from the search.
  put(10, 0, 42);
  put(20, 0, 42);
  EXPECT_EQ(db.FindCodeUO(42, -1), 0);
}

// The device-code check answers from an index kept with the image; whatever changes the image
// (saves and deletions through the store, bytes written into a slot or the whole image, a write
// put back after it failed, a load of the file again), it answers what a look at every record
// answers.
TEST(DeviceDatabase, FindCodeUONeverDisagreesWithALookAtEveryRecord) {
  MemoryStoreIo io;
  q7::core::TDeviceDatabase db(io, "data");
  db.LoadDatabase(nullptr);
  ASSERT_TRUE(db.HasImage());
  const auto scan = [&db](std::int32_t code, int skip) {
    const q7::core::DeviceStore& view = db;
    for (int i = 0; i < q7::core::kRecordCount; ++i) {
      const std::uint8_t* slot = view.Slot(i);
      if (i != skip && q7::core::IsUsed(slot) && q7::core::GetI32(slot, q7::core::CodeUO) == code)
        return i + 1;
    }
    return 0;
  };
  std::mt19937 random(20240105);
  const auto pick = [&random](int n) { return static_cast<int>(random() % n); };
  // Few records and few codes, so that codes are held twice and let go all the time; now and
  // then the last record and the defaults slot.
  const auto slotOf = [&] {
    const int r = pick(40);
    return r == 0 ? q7::core::kRecordCount - 1 : r == 1 ? q7::core::kDefaultsSlot : 100 + r;
  };
  const auto bytes = [&](std::uint8_t* out) {
    std::memset(out, 0, q7::core::kSlotSize);
    if (pick(4) == 0) return;  // empty
    q7::core::SetU8(out, q7::core::Used, pick(8) == 0 ? 2 : 1);
    q7::core::SetI32(out, q7::core::CodeUO, pick(12));
    q7::core::SetU8(out, q7::core::Note, static_cast<std::uint8_t>(pick(256)));
  };
  for (int round = 0; round < 3000; ++round) {
    const int slot = slotOf();
    switch (pick(6)) {
      case 0: {  // a save or a deletion as the editor makes it
        q7::core::SlotChange change;
        change.index = slot;
        bytes(change.bytes.data());
        db.Submit(change, [](const q7::core::WriteResult&) {});
        break;
      }
      case 1:  // bytes written into the slot, then written to the file
        bytes(db.Slot(slot));
        db.Write(slot, q7::core::WriteKind::kSave);
        break;
      case 2: {  // a failed write put back
        std::array<std::uint8_t, q7::core::kSlotSize> before{};
        bytes(before.data());
        db.RevertSlot(slot, before.data());
        break;
      }
      case 3: {  // the whole image written at once
        std::uint8_t* image = db.Image();
        for (int k = 0; k < 5; ++k)
          bytes(image + static_cast<std::size_t>(slotOf()) * q7::core::kSlotSize);
        break;
      }
      case 4:
        if (pick(20) == 0) db.LoadDatabase(nullptr);  // read from the file again
        break;
      default:
        break;
    }
    for (int k = 0; k < 4; ++k) {
      const std::int32_t code = pick(13);
      const int skip = pick(3) == 0 ? -1 : slotOf();
      ASSERT_EQ(db.FindCodeUO(code, skip), scan(code, skip))
          << "round " << round << " code " << code << " skip " << skip;
    }
  }
}

// Reads every field of a slot through the bounded accessors from a heap copy that ends exactly
// where the field ends, so a read past the field's area is caught by the address sanitizer.
std::size_t ReadEveryField(const std::uint8_t* slot) {
  std::size_t sum = 0;
  for (const q7::core::Field& f : q7::core::kAllFields) {
    // The copy starts at the slot's first byte, so the field keeps its offset, and stops at the
    // field's last byte. Reading from the image instead would run into the next field or slot
    // without being noticed.
    std::vector<std::uint8_t> upToEnd(slot, slot + f.end());
    const std::uint8_t* s = upToEnd.data();
    const std::string_view text = q7::core::ReadText(s, f);
    EXPECT_LE(text.size(), f.size);
    sum += text.size() + q7::core::GetU8(s, f);
    // The wider reads are made only for fields that have room for them. A one-byte field lies at
    // the very end of its copy, and a two-byte read there would itself be out of bounds.
    if (f.size >= 2) sum += q7::core::GetU16(s, f);
    if (f.size >= 4) sum += static_cast<std::uint32_t>(q7::core::GetI32(s, f));
  }
  sum += q7::core::IsUsed(slot) + q7::core::DelayShown(slot);
  for (int k = 0; k < q7::core::kLoopCount; ++k) {
    sum += q7::core::LoopTypeOf(q7::core::GetU8(slot, q7::core::CordMaskA),
                                q7::core::GetU8(slot, q7::core::CordMaskB), k);
  }
  sum += q7::core::ProgIdText(q7::core::GetU16(slot, q7::core::ProgId)).size();
  // The sum has no meaning of its own. It ties the reads to a result, which the caller stores in a
  // volatile variable so that they are really carried out.
  return sum;
}

TEST(DeviceDatabase, RandomBytesOfAnySizeLoadAndReadSafely) {
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{544}, kSlot * 3 + 7, q7::core::kImageSize - 1,
        q7::core::kImageSize, q7::core::kImageSize + 545}) {
    TempDir dir;
    // Each size gets its own seed, so a failure repeats with the same bytes. The sizes include an
    // empty file, one byte less than a slot, three slots and 7 bytes, and one byte to either side
    // of the limits that matter.
    Bytes bytes = dbtest::RandomBytes(size, static_cast<std::uint32_t>(size) + 77);
    // No NUL anywhere: every text area runs to its end.
    for (auto& b : bytes) b |= 0x80;
    dbtest::WriteFile(dir.NewFile(), bytes);
    Messages msgs;
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
    db.LoadDatabase(msgs.Sink());
    if (size < q7::core::kImageSize) {
      EXPECT_THAT(msgs.list, ElementsAre(q7::core::TextShortFile(dir.NewFile(), size)));
    } else {
      EXPECT_THAT(msgs.list, IsEmpty());
    }
    volatile std::size_t sink = 0;
    for (int i = 0; i < static_cast<int>(q7::core::kSlotCount); ++i)
      sink = sink + ReadEveryField(db.Slot(i));
    // A file that is too long counts only up to the image size, and one that is too short leaves
    // the rest of the image zero. The same expression gives the border for both checks.
    const std::size_t loaded = std::min(size, q7::core::kImageSize);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + loaded, db.Image()));
    EXPECT_TRUE(AllZero(db.Image() + loaded, q7::core::kImageSize - loaded));
    // Every loaded byte has its top bit set, so no text field contains a terminator and the text
    // must end at the field's size. In a file shorter than one slot, zeros fill part of slot 0, so
    // this need not hold.
    if (size >= kSlot) {
      EXPECT_EQ(q7::core::ReadText(db.Slot(0), q7::core::CardPCN).size(), q7::core::CardPCN.size);
    }
    db.FindCodeUO(0x7F7F7F7F, -1);
  }
}

}  // namespace

namespace {

// Writes a note of its own making into the journal, as something other than the store might.
void PlantNote(const TempDir& dir, std::uint64_t offset, const Bytes& data) {
  // The note is complete and correctly encoded, so only its offset and length can give it away.
  // The old bytes are filled with zeros, which do not match the random database either.
  q7::core::JournalNote note;
  note.databaseSize = q7::core::kImageSize;
  note.offset = offset;
  note.before = Bytes(data.size());
  note.data = data;
  const std::string jpath = dir.NewFile() + "-journal";
  dbtest::WriteFile(jpath, q7::core::EncodeNote(note));
  // Without this the journal could be turned down for its access rights, the database would stay
  // closed, and the contents of the note would not be put to the test at all.
  ASSERT_TRUE(dbtest::MakeOwnerOnly(jpath));
}

Bytes SlotBytes(std::uint32_t tag) {
  const auto slot = dbtest::TaggedSlot(tag, static_cast<std::int32_t>(tag));
  return Bytes(slot.begin(), slot.end());
}

// Slot 1007 starts 49 bytes before a page boundary and lies past the end of a 1000-slot file.
constexpr int kStraddlingSlot = 1007;
// Slot 1007 starts at byte 548,815, which is 4,047 bytes into its page. Adding 545 gives 4,592,
// more than 4,096, so the slot spans two pages.
static_assert((kStraddlingSlot * kSlot) % 4096 + kSlot > 4096);
static_assert(kStraddlingSlot * kSlot > q7::core::kOldImageSize);

// A run whose disk failed in the middle of writing slot `slot`: the write stopped after 281
// bytes and the old bytes could not be put back, so its note waits in the journal. Returns the
// file as that run left it (torn) and the slot's new bytes.
struct TornRun {
  Bytes content;  // the database before the write
  Bytes slot;     // the slot's new bytes
};
// The checks inside are non-fatal because the fatal ones of GoogleTest need a function that
// returns nothing.
TornRun LeaveTornSlot(const TempDir& dir, int slot, std::uint32_t seed) {
  TornRun run{dbtest::RandomBytes(q7::core::kImageSize, seed), SlotBytes(seed)};
  dbtest::WriteFile(dir.NewFile(), run.content);
  dbtest::TearingStoreIo io;
  q7::core::TDeviceDatabase db(io, dir.path());
  db.LoadDatabase(nullptr);
  EXPECT_TRUE(db.FileOpen());
  std::copy(run.slot.begin(), run.slot.end(), db.Slot(slot));
  // The fault is armed after the load, so that it meets the save and nothing before it. 281 of the
  // 545 bytes get through, which leaves a slot of new bytes followed by 264 old ones.
  io.TearNextSlotWrite(281);
  EXPECT_FALSE(db.WriteSlot(slot));
  EXPECT_TRUE(db.WritePending(slot));
  return run;
}

Bytes WithSlot(Bytes content, int slot, const Bytes& bytes) {
  // A slot past the end makes the contents grow to the end of that slot, with zeros in the gap,
  // just as the file does. Slot 1007 in a file of 545,000 bytes gives 549,360.
  if (content.size() < (slot + 1) * kSlot) content.resize((slot + 1) * kSlot);
  std::copy(bytes.begin(), bytes.end(), content.begin() + slot * kSlot);
  return content;
}

}  // namespace

// A failed write that can be neither completed nor undone holds everything back: no other slot
// is written over its note, the user is told once, memory keeps what the next start completes,
// and the next start completes it.
TEST(DeviceDatabaseJournal, AWriteThatCannotBeUndoneWaitsForTheNextStart) {
  TempDir dir;
  const TornRun run = [&] {
    TornRun r{dbtest::RandomBytes(q7::core::kImageSize, 40), SlotBytes(7)};
    dbtest::WriteFile(dir.NewFile(), r.content);
    return r;
  }();
  {
    dbtest::TearingStoreIo io;
    q7::core::TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(nullptr);
    std::copy(run.slot.begin(), run.slot.end(), db.Slot(7));
    io.TearNextSlotWrite(281);
    EXPECT_FALSE(db.WriteSlot(7));
    EXPECT_TRUE(db.WritePending(7));
    EXPECT_EQ(NoticeText(db), q7::core::TextRestartNeeded(dir.NewFile()));
    // The torn slot is checked on both sides of the cut: the first 281 bytes are new and the rest
    // is old. This shows that the fault did leave a mixed slot for the next start to repair.
    const Bytes torn = dbtest::ReadFile(dir.NewFile());
    EXPECT_TRUE(std::equal(run.slot.begin(), run.slot.begin() + 281, torn.begin() + 7 * kSlot));
    EXPECT_TRUE(std::equal(torn.begin() + 7 * kSlot + 281, torn.begin() + 8 * kSlot,
                           run.content.begin() + 7 * kSlot + 281));
    const Bytes journal = dbtest::ReadFile(JournalOf(dir));

    // The disk works again, yet nothing is written until the next start.
    io.Heal();
    // The write count is taken after the disk has recovered, so the refusals below come from the
    // store holding back and not from a failing disk. Slot 7 can be repaired only from its note,
    // and another save would need the journal for a note of its own.
    const int writes = io.Writes();
    q7::core::SetU8(db.Slot(9), q7::core::Used, 1);
    EXPECT_FALSE(db.WriteSlot(9));
    EXPECT_FALSE(db.WriteDefaultsSlot());
    EXPECT_EQ(io.Writes(), writes);
    EXPECT_EQ(NoticeText(db), "");  // said once
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), torn);
    EXPECT_EQ(dbtest::ReadFile(JournalOf(dir)), journal);
    // The pending slot is not lost at exit; the others are.
    EXPECT_THAT(db.UnsavedSlots(), ElementsAre(9, q7::core::kDefaultsSlot));
    EXPECT_TRUE(std::equal(run.slot.begin(), run.slot.end(), db.Slot(7)));
  }
  // An orderly close removes the journal. Here it has to outlive the store, as it is the one place
  // that holds slot 7 complete.
  EXPECT_TRUE(dbtest::FileExists(JournalOf(dir)));
  Messages msgs;
  {
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list, IsEmpty());
    // The image is built after the note has been applied, so memory and file both show the new
    // slot, and the user gets no message because nothing was lost.
    EXPECT_EQ(ImageBytes(db), WithSlot(run.content, 7, run.slot));
  }
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), WithSlot(run.content, 7, run.slot));
  EXPECT_FALSE(dbtest::FileExists(JournalOf(dir)));
}

// A write that ended retires its note in place; a run killed after it leaves that journal, and
// the next start finds nothing to complete and nothing to say, whatever was written after.
TEST(DeviceDatabaseJournal, ANoteRetiredInPlaceIsNoNoteAtTheNextStart) {
  TempDir dir;
  Bytes journal, content;
  {
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
    db.LoadDatabase(nullptr);
    const auto slot = dbtest::TaggedSlot(5, 55);
    std::copy(slot.begin(), slot.end(), db.Slot(5));
    ASSERT_TRUE(db.WriteSlot(5));
    journal = dbtest::ReadFile(JournalOf(dir));
    ASSERT_EQ(journal.size(), q7::core::kJournalMaxNote);
    content = ImageBytes(db);
  }
  dbtest::WriteFile(JournalOf(dir), journal);
  ASSERT_TRUE(dbtest::MakeOwnerOnly(JournalOf(dir)));
  Messages msgs;
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
  db.LoadDatabase(msgs.Sink());
  EXPECT_THAT(msgs.list, IsEmpty());
  EXPECT_EQ(ImageBytes(db), content);
  EXPECT_TRUE(db.WriteSlot(6));
}

TEST(DeviceDatabaseJournal, InterruptedSlotWriteIsCompletedOnTheNextStart) {
  // A full file, and a short one that the noted write grows.
  for (std::size_t fileSize : {q7::core::kImageSize, q7::core::kOldImageSize}) {
    TempDir dir;
    Bytes content = dbtest::RandomBytes(fileSize, 40);
    dbtest::WriteFile(dir.NewFile(), content);
    const Bytes slot = SlotBytes(4242);
    {
      dbtest::TearingStoreIo io;
      q7::core::TDeviceDatabase db(io, dir.path());
      db.LoadDatabase(nullptr);
      std::copy(slot.begin(), slot.end(), db.Slot(kStraddlingSlot));
      // Cutting at 49 bytes puts the tear exactly on the page boundary, with the new bytes on one
      // page and the old ones, or nothing at all in the short file, on the next.
      io.TearNextSlotWrite(49);  // the part before the page boundary
      ASSERT_FALSE(db.WriteSlot(kStraddlingSlot));
      ASSERT_TRUE(db.WritePending(kStraddlingSlot));
    }
    Messages msgs;
    {
      q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
      db.LoadDatabase(msgs.Sink());
      // Completing the write takes the short file from 545,000 to 549,360 bytes, still less than a
      // full image. The message must give the size after the repair, which shows that the note is
      // applied before the size is judged.
      if (fileSize == q7::core::kImageSize) {
        EXPECT_THAT(msgs.list, IsEmpty());
      } else {
        // The completed write grew the file to the end of its slot.
        EXPECT_THAT(msgs.list, ElementsAre(q7::core::TextShortFile(dir.NewFile(),
                                                                   (kStraddlingSlot + 1) * kSlot)));
      }
      ASSERT_TRUE(db.FileOpen());
      EXPECT_TRUE(std::equal(slot.begin(), slot.end(), db.Slot(kStraddlingSlot)));
    }
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), WithSlot(content, kStraddlingSlot, slot));
    EXPECT_FALSE(dbtest::FileExists(JournalOf(dir)));
  }
}

// A note knows its database by content: a folder moved to another disk (new inodes, another
// device) keeps it, while any other database, or this one as it was at another time, loses it.
TEST(DeviceDatabaseJournal, ANoteFindsItsDatabaseByContentAlone) {
  // `change` alters what the torn run left behind, or copies it to the second folder, and
  // `applies` tells whether the next start should still accept the note.
  struct Case {
    const char* name;
    std::function<void(const TempDir& dir, const TempDir& moved)> change;
    bool applies;
  };
  const auto overwrite = [](const std::string& path, std::uint64_t at, const Bytes& bytes) {
    Bytes content = dbtest::ReadFile(path);
    // Writing past the end makes the contents longer. That is how one case below adds a slot after
    // the last one.
    if (content.size() < at + bytes.size()) content.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), content.begin() + static_cast<std::ptrdiff_t>(at));
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);  // same file, in place
    f.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  };
  const Case cases[] = {
      {"left where it was", [](const TempDir&, const TempDir&) {}, true},
      {"folder copied to another disk",
       [](const TempDir& dir, const TempDir& moved) {
         // The journal has to travel with the database: the torn slot can be completed only where
         // both are together.
         for (const char* name : {q7::core::kDatabaseFileName, "InfoProgram.Rxd-journal"}) {
           std::filesystem::copy_file(dir.File(name), moved.File(name));
           // A copy takes its new folder's access list on Windows; the user keeps it private.
           ASSERT_TRUE(dbtest::MakeOwnerOnly(moved.File(name)));
         }
       },
       true},
      {"another record differs (a copy from another time, put in place)",
       [&](const TempDir& dir, const TempDir&) {
         // Slot 7 itself still looks as the note expects. The note is to be refused because of a
         // record far away from it, so the comparison has to cover the database outside the noted
         // slot too.
         overwrite(dir.NewFile(), 100 * kSlot, SlotBytes(100));
       },
       false},
      {"another database of the same size in place",
       [&](const TempDir& dir, const TempDir&) {
         Bytes other = dbtest::RandomBytes(q7::core::kImageSize, 99);
         const Bytes torn = dbtest::ReadFile(dir.NewFile());
         // The torn slot is carried over into the other database, so that neither the size nor the
         // noted slot tells the two apart. Only the remaining bytes do.
         std::copy(torn.begin() + 7 * kSlot, torn.begin() + 8 * kSlot, other.begin() + 7 * kSlot);
         overwrite(dir.NewFile(), 0, other);
       },
       false},
      {"the noted slot holds bytes that are neither old nor new",
       [&](const TempDir& dir, const TempDir&) {
         // Byte 400 of the slot lies past the cut at 281, where the old bytes still are. Three
         // changed bytes there make the slot a mixture that the interrupted write could not have
         // left.
         overwrite(dir.NewFile(), 7 * kSlot + 400, Bytes(3, 0xA5));
       },
       false},
      {"the file grew past the noted write",
       [&](const TempDir& dir, const TempDir&) {
         overwrite(dir.NewFile(), q7::core::kImageSize, Bytes(kSlot));
       },
       false},
      {"the file shrank",
       [](const TempDir& dir, const TempDir&) {
         std::filesystem::resize_file(dir.NewFile(), q7::core::kImageSize - kSlot);
       },
       false},
  };
  for (const Case& c : cases) {
    TempDir dir, moved;
    const TornRun run = LeaveTornSlot(dir, 7, 41);
    c.change(dir, moved);
    // Only the copying case puts a database into the second folder, so its presence tells which
    // folder the next start should use.
    const bool wasMoved = dbtest::FileExists(moved.NewFile());
    const TempDir& at = wasMoved ? moved : dir;
    const Bytes before = dbtest::ReadFile(at.NewFile());
    Messages msgs;
    {
      q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), at.path());
      db.LoadDatabase(msgs.Sink());
      // A refused note does not keep the database from opening. The note is dropped and the
      // records are used as the file holds them.
      EXPECT_TRUE(db.FileOpen()) << c.name;
    }
    if (c.applies) {
      EXPECT_THAT(msgs.list, IsEmpty()) << c.name;
      EXPECT_EQ(dbtest::ReadFile(at.NewFile()), WithSlot(run.content, 7, run.slot)) << c.name;
    } else {
      // (A file that shrank is also said to be short.)
      ASSERT_FALSE(msgs.list.empty()) << c.name;
      // Only the first message is compared, because the shrunken file adds a second one about its
      // size.
      EXPECT_EQ(msgs.list.front(), q7::core::TextNoteForeign(JournalOf(at))) << c.name;
      EXPECT_EQ(dbtest::ReadFile(at.NewFile()), before) << c.name;
    }
    // The note is gone in either case. If a refused one stayed, each later start would examine it
    // and report it again.
    EXPECT_FALSE(dbtest::FileExists(JournalOf(at))) << c.name;
  }
}

// A note is applied only to one whole slot inside the database's extent; anything else is
// dropped, and the user is told when it was complete.
TEST(DeviceDatabaseJournal, NotesThatAreNoSlotAreNeverApplied) {
  struct Case {
    const char* name;
    std::uint64_t offset;
    std::size_t dataSize;
    bool torn;
  };
  // Slot 5 starts at byte 2,725. The cases move one property at a time away from a good note: an
  // offset 100 bytes into a slot, the offset 4,905,000 just past the last slot, or a length of two
  // slots, part of one or none.
  const Case cases[] = {
      {"torn note", 5 * kSlot, kSlot, true},
      {"offset far beyond the file", 1'000'000'000'000, kSlot, false},
      {"offset inside a slot", 5 * kSlot + 100, kSlot, false},
      {"offset of the slot after the last", q7::core::kImageSize, kSlot, false},
      {"more than one slot", 5 * kSlot, 1090, false},
      {"less than one slot", 5 * kSlot, 100, false},
      {"no bytes", 5 * kSlot, 0, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const Bytes content = dbtest::RandomBytes(q7::core::kImageSize, 41);
    dbtest::WriteFile(dir.NewFile(), content);
    PlantNote(dir, c.offset, dbtest::RandomBytes(c.dataSize, 43));
    // Cutting the file to 200 bytes leaves a note that never became complete. A slot is written
    // only after its note is on disk, so in this state the database has not been touched and there
    // is nothing to tell the user.
    if (c.torn) std::filesystem::resize_file(JournalOf(dir), 200);
    Messages msgs;
    {
      q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
      db.LoadDatabase(msgs.Sink());
      EXPECT_TRUE(db.FileOpen()) << c.name;
      EXPECT_EQ(ImageBytes(db), content) << c.name;
    }
    if (c.torn) {
      EXPECT_THAT(msgs.list, IsEmpty()) << c.name;
    } else {
      // The planted notes do not match the contents of the database either, yet the expected
      // message is the one for an invalid note. The offset and length are therefore judged before
      // the contents.
      EXPECT_THAT(msgs.list, ElementsAre(q7::core::TextNoteInvalid(JournalOf(dir)))) << c.name;
    }
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), content) << c.name;
    EXPECT_FALSE(dbtest::FileExists(JournalOf(dir))) << c.name;
  }
}

// A note that damage made unreadable is never taken for no note at all: it is not applied, and
// when its slot is neither its old nor its new bytes (its write was cut short) the user hears
// which record to check. A damaged note whose write was done, and zeros where a note never
// landed, say nothing.
TEST(DeviceDatabaseJournal, ADamagedNoteIsNeverTakenForNoNote) {
  struct Case {
    const char* name;
    bool tornSlot;       // a write of slot 7 was cut short and its note waits
    std::size_t flipAt;  // the journal's byte damaged
    bool zeros;          // the whole note zeros instead
    int said;            // the slot the message names, -1 for none known, -2 for no message
  };
  const std::size_t data = q7::core::kJournalHeaderSize + kSlot;
  const Case cases[] = {
      {"its slot's new bytes damaged, its write cut short", true, data + 10, false, 7},
      {"its slot's old bytes damaged, its write cut short", true, 100, false, 7},
      {"its checksum damaged, its write cut short", true, q7::core::kJournalMaxNote - 2, false, 7},
      {"where it points damaged, its write cut short", true, 26, false, -1},
      {"its mark damaged, its write cut short", true, 1, false, 7},
      {"its old bytes damaged, its write done", false, 100, false, -2},
      {"zeros of a note's length", false, 0, true, -2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Bytes content = dbtest::RandomBytes(q7::core::kImageSize, 44);
    if (c.tornSlot) {
      LeaveTornSlot(dir, 7, 44);
      content = dbtest::ReadFile(dir.NewFile());
    } else {
      dbtest::WriteFile(dir.NewFile(), content);
      const Bytes slot5(content.begin() + 5 * kSlot, content.begin() + 6 * kSlot);
      PlantNote(dir, 5 * kSlot, slot5);
    }
    Bytes journal = dbtest::ReadFile(JournalOf(dir));
    ASSERT_EQ(journal.size(), q7::core::kJournalMaxNote) << c.name;
    if (c.zeros)
      std::fill(journal.begin(), journal.end(), 0);
    else
      journal[c.flipAt] ^= 0x08;
    dbtest::WriteFile(JournalOf(dir), journal);
    Messages msgs;
    {
      q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
      db.LoadDatabase(msgs.Sink());
      EXPECT_TRUE(db.FileOpen()) << c.name;
      EXPECT_EQ(ImageBytes(db), content) << c.name << ": nothing is applied";
    }
    if (c.said == -2) {
      EXPECT_THAT(msgs.list, IsEmpty()) << c.name;
    } else {
      EXPECT_THAT(msgs.list, ElementsAre(q7::core::TextNoteDamaged(JournalOf(dir), c.said)))
          << c.name;
    }
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), content) << c.name;
    EXPECT_FALSE(dbtest::FileExists(JournalOf(dir))) << c.name;
  }
}

// Whatever sits at the journal's name is looked at without being followed, opened in a way that
// could block, or written; a journal that is not safely this user's own refuses the database.
TEST(DeviceDatabaseJournal, UnsafeJournalsRefuseTheDatabase) {
  // `plant` puts the unwelcome object at the journal's name and `reason` is the error the store
  // must give for it. Cases marked `rootOnly` need rights that an ordinary user lacks.
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> plant;
    q7::core::OpenError reason;
    bool rootOnly;
  };
  const Case cases[] = {
    {"folder",
     [](const TempDir& d) { ASSERT_TRUE(std::filesystem::create_directory(JournalOf(d))); },
     q7::core::OpenError::kNotRegular, false},
    {"readable by others",
     [](const TempDir& d) {
       dbtest::WriteFile(JournalOf(d), Bytes());
       ASSERT_TRUE(dbtest::MakeReadableByOthers(JournalOf(d)));
     },
     q7::core::OpenError::kWrongMode, false},
    {"two names",
     [](const TempDir& d) {
       dbtest::WriteFile(d.File("victim"), Bytes(100, 7));
       // The access rights are made correct first, so that the second name is the only thing wrong
       // with this journal. The same care is taken below with the file that is given to another
       // user.
       ASSERT_TRUE(dbtest::MakeOwnerOnly(d.File("victim")));
       std::filesystem::create_hard_link(d.File("victim"), JournalOf(d));
     },
     q7::core::OpenError::kExtraLinks, false},
#if !defined(_WIN32)
    {"symbolic link to another file",
     [&](const TempDir& d) {
       dbtest::WriteFile(d.File("victim"), Bytes(100, 7));
       ASSERT_EQ(::symlink(d.File("victim").c_str(), JournalOf(d).c_str()), 0);
     },
     q7::core::OpenError::kSymlink, false},
    {"dangling symbolic link",
     [](const TempDir& d) { ASSERT_EQ(::symlink("/nonexistent/x", JournalOf(d).c_str()), 0); },
     q7::core::OpenError::kSymlink, false},
    {"FIFO", [](const TempDir& d) { ASSERT_EQ(::mkfifo(JournalOf(d).c_str(), 0600), 0); },
     q7::core::OpenError::kNotRegular, false},
    {"another user's",
     [](const TempDir& d) {
       dbtest::WriteFile(JournalOf(d), Bytes());
       ASSERT_EQ(::chmod(JournalOf(d).c_str(), 0600), 0);
       // Giving a file away needs superuser rights, so this case is skipped for everyone else.
       ASSERT_EQ(::chown(JournalOf(d).c_str(), 65534, 65534), 0);
     },
     q7::core::OpenError::kForeignOwner, true},
#endif
  };
  for (const Case& c : cases) {
    if (c.rootOnly && !dbtest::RunningAsSuperuser()) continue;
    TempDir dir;
    const Bytes content = dbtest::RandomBytes(q7::core::kImageSize, 44);
    dbtest::WriteFile(dir.NewFile(), content);
    c.plant(dir);
    Messages msgs;
    {
      q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
      db.LoadDatabase(msgs.Sink());
      EXPECT_THAT(msgs.list, ElementsAre(q7::core::TextJournalRefused(JournalOf(dir), c.reason)))
          << c.name;
      EXPECT_FALSE(db.FileOpen()) << c.name;
      // The refusal comes before the database is loaded, so its random contents must not show up
      // in memory. The records look empty, and for that reason a save has to be refused as well.
      EXPECT_TRUE(AllZero(db.Image(), q7::core::kImageSize)) << c.name;
      q7::core::SetU8(db.Record(1), q7::core::Used, 1);
      EXPECT_FALSE(db.WriteSlot(0)) << c.name;
    }
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), content) << c.name;
    if (dbtest::FileExists(dir.File("victim"))) {
      // The file behind the link must keep its 100 bytes. Had the store followed the link and
      // cleared or rewritten the journal, this is where the damage would show.
      EXPECT_EQ(dbtest::ReadFile(dir.File("victim")), Bytes(100, 7)) << c.name;
    }
    std::error_code ec;
    // The status is taken without following links, so even a link that leads nowhere counts as
    // present.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(JournalOf(dir), ec)))
        << c.name << ": left where it was";
  }
}

TEST(DeviceDatabaseJournal, FilesAreOwnerOnlyWhateverTheUmask) {
  TempDir dir;
  // A umask of 022 lets others keep their read access, so a file created with ordinary rights
  // would be readable by them. The owner-only result must come from the store.
  dbtest::ScopedUmask commonUmask(022);
  {
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
    db.LoadDatabase(nullptr);
    ASSERT_TRUE(db.WriteSlot(3));
    EXPECT_TRUE(dbtest::IsOwnerOnly(dir.NewFile()));
    // The journal is looked at while the store is open, since an orderly close removes it.
    EXPECT_TRUE(dbtest::IsOwnerOnly(JournalOf(dir)));
  }
  // A database that an older version or a copy left readable by others is tightened.
  ASSERT_TRUE(dbtest::MakeReadableByOthers(dir.NewFile()));
  // This makes sure that the access really was widened. Otherwise the check at the end would pass
  // without the store having done anything.
  ASSERT_FALSE(dbtest::IsOwnerOnly(dir.NewFile()));
  {
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
    db.LoadDatabase(nullptr);
    EXPECT_TRUE(db.FileOpen());
  }
  if (!dbtest::AccessListsOfExistingFilesChange())
    GTEST_SKIP() << "the system keeps the old access";
  EXPECT_TRUE(dbtest::IsOwnerOnly(dir.NewFile()));
}

// A slot write is acknowledged only when it is on the disk; every failure on the way leaves the
// file with the slot's previous bytes and no note that a later start would apply.
TEST(DeviceDatabaseJournal, AFailedStepFailsTheWriteAndLeavesTheOldSlot) {
  struct Case {
    const char* name;
    Op op;
    int nth;  // counted from the start of the write
  };
  // The cases follow the order of a save. The first write and sync belong to the note, the second
  // write and sync to the slot, and the journal has to be created and its name made durable along
  // the way.
  const Case cases[] = {
      {"journal cannot be created (read-only folder)", Op::kCreate, 1},
      {"note cannot be written (full disk)", Op::kWrite, 1},
      {"note cannot be synced", Op::kSync, 1},
      {"slot cannot be written", Op::kWrite, 2},
      {"slot cannot be synced", Op::kSync, 2},
      {"journal name cannot be made durable", Op::kSyncFolder, 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const Bytes content = dbtest::RandomBytes(q7::core::kImageSize, 47);
    dbtest::WriteFile(dir.NewFile(), content);
    FaultStoreIo io;
    q7::core::TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(nullptr);
    ASSERT_TRUE(db.FileOpen());
    // The load may already have made calls of this kind, so the number in the table is added to
    // the calls so far. With 3 earlier syncs, for example, the second sync of the save is call 5.
    io.FailNth(c.op, io.Calls(c.op) + c.nth);
    const Bytes slot = SlotBytes(77);
    std::copy(slot.begin(), slot.end(), db.Slot(kStraddlingSlot));
    EXPECT_FALSE(db.WriteSlot(kStraddlingSlot)) << c.name;
    // When the slot's sync fails, the new bytes have already been written, so a match here means
    // that the old ones were put back.
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), content) << c.name;
    // The first store must let go of the file before the second one can open it. The second start
    // then shows that no note was left that would bring the failed save back.
    db.Release();
    q7::core::TDeviceDatabase again(q7::core::PlatformStoreIo(), dir.path());
    Messages msgs;
    again.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list, IsEmpty()) << c.name;
    EXPECT_EQ(ImageBytes(again), content) << c.name;
  }
  {  // A full disk from some point on: every write from then fails, none is half done.
    TempDir dir;
    FaultStoreIo io;
    q7::core::TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(nullptr);
    ASSERT_TRUE(db.WriteSlot(1));
    const Bytes before = dbtest::ReadFile(dir.NewFile());
    // Unlike a single failing call, this fault stays, so attempts to undo something by writing
    // would fail too. A save must therefore stop at its note, before the database is touched.
    io.FailFrom(Op::kWrite, io.Calls(Op::kWrite) + 1);
    for (int slot : {2, kStraddlingSlot, q7::core::kDefaultsSlot}) {
      q7::core::SetU8(db.Slot(slot), q7::core::Used, 1);
      EXPECT_FALSE(db.WriteSlot(slot)) << slot;
    }
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), before);
  }
}

// The store knows which slots in memory the file does not hold, so closing can say so.
TEST(DeviceDatabaseJournal, SlotsThatDidNotReachTheFileAreKnownUntilWrittenOrReverted) {
  TempDir dir;
  FaultStoreIo io;
  q7::core::TDeviceDatabase db(io, dir.path());
  db.LoadDatabase(nullptr);
  // A copy of the slot is needed, not a pointer into the image, because the change that follows is
  // made in place and the revert wants the earlier bytes.
  const Bytes before(db.Slot(5), db.Slot(5) + kSlot);
  q7::core::SetU8(db.Slot(5), q7::core::Used, 1);
  q7::core::SetU8(db.Slot(9), q7::core::Used, 1);
  io.FailFrom(Op::kWrite, io.Calls(Op::kWrite) + 1);
  EXPECT_FALSE(db.WriteSlot(9));
  EXPECT_FALSE(db.WriteSlot(5));
  EXPECT_FALSE(db.WriteDefaultsSlot());
  // The list comes out in slot order, although slot 9 failed before slot 5.
  EXPECT_THAT(db.UnsavedSlots(), ElementsAre(5, 9, q7::core::kDefaultsSlot));
  // Reverting puts the earlier bytes back into memory. The slot then agrees with the file again
  // and leaves the list without any write.
  db.RevertSlot(5, before.data());
  EXPECT_TRUE(AllZero(db.Slot(5), kSlot));
  // Moving the first failing call out to number 1,000,000 in effect turns the fault off.
  io.FailFrom(Op::kWrite, 1'000'000);
  EXPECT_TRUE(db.WriteSlot(9));
  EXPECT_THAT(db.UnsavedSlots(), ElementsAre(q7::core::kDefaultsSlot));
  db.Release();
  // Releasing drops the image, so there are no unsaved slots left to speak of.
  EXPECT_THAT(db.UnsavedSlots(), IsEmpty());

  // Without a file nothing reaches it.
  io.FailNth(Op::kOpenExisting, io.Calls(Op::kOpenExisting) + 1, q7::core::OpenError::kLocked);
  db.LoadDatabase(nullptr);
  ASSERT_FALSE(db.FileOpen());
  // With no file open the save fails at once, but the slot must still be remembered, so that
  // closing can mention it.
  EXPECT_FALSE(db.WriteSlot(3));
  EXPECT_THAT(db.UnsavedSlots(), ElementsAre(3));
}

TEST(DeviceDatabaseJournal, UnfinishedMigrationIsRunAgainAndTheShortFileKept) {
  TempDir dir;
  const Bytes old = OldFileBytes();
  dbtest::WriteFile(dir.OldFile(), old);
  // A start cut short while migrating left the first pages; a later run saved record 2000 into
  // the short file.
  Bytes partial(old.begin(), old.begin() + 40 * 4096);
  // The start of the file agrees with the older one for 163,840 bytes and is zero after that, up
  // to 2000 slots or 1,090,000 bytes. It is longer than the older file but still short of a full
  // database.
  partial.resize(2000 * kSlot, 0);
  const Bytes saved = SlotBytes(2000);
  std::copy(saved.begin(), saved.end(), partial.begin() + 1999 * kSlot);
  dbtest::WriteFile(dir.NewFile(), partial);

  Messages msgs;
  {
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list, ElementsAre(q7::core::TextMigrationUnfinished(
                               dir.NewFile(), dir.OldFile(), dir.NewFile() + "-unfinished")));
    ASSERT_TRUE(db.FileOpen());
    const Bytes image = ImageBytes(db);
    EXPECT_TRUE(std::equal(old.begin(), old.begin() + q7::core::kOldDefaultsOffset, image.begin()));
    EXPECT_TRUE(std::equal(old.begin() + q7::core::kOldDefaultsOffset, old.end(),
                           image.begin() + q7::core::kDefaultsOffset));
    // Record 2000 lies in this range and must be empty: what was saved into the short file is not
    // merged into the new database. It survives only in the file that is set aside.
    EXPECT_TRUE(AllZero(image.data() + q7::core::kOldDefaultsOffset,
                        q7::core::kDefaultsOffset - q7::core::kOldDefaultsOffset));
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), image);
  }
  EXPECT_EQ(dbtest::ReadFile(dir.OldFile()), old);
  // The short file is kept byte for byte, with the saved record in it, so that record can still be
  // recovered from there.
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile() + "-unfinished"), partial);
  // Done once: the next start loads the file as it is.
  Messages later;
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
  db.LoadDatabase(later.Sink());
  EXPECT_THAT(later.list, IsEmpty());
}

// A short file kept by an earlier unfinished migration is never overwritten by a later one.
TEST(DeviceDatabaseJournal, EveryUnfinishedMigrationKeepsItsOwnFile) {
  TempDir dir;
  dbtest::WriteFile(dir.OldFile(), OldFileBytes());
  // Both files are shorter than a database and hold random bytes that have nothing in common with
  // the older file. Being short while an older file is present is enough to be treated as an
  // unfinished migration.
  const Bytes first = dbtest::RandomBytes(1'000'000, 51);
  const Bytes second = dbtest::RandomBytes(700'000, 52);
  const std::string kept = dir.NewFile() + "-unfinished";
  for (const Bytes* partial : {&first, &second}) {
    // In the second round this replaces the complete database that the first round built, so the
    // same folder goes through an unfinished migration twice.
    dbtest::WriteFile(dir.NewFile(), *partial);
    Messages msgs;
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
    db.LoadDatabase(msgs.Sink());
    // The first file gets the plain suffix. In the second round that name is taken, so a number is
    // added to it and the earlier file stays as it was.
    const std::string keptAs = partial == &first ? kept : kept + "-2";
    EXPECT_THAT(msgs.list, ElementsAre(q7::core::TextMigrationUnfinished(dir.NewFile(),
                                                                         dir.OldFile(), keptAs)));
    EXPECT_TRUE(db.FileOpen());
  }
  EXPECT_EQ(dbtest::ReadFile(kept), first);
  EXPECT_EQ(dbtest::ReadFile(kept + "-2"), second);
}

TEST(DeviceDatabaseJournal, EmptyDatabaseWithoutAnOlderFileIsReported) {
  TempDir dir;
  dbtest::WriteFile(dir.NewFile(), Bytes());
  Messages msgs;
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
  db.LoadDatabase(msgs.Sink());
  EXPECT_THAT(msgs.list,
              ElementsAre("Файл базы утилиты " + dir.NewFile() +
                          " пуст (0 байт вместо 4905000): все записи показаны пустыми."));
  // An empty file is reported but not refused. Every missing record already reads as empty, so
  // saving a slot cannot hide anything that was there.
  EXPECT_TRUE(db.FileOpen());
}

// An unfinished new file of this user is rebuilt; a stale note is dropped without a word.
TEST(DeviceDatabaseJournal, LeftoversOfAStartCutShortAreTakenOver) {
  TempDir dir;
  dbtest::WriteFile(dir.NewFile() + "-new", dbtest::RandomBytes(70'000, 48));
  ASSERT_TRUE(dbtest::MakeOwnerOnly(dir.NewFile() + "-new"));
  // These 600 random bytes make no complete note, so they are dropped silently, just like a note
  // whose writing was cut short.
  dbtest::WriteFile(JournalOf(dir), dbtest::RandomBytes(600, 49));
  ASSERT_TRUE(dbtest::MakeOwnerOnly(JournalOf(dir)));
  Messages msgs;
  {
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list, IsEmpty());
    EXPECT_TRUE(db.FileOpen());
  }
  // The result is an all-zero image of full size. None of the 70,000 random bytes from the
  // leftover may remain in it, so the file is built again from the start and not continued.
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), Bytes(q7::core::kImageSize));
  EXPECT_FALSE(dbtest::FileExists(dir.NewFile() + "-new"));
  EXPECT_FALSE(dbtest::FileExists(JournalOf(dir)));
}

TEST(DeviceDatabaseJournal, NothingIsLeftBehindAfterAnOrderlyRun) {
  TempDir dir;
  {
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
    db.LoadDatabase(nullptr);
    // The slots include the one that spans two pages and the last record, and the defaults slot is
    // saved after them, so the journal is used four times before the store closes.
    for (int slot : {7, kStraddlingSlot, 8998}) {
      q7::core::SetU8(db.Slot(slot), q7::core::Used, 1);
      ASSERT_TRUE(db.WriteSlot(slot));
    }
    ASSERT_TRUE(db.WriteDefaultsSlot());
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  // Exactly one name may be left. This rules out the journal and the side file used for building,
  // and with a single entry the order in which the folder is listed does not matter.
  EXPECT_THAT(names, ElementsAre(q7::core::kDatabaseFileName));
}
