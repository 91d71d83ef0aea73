// The database store against real files in a temporary folder, with faults injected through
// the store seam.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "database/device_database.h"
#include "support/fault_store_io.h"

using dbtest::Bytes;
using dbtest::FaultStoreIo;
using dbtest::Messages;
using dbtest::Op;
using dbtest::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr std::size_t kSlot = rec::kSlotSize;

Bytes ImageBytes(const TDeviceDatabase& db) {
  return Bytes(db.Image(), db.Image() + rec::kImageSize);
}

bool AllZero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// An older 1000-slot file whose records and defaults slot are all recognisable.
Bytes OldFileBytes() {
  Bytes old(rec::kOldImageSize);
  for (std::size_t s = 0; s < rec::kOldSlotCount; ++s) {
    auto slot = dbtest::TaggedSlot(static_cast<std::uint32_t>(s), static_cast<std::int32_t>(s));
    std::copy(slot.begin(), slot.end(), old.begin() + s * kSlot);
  }
  return old;
}

TEST(DeviceDatabase, FreshStartCreatesAnEmptyOwnerOnlyFile) {
  TempDir dir;
  const mode_t previous = ::umask(0);  // the file mode must not depend on the caller's umask
  Messages msgs;
  {
    TDeviceDatabase db(db::PosixStoreIo(), dir.path());
    db.LoadDatabase(msgs.Sink());
    ::umask(previous);
    EXPECT_THAT(msgs.list, IsEmpty());
    ASSERT_TRUE(db.HasImage());
    EXPECT_TRUE(db.FileOpen());
    EXPECT_TRUE(AllZero(db.Image(), rec::kImageSize));
    for (int n = 1; n <= rec::kRecordCount; ++n) EXPECT_FALSE(rec::IsUsed(db.Record(n)));
  }
  const Bytes file = dbtest::ReadFile(dir.NewFile());
  EXPECT_EQ(file.size(), rec::kImageSize);
  EXPECT_TRUE(AllZero(file.data(), file.size()));
  struct stat st {};
  ASSERT_EQ(::stat(dir.NewFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(dbtest::FileExists(dir.OldFile()));
}

TEST(DeviceDatabase, MigratesRecordsAndDefaultsFromTheOlderFileOnce) {
  TempDir dir;
  const Bytes old = OldFileBytes();
  dbtest::WriteFile(dir.OldFile(), old);
  Messages msgs;
  {
    TDeviceDatabase db(db::PosixStoreIo(), dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list, IsEmpty());
    const Bytes image = ImageBytes(db);
    EXPECT_TRUE(std::equal(old.begin(), old.begin() + rec::kOldDefaultsOffset, image.begin()));
    EXPECT_TRUE(std::equal(old.begin() + rec::kOldDefaultsOffset, old.end(),
                           image.begin() + rec::kDefaultsOffset));
    // Records 1000..8999: the older file's defaults slot is not a record.
    EXPECT_TRUE(AllZero(db.Record(1000), (rec::kRecordCount - 999) * kSlot));
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), image);
  }
  EXPECT_EQ(dbtest::ReadFile(dir.OldFile()), old);

  // From now on the older file is ignored, even when it changes.
  const Bytes migrated = dbtest::ReadFile(dir.NewFile());
  dbtest::WriteFile(dir.OldFile(), dbtest::RandomBytes(rec::kOldImageSize, 9));
  TDeviceDatabase again(db::PosixStoreIo(), dir.path());
  again.LoadDatabase(msgs.Sink());
  EXPECT_THAT(msgs.list, IsEmpty());
  EXPECT_EQ(ImageBytes(again), migrated);
}

TEST(DeviceDatabase, WithBothFilesOnlyTheNewOneIsUsed) {
  TempDir dir;
  const Bytes current = dbtest::RandomBytes(rec::kImageSize, 3);
  dbtest::WriteFile(dir.NewFile(), current);
  dbtest::WriteFile(dir.OldFile(), OldFileBytes());
  FaultStoreIo io;
  TDeviceDatabase db(io, dir.path());
  db.LoadDatabase(nullptr);
  EXPECT_EQ(ImageBytes(db), current);
  EXPECT_EQ(io.Calls(Op::kOpenReadOnly), 0);
  EXPECT_EQ(io.Calls(Op::kCreate), 0);
}

TEST(DeviceDatabase, TruncatedFileLoadsWhatItHoldsAndGrowsOnSave) {
  TempDir dir;
  Bytes shortFile(rec::kOldImageSize);  // 1000 slots
  for (std::size_t s = 0; s < 1000; ++s) {
    auto slot = dbtest::TaggedSlot(static_cast<std::uint32_t>(s), 100 + static_cast<int>(s));
    std::copy(slot.begin(), slot.end(), shortFile.begin() + s * kSlot);
  }
  dbtest::WriteFile(dir.NewFile(), shortFile);
  Messages msgs;
  TDeviceDatabase db(db::PosixStoreIo(), dir.path());
  db.LoadDatabase(msgs.Sink());
  EXPECT_THAT(msgs.list, IsEmpty());
  EXPECT_TRUE(std::equal(shortFile.begin(), shortFile.end(), db.Image()));
  EXPECT_TRUE(rec::IsUsed(db.Record(1000)));
  EXPECT_TRUE(AllZero(db.Record(1001), rec::kImageSize - shortFile.size()));

  auto filled = dbtest::TaggedSlot(5000, 77);
  std::copy(filled.begin(), filled.end(), db.Record(5000));
  ASSERT_TRUE(db.WriteSlot(4999));
  const Bytes file = dbtest::ReadFile(dir.NewFile());
  ASSERT_EQ(file.size(), 5000 * kSlot);
  EXPECT_TRUE(std::equal(shortFile.begin(), shortFile.end(), file.begin()));
  EXPECT_TRUE(AllZero(file.data() + shortFile.size(), 4999 * kSlot - shortFile.size()));
  EXPECT_TRUE(std::equal(filled.begin(), filled.end(), file.begin() + 4999 * kSlot));
}

TEST(DeviceDatabase, OversizedFileContributesOnlyItsFirstImageBytes) {
  TempDir dir;
  const Bytes big = dbtest::RandomBytes(rec::kImageSize + 4096, 5);
  dbtest::WriteFile(dir.NewFile(), big);
  Messages msgs;
  TDeviceDatabase db(db::PosixStoreIo(), dir.path());
  db.LoadDatabase(msgs.Sink());
  EXPECT_THAT(msgs.list, IsEmpty());
  EXPECT_TRUE(std::equal(db.Image(), db.Image() + rec::kImageSize, big.begin()));
  ASSERT_TRUE(db.WriteSlot(0));
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), big);
}

// The message for a file held elsewhere, built by hand so that the wording itself is checked.
std::string HeldMessage(const std::string& path) {
  return "Не удалось открыть файл базы утилиты " + path +
         ": файл занят другой копией утилиты или другой программой. "
         "Изменения записей не будут сохранены.";
}

void ExpectHeldOutcome(TDeviceDatabase& second, const Messages& msgs, const TempDir& dir,
                       const Bytes& before) {
  EXPECT_THAT(msgs.list, ElementsAre(HeldMessage(dir.NewFile())));
  ASSERT_TRUE(second.HasImage());
  EXPECT_FALSE(second.FileOpen());
  EXPECT_TRUE(AllZero(second.Image(), rec::kImageSize));
  rec::SetU8(second.Record(1), rec::Used, 1);
  EXPECT_FALSE(second.WriteSlot(0));
  EXPECT_FALSE(second.WriteDefaultsSlot());
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), before);
}

TEST(DeviceDatabase, FileHeldBySecondCopyInThisProcessIsReported) {
  TempDir dir;
  dbtest::WriteFile(dir.NewFile(), dbtest::RandomBytes(rec::kImageSize, 11));
  const Bytes before = dbtest::ReadFile(dir.NewFile());
  TDeviceDatabase first(db::PosixStoreIo(), dir.path());
  first.LoadDatabase(nullptr);
  ASSERT_TRUE(first.FileOpen());

  Messages msgs;
  TDeviceDatabase second(db::PosixStoreIo(), dir.path());
  second.LoadDatabase(msgs.Sink());
  ExpectHeldOutcome(second, msgs, dir, before);

  // Once the first copy lets go, the file opens again.
  first.Release();
  Messages later;
  second.LoadDatabase(later.Sink());
  EXPECT_THAT(later.list, IsEmpty());
  EXPECT_TRUE(second.FileOpen());
  EXPECT_EQ(ImageBytes(second), before);
}

TEST(DeviceDatabase, FileHeldByAnotherProcessIsReported) {
  TempDir dir;
  dbtest::WriteFile(dir.NewFile(), dbtest::RandomBytes(rec::kImageSize, 12));
  const Bytes before = dbtest::ReadFile(dir.NewFile());
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    db::OpenError error;
    const int fd = db::PosixStoreIo().OpenExisting(dir.NewFile(), &error);
    const char ok = fd >= 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    char c;
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  Messages msgs;
  TDeviceDatabase db(db::PosixStoreIo(), dir.path());
  db.LoadDatabase(msgs.Sink());
  ExpectHeldOutcome(db, msgs, dir, before);

  (void)!::write(release[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST(DeviceDatabase, CreateNeverTruncatesAFileHeldElsewhere) {
  TempDir dir;
  const Bytes content = dbtest::RandomBytes(1234, 13);
  dbtest::WriteFile(dir.NewFile(), content);
  db::OpenError error = db::OpenError::kNone;
  const int holder = db::PosixStoreIo().OpenExisting(dir.NewFile(), &error);
  ASSERT_GE(holder, 0);
  EXPECT_EQ(db::PosixStoreIo().Create(dir.NewFile(), &error), -1);
  EXPECT_EQ(error, db::OpenError::kLocked);
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), content);
  // A reader of the older file conflicts with an exclusive holder as well.
  EXPECT_EQ(db::PosixStoreIo().OpenReadOnly(dir.NewFile(), &error), -1);
  EXPECT_EQ(error, db::OpenError::kLocked);
  db::PosixStoreIo().Close(holder);
}

TEST(DeviceDatabase, UnreadableFileIsReportedAsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  dbtest::WriteFile(dir.NewFile(), Bytes(rec::kImageSize));
  ASSERT_EQ(::chmod(dir.NewFile().c_str(), 0), 0);
  Messages msgs;
  TDeviceDatabase db(db::PosixStoreIo(), dir.path());
  db.LoadDatabase(msgs.Sink());
  EXPECT_THAT(msgs.list, ElementsAre("Не удалось открыть файл базы утилиты " + dir.NewFile() +
                                     ": нет прав доступа к файлу. "
                                     "Изменения записей не будут сохранены."));
  EXPECT_FALSE(db.FileOpen());
}

TEST(DeviceDatabase, OpenFailuresNameTheFileAndTheReason) {
  struct Case {
    db::OpenError error;
    const char* reason;
  };
  const Case cases[] = {
      {db::OpenError::kLocked, "файл занят другой копией утилиты или другой программой"},
      {db::OpenError::kAccessDenied, "нет прав доступа к файлу"},
      {db::OpenError::kOther, "файл недоступен"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dbtest::WriteFile(dir.NewFile(), Bytes(rec::kImageSize));
    FaultStoreIo io;
    io.FailNth(Op::kOpenExisting, 1, c.error);
    Messages msgs;
    TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list,
                ElementsAre("Не удалось открыть файл базы утилиты " + dir.NewFile() + ": " +
                            c.reason + ". Изменения записей не будут сохранены."));
    EXPECT_FALSE(db.FileOpen());
    EXPECT_EQ(io.Calls(Op::kRead), 0);
    EXPECT_FALSE(db.WriteSlot(3));
  }
}

TEST(DeviceDatabase, CreateFailuresAreReported) {
  struct Case {
    db::OpenError error;
    const char* reason;
  };
  const Case cases[] = {
      {db::OpenError::kLocked, "файл занят другой копией утилиты или другой программой"},
      {db::OpenError::kAccessDenied, "нет прав доступа к файлу или папке"},
      {db::OpenError::kOther, "файл недоступен"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FaultStoreIo io;
    io.FailNth(Op::kCreate, 1, c.error);
    Messages msgs;
    TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list,
                ElementsAre("Не удалось создать файл базы утилиты " + dir.NewFile() + ": " +
                            c.reason + ". Изменения записей не будут сохранены."));
    EXPECT_FALSE(db.FileOpen());
    EXPECT_TRUE(db.HasImage());
    EXPECT_FALSE(db.WriteSlot(0));
    EXPECT_FALSE(db.WriteDefaultsSlot());
    EXPECT_EQ(io.Calls(Op::kWrite), 0);
  }
}

TEST(DeviceDatabase, CreateFailureInAReadOnlyFolderIsReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
  Messages msgs;
  TDeviceDatabase db(db::PosixStoreIo(), dir.path());
  db.LoadDatabase(msgs.Sink());
  EXPECT_THAT(msgs.list,
              ElementsAre(dbmsg::CreateFailed(dir.NewFile(), db::OpenError::kAccessDenied)));
  EXPECT_FALSE(db.FileOpen());
}

TEST(DeviceDatabase, RelativeFolderIsNamedByItsFullPath) {
  TempDir dir;
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  dbtest::WriteFile(kDatabaseFileName, Bytes(10));
  FaultStoreIo io;
  io.FailNth(Op::kOpenExisting, 1, db::OpenError::kLocked);
  Messages msgs;
  TDeviceDatabase db(io);
  EXPECT_EQ(db.FilePath(), "InfoProgram.Rxd");
  db.LoadDatabase(msgs.Sink());
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_THAT(msgs.list, ElementsAre(HeldMessage(dir.NewFile())));
}

TEST(DeviceDatabase, FailedAllocationsAreReportedAndLoadingGoesOn) {
  {  // No image: nothing is created.
    TempDir dir;
    FaultStoreIo io;
    io.FailNth(Op::kAllocate, 1);
    Messages msgs;
    TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list, ElementsAre(std::string(dbmsg::kNoMemory)));
    EXPECT_FALSE(db.HasImage());
    EXPECT_FALSE(db.FileOpen());
    EXPECT_FALSE(dbtest::FileExists(dir.NewFile()));
    EXPECT_EQ(db.Slot(0), nullptr);
    EXPECT_EQ(db.FindCodeUO(0, -1), 0);
    EXPECT_FALSE(db.WriteSlot(0));
  }
  {  // No image but an existing file: it is opened, not read, and never written.
    TempDir dir;
    const Bytes content = dbtest::RandomBytes(rec::kImageSize, 21);
    dbtest::WriteFile(dir.NewFile(), content);
    FaultStoreIo io;
    io.FailNth(Op::kAllocate, 1);
    TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(nullptr);
    EXPECT_TRUE(db.FileOpen());
    EXPECT_EQ(io.Calls(Op::kRead), 0);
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
      io.FailNth(Op::kAllocate, 2);
      Messages msgs;
      TDeviceDatabase db(io, dir.path());
      db.LoadDatabase(msgs.Sink());
      EXPECT_THAT(msgs.list, ElementsAre(std::string(dbmsg::kNoMemoryOld),
                                         std::string(dbmsg::kMigrationPostponed)));
      EXPECT_FALSE(db.FileOpen());
      EXPECT_FALSE(db.WriteSlot(0));
      EXPECT_TRUE(AllZero(db.Image(), rec::kImageSize));
      EXPECT_EQ(io.Calls(Op::kRead), 0);
      EXPECT_EQ(io.OpenHandles(), 0);  // the older file was closed again
      EXPECT_FALSE(dbtest::FileExists(dir.NewFile()));
    }
    TDeviceDatabase next(db::PosixStoreIo(), dir.path());
    next.LoadDatabase(nullptr);
    ASSERT_TRUE(next.FileOpen());
    EXPECT_TRUE(std::equal(old.begin(), old.begin() + rec::kOldDefaultsOffset, next.Image()));
    EXPECT_EQ(dbtest::ReadFile(dir.OldFile()), old);
  }
}

TEST(DeviceDatabase, FailedReadsAreReported) {
  {
    TempDir dir;
    dbtest::WriteFile(dir.NewFile(), dbtest::RandomBytes(rec::kImageSize, 22));
    FaultStoreIo io;
    io.FailNth(Op::kRead, 1);
    Messages msgs;
    TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(msgs.Sink());
    // Records that were not read look empty: a save must not overwrite them on disk.
    EXPECT_THAT(msgs.list, ElementsAre(std::string(dbmsg::kReadFailed) + ". " +
                                       std::string(dbmsg::kChangesNotStored)));
    EXPECT_FALSE(db.FileOpen());
    EXPECT_FALSE(db.WriteSlot(0));
    EXPECT_EQ(io.OpenHandles(), 0);
  }
  {  // The older file fails to read: no new file, the older one kept for the next start.
    TempDir dir;
    const Bytes old = OldFileBytes();
    dbtest::WriteFile(dir.OldFile(), old);
    FaultStoreIo io;
    io.FailNth(Op::kRead, 1);
    Messages msgs;
    TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list, ElementsAre(std::string(dbmsg::kReadOldFailed),
                                       std::string(dbmsg::kMigrationPostponed)));
    EXPECT_FALSE(db.FileOpen());
    EXPECT_EQ(io.OpenHandles(), 0);
    EXPECT_TRUE(AllZero(db.Image(), rec::kImageSize));
    EXPECT_FALSE(dbtest::FileExists(dir.NewFile()));
    EXPECT_EQ(dbtest::ReadFile(dir.OldFile()), old);
  }
  {  // The older file cannot be opened (an older copy of the utility may hold it): said so
     // once, and no new file is made, so the next start still migrates.
    TempDir dir;
    dbtest::WriteFile(dir.OldFile(), OldFileBytes());
    FaultStoreIo io;
    io.FailNth(Op::kOpenReadOnly, 1, db::OpenError::kAccessDenied);
    Messages msgs;
    TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list,
                ElementsAre("Не удалось открыть предыдущий файл базы утилиты " + dir.OldFile() +
                            ": нет прав доступа к файлу. " +
                            std::string(dbmsg::kMigrationPostponed)));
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
    TDeviceDatabase db(io, dir.path());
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
    EXPECT_EQ(io.Calls(Op::kWrite) - before, 6);  // 545 bytes in pieces of 100
    created = ImageBytes(db);
  }
  FaultStoreIo io;
  io.CapTransfers(Op::kRead, 999);
  TDeviceDatabase db(io, dir.path());
  db.LoadDatabase(nullptr);
  EXPECT_EQ(ImageBytes(db), created);
}

TEST(DeviceDatabase, FailedCreationWriteIsReportedAndTheFileStaysOpen) {
  for (int failing : {1, 3}) {
    TempDir dir;
    FaultStoreIo io;
    io.CapTransfers(Op::kWrite, 1'000'000);
    io.FailNth(Op::kWrite, failing);
    Messages msgs;
    TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list, ElementsAre(std::string(dbmsg::kCreateWriteFailed)));
    EXPECT_TRUE(db.FileOpen());
    EXPECT_EQ(io.Calls(Op::kWrite), failing);  // never retried
    EXPECT_TRUE(db.WriteSlot(8998));
  }
}

TEST(DeviceDatabase, FailedSlotWriteIsNotRetried) {
  TempDir dir;
  FaultStoreIo io;
  TDeviceDatabase db(io, dir.path());
  db.LoadDatabase(nullptr);
  const Bytes before = dbtest::ReadFile(dir.NewFile());
  const int base = io.Calls(Op::kWrite);

  rec::SetU8(db.Record(7), rec::Used, 1);
  io.FailNth(Op::kWrite, base + 1);
  EXPECT_FALSE(db.WriteSlot(6));
  EXPECT_EQ(io.Calls(Op::kWrite), base + 1);
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), before);

  // A short first piece followed by an error fails the write as a whole.
  io.CapTransfers(Op::kWrite, 200);
  io.FailNth(Op::kWrite, base + 3);
  EXPECT_FALSE(db.WriteDefaultsSlot());
  EXPECT_EQ(io.Calls(Op::kWrite), base + 3);
}

TEST(DeviceDatabase, SlotWritesTouchExactlyTheirSlot) {
  TempDir dir;
  const Bytes original = dbtest::RandomBytes(rec::kImageSize, 31);
  dbtest::WriteFile(dir.NewFile(), original);
  TDeviceDatabase db(db::PosixStoreIo(), dir.path());
  db.LoadDatabase(nullptr);
  Bytes expected = original;
  for (int n : {1, 2, 1000, 5000, 8999}) {
    auto slot = dbtest::TaggedSlot(static_cast<std::uint32_t>(n) + 1000, n);
    std::copy(slot.begin(), slot.end(), db.Record(n));
    auto defaults = dbtest::TaggedSlot(static_cast<std::uint32_t>(n) + 2000, 0);
    std::copy(defaults.begin(), defaults.end(), db.Defaults());
    ASSERT_TRUE(db.WriteSlot(n - 1));
    std::copy(slot.begin(), slot.end(), expected.begin() + (n - 1) * kSlot);
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), expected) << "record " << n;
    ASSERT_TRUE(db.WriteDefaultsSlot());
    std::copy(defaults.begin(), defaults.end(), expected.begin() + rec::kDefaultsOffset);
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), expected) << "defaults after record " << n;
  }
}

TEST(DeviceDatabase, SlotAccessIsBoundsChecked) {
  TempDir dir;
  TDeviceDatabase db(db::PosixStoreIo(), dir.path());
  EXPECT_EQ(db.Slot(0), nullptr);  // not loaded yet
  EXPECT_FALSE(db.WriteSlot(0));
  db.LoadDatabase(nullptr);
  EXPECT_EQ(db.Slot(0), db.Image());
  EXPECT_EQ(db.Slot(8999), db.Image() + rec::kDefaultsOffset);
  EXPECT_EQ(db.Defaults(), db.Slot(8999));
  EXPECT_EQ(db.Record(1), db.Slot(0));
  EXPECT_EQ(db.Record(9000), db.Defaults());
  for (int bad : {-1, 9000, 100000, -2147483647}) {
    EXPECT_EQ(db.Slot(bad), nullptr) << bad;
    EXPECT_FALSE(db.WriteSlot(bad)) << bad;
  }
  EXPECT_EQ(db.Record(0), nullptr);
  EXPECT_EQ(db.Record(9001), nullptr);
  const TDeviceDatabase& cdb = db;
  EXPECT_EQ(cdb.Slot(9000), nullptr);
  EXPECT_EQ(cdb.Slot(1), db.Image() + kSlot);
}

TEST(DeviceDatabase, ReleaseIsIdempotentAndFreesEverything) {
  TempDir dir;
  dbtest::WriteFile(dir.OldFile(), OldFileBytes());
  FaultStoreIo io;
  {
    TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(nullptr);
    EXPECT_EQ(io.LivePages(), 2);
    EXPECT_EQ(io.OpenHandles(), 1);
    db.Release();
    EXPECT_EQ(io.LivePages(), 0);
    EXPECT_EQ(io.OpenHandles(), 0);
    EXPECT_FALSE(db.HasImage());
    EXPECT_FALSE(db.FileOpen());
    db.Release();
    EXPECT_FALSE(db.WriteSlot(0));
    db.LoadDatabase(nullptr);  // the destructor releases this one
  }
  EXPECT_EQ(io.LivePages(), 0);
  EXPECT_EQ(io.OpenHandles(), 0);
}

TEST(DeviceDatabase, FindCodeUOSkipsTheGivenSlotAndEmptyRecords) {
  TempDir dir;
  TDeviceDatabase db(db::PosixStoreIo(), dir.path());
  EXPECT_EQ(db.FindCodeUO(0, -1), 0);  // no image
  db.LoadDatabase(nullptr);
  auto put = [&](int slot, std::uint8_t used, std::int32_t code) {
    rec::SetU8(db.Slot(slot), rec::Used, used);
    rec::SetI32(db.Slot(slot), rec::CodeUO, code);
  };
  put(2, 2, 42);     // Used = 2 is not filled
  put(3, 0, 42);     // empty
  put(4, 255, 42);   // damaged
  put(10, 1, 42);    // the first real hit: record 11
  put(20, 1, 42);    // record 21
  put(30, 1, -5);    // record 31
  put(8998, 1, 77);  // last record: 8999
  put(8999, 1, 99);  // the defaults slot is never a record

  struct Case {
    std::int32_t code;
    int skip;
    int expected;
  };
  const Case cases[] = {
      {42, -1, 11},   {42, 10, 21},  {42, 20, 11}, {-5, -1, 31}, {-5, 30, 0},
      {77, -1, 8999}, {77, 8998, 0}, {99, -1, 0},  {0, -1, 0},   {6399, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db.FindCodeUO(c.code, c.skip), c.expected) << c.code << " skip " << c.skip;
  }
  put(10, 0, 42);
  put(20, 0, 42);
  EXPECT_EQ(db.FindCodeUO(42, -1), 0);
}

// Reads every field of a slot through the bounded accessors from a heap copy that ends exactly
// where the field ends, so a read past the field's area is caught by the address sanitizer.
std::size_t ReadEveryField(const std::uint8_t* slot) {
  std::size_t sum = 0;
  for (const rec::Field& f : rec::kAllFields) {
    std::vector<std::uint8_t> upToEnd(slot, slot + f.end());
    const std::uint8_t* s = upToEnd.data();
    const std::string_view text = rec::ReadText(s, f);
    EXPECT_LE(text.size(), f.size);
    sum += text.size() + rec::GetU8(s, f);
    if (f.size >= 2) sum += rec::GetU16(s, f);
    if (f.size >= 4) sum += static_cast<std::uint32_t>(rec::GetI32(s, f));
  }
  sum += rec::IsUsed(slot) + rec::DelayShown(slot);
  for (int k = 0; k < rec::kLoopCount; ++k) {
    sum += rec::LoopTypeOf(rec::GetU8(slot, rec::CordMaskA), rec::GetU8(slot, rec::CordMaskB), k);
  }
  sum += rec::ProgIdText(rec::GetU16(slot, rec::ProgId)).size();
  return sum;
}

TEST(DeviceDatabase, RandomBytesOfAnySizeLoadAndReadSafely) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{544}, kSlot * 3 + 7,
                           rec::kImageSize - 1, rec::kImageSize, rec::kImageSize + 545}) {
    TempDir dir;
    Bytes bytes = dbtest::RandomBytes(size, static_cast<std::uint32_t>(size) + 77);
    // No NUL anywhere: every text area runs to its end.
    for (auto& b : bytes) b |= 0x80;
    dbtest::WriteFile(dir.NewFile(), bytes);
    Messages msgs;
    TDeviceDatabase db(db::PosixStoreIo(), dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list, IsEmpty());
    volatile std::size_t sink = 0;
    for (int i = 0; i < static_cast<int>(rec::kSlotCount); ++i)
      sink = sink + ReadEveryField(db.Slot(i));
    const std::size_t loaded = std::min(size, rec::kImageSize);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + loaded, db.Image()));
    EXPECT_TRUE(AllZero(db.Image() + loaded, rec::kImageSize - loaded));
    if (size >= kSlot) {
      EXPECT_EQ(rec::ReadText(db.Slot(0), rec::CardPCN).size(), rec::CardPCN.size);
    }
    db.FindCodeUO(0x7F7F7F7F, -1);
  }
}

}  // namespace

namespace {

// Runs `body` in a child process whose files may not grow past `limit` bytes, so a write
// beyond it fails while a small redo record still fits.
void InChildWithFileSizeLimit(std::uint64_t limit, const std::function<int()>& body) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {};
    rl.rlim_cur = limit;
    rl.rlim_max = RLIM_INFINITY;
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(10);
    ::_exit(body());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

// Slot 1007 starts 49 bytes before a page boundary and lies past the end of a 1000-slot file.
constexpr int kStraddlingSlot = 1007;
static_assert((kStraddlingSlot * kSlot) % 4096 + kSlot > 4096);
static_assert(kStraddlingSlot * kSlot > rec::kOldImageSize);

// A write cut short leaves a redo record behind; returns the slot that was being written.
std::array<std::uint8_t, kSlot> LeaveInterruptedWrite(const TempDir& dir) {
  dbtest::WriteFile(dir.NewFile(), Bytes(rec::kOldImageSize));
  const auto slot = dbtest::TaggedSlot(4242, 4242);
  InChildWithFileSizeLimit(rec::kOldImageSize, [&] {
    TDeviceDatabase db(db::PosixStoreIo(), dir.path());
    db.LoadDatabase(nullptr);
    std::copy(slot.begin(), slot.end(), db.Slot(kStraddlingSlot));
    return db.WriteSlot(kStraddlingSlot) ? 1 : 0;  // the write must fail
  });
  return slot;
}

}  // namespace

TEST(DeviceDatabaseJournal, InterruptedSlotWriteIsCompletedOnTheNextStart) {
  TempDir dir;
  const auto slot = LeaveInterruptedWrite(dir);
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile()).size(), rec::kOldImageSize);
  EXPECT_TRUE(dbtest::FileExists(dir.NewFile() + "-journal"));

  TDeviceDatabase db(db::PosixStoreIo(), dir.path());
  Messages msgs;
  db.LoadDatabase(msgs.Sink());
  EXPECT_THAT(msgs.list, IsEmpty());
  EXPECT_TRUE(std::equal(slot.begin(), slot.end(), db.Slot(kStraddlingSlot)));
  const Bytes file = dbtest::ReadFile(dir.NewFile());
  ASSERT_EQ(file.size(), (kStraddlingSlot + 1) * kSlot);
  EXPECT_TRUE(std::equal(slot.begin(), slot.end(), file.begin() + kStraddlingSlot * kSlot));
  EXPECT_TRUE(AllZero(file.data(), kStraddlingSlot * kSlot));
  EXPECT_FALSE(dbtest::FileExists(dir.NewFile() + "-journal"));
}

TEST(DeviceDatabaseJournal, ARecordLeftBeforeANewFileIsCreatedIsDropped) {
  TempDir dir;
  LeaveInterruptedWrite(dir);
  ASSERT_EQ(::unlink(dir.NewFile().c_str()), 0);
  TDeviceDatabase db(db::PosixStoreIo(), dir.path());
  db.LoadDatabase(nullptr);
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), Bytes(rec::kImageSize));
  EXPECT_FALSE(dbtest::FileExists(dir.NewFile() + "-journal"));
}

TEST(DeviceDatabaseJournal, DamagedRecordIsIgnoredAndRemoved) {
  for (std::size_t size : {std::size_t{3}, std::size_t{600}, std::size_t{5000}}) {
    TempDir dir;
    const Bytes content = dbtest::RandomBytes(rec::kImageSize, 41);
    dbtest::WriteFile(dir.NewFile(), content);
    dbtest::WriteFile(dir.NewFile() + "-journal", dbtest::RandomBytes(size, 42));
    TDeviceDatabase db(db::PosixStoreIo(), dir.path());
    db.LoadDatabase(nullptr);
    EXPECT_EQ(ImageBytes(db), content);
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), content);
    EXPECT_FALSE(dbtest::FileExists(dir.NewFile() + "-journal"));
  }
}

TEST(DeviceDatabaseJournal, NothingIsLeftBehindAfterAnOrderlyRun) {
  TempDir dir;
  {
    TDeviceDatabase db(db::PosixStoreIo(), dir.path());
    db.LoadDatabase(nullptr);
    for (int slot : {7, kStraddlingSlot, 8998}) {
      rec::SetU8(db.Slot(slot), rec::Used, 1);
      ASSERT_TRUE(db.WriteSlot(slot));
    }
    ASSERT_TRUE(db.WriteDefaultsSlot());
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_THAT(names, ElementsAre(kDatabaseFileName));
}
