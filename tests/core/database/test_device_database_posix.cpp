// The database store against real files: the cases that need POSIX itself (another process by
// fork, file modes, symbolic links, FIFOs, other users).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "database/device_database.h"
#include "store_test_helpers.h"
#include "support/fault_store_io.h"

using dbtest::AllZero;
using dbtest::Bytes;
using dbtest::ExpectHeldOutcome;
using dbtest::ImageBytes;
using dbtest::Messages;
using dbtest::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Two pipes fix the order between the processes: the child reports on `ready` once it has tried to
// open the file, then blocks on `release`, so its descriptor stays open for the whole of the
// parent's load.
TEST(DeviceDatabase, FileHeldByAnotherProcessIsReported) {
  TempDir dir;
  dbtest::WriteFile(dir.NewFile(), dbtest::RandomBytes(q7::core::kImageSize, 12));
  const Bytes before = dbtest::ReadFile(dir.NewFile());
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through `_exit`, so neither the `TempDir` destructor nor gtest's exit code
  // runs a second time in the copied process.
  if (child == 0) {
    q7::core::OpenError error;
    const int fd = q7::core::PlatformStoreIo().OpenExisting(dir.NewFile(), &error);
    const char ok = fd >= 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    char c;
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char ok = 0;
  // This read blocks until the child has made its attempt. Without it the load could reach the
  // file first and find it free.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  Messages msgs;
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
  db.LoadDatabase(msgs.Sink());
  ExpectHeldOutcome(db, msgs, dir, before);

  (void)!::write(release[1], "x", 1);
  // The child is released only after the outcome has been checked, and is reaped here so that no
  // zombie outlives the test.
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST(DeviceDatabase, UnreadableFileIsReportedAsAccessDenied) {
  // Root passes permission checks whatever the mode, so the open would succeed and there would be
  // no refusal to observe.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  // The file has the full image size, which leaves its mode as the only obstacle to loading it.
  dbtest::WriteFile(dir.NewFile(), Bytes(q7::core::kImageSize));
  ASSERT_EQ(::chmod(dir.NewFile().c_str(), 0), 0);
  Messages msgs;
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
  db.LoadDatabase(msgs.Sink());
  // The message is spelled out here rather than built with `TextOpenFailed`, so a change of
  // wording fails the test. `ElementsAre` with one element also rules out a second message.
  EXPECT_THAT(msgs.list, ElementsAre("Не удалось открыть файл базы утилиты " + dir.NewFile() +
                                     ": нет прав доступа к файлу. "
                                     "Изменения записей не будут сохранены."));
  EXPECT_FALSE(db.FileOpen());
}

TEST(DeviceDatabase, CreateFailureInAReadOnlyFolderIsReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  // Mode 0500 lets the owner list and enter the folder but not add a name to it. The folder is
  // empty, so the load has to create the file, and the expected text is the one for a failed
  // creation.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
  Messages msgs;
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
  db.LoadDatabase(msgs.Sink());
  EXPECT_THAT(msgs.list,
              ElementsAre(q7::core::TextCreateFailed(dir.NewFile(), q7::core::OpenError::kAccessDenied)));
  EXPECT_FALSE(db.FileOpen());
}

TEST(DeviceDatabaseJournal, TheDatabaseMustBeARegularFileOfThisUser) {
  {  // A link to such a file is followed.
    TempDir dir;
    const Bytes content = dbtest::RandomBytes(q7::core::kImageSize, 45);
    dbtest::WriteFile(dir.File("real.Rxd"), content);
    ASSERT_EQ(::symlink(dir.File("real.Rxd").c_str(), dir.NewFile().c_str()), 0);
    Messages msgs;
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list, IsEmpty());
    EXPECT_TRUE(db.FileOpen());
    EXPECT_EQ(ImageBytes(db), content);
  }
  {  // A FIFO, or a link to one, is refused without hanging.
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    // A plain open of a FIFO for one direction waits for the other end, which nobody opens here,
    // so a store that opened it that way would stall the test.
    ASSERT_EQ(::symlink(dir.File("fifo").c_str(), dir.NewFile().c_str()), 0);
    Messages msgs;
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list,
                ElementsAre(q7::core::TextOpenFailed(dir.NewFile(), q7::core::OpenError::kNotRegular)));
    EXPECT_FALSE(db.FileOpen());
  }
  // Giving a file to another user takes superuser rights, so this part is passed over silently for
  // ordinary users.
  if (::geteuid() == 0) {  // Another user's file is not taken over.
    TempDir dir;
    const Bytes content = dbtest::RandomBytes(q7::core::kImageSize, 46);
    dbtest::WriteFile(dir.NewFile(), content);
    ASSERT_EQ(::chmod(dir.NewFile().c_str(), 0644), 0);
    ASSERT_EQ(::chown(dir.NewFile().c_str(), 65534, 65534), 0);
    Messages msgs;
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
    db.LoadDatabase(msgs.Sink());
    EXPECT_THAT(msgs.list,
                ElementsAre(q7::core::TextOpenFailed(dir.NewFile(), q7::core::OpenError::kForeignOwner)));
    EXPECT_FALSE(db.FileOpen());
    struct stat st {};
    ASSERT_EQ(::stat(dir.NewFile().c_str(), &st), 0);
    // The mask drops the file type bits from `st_mode` and keeps the permission bits, which must
    // still be the 0644 set before the load.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
  }
}

// A link planted at the database's name by someone else is not followed, whatever it points to
// and whoever runs the program: the target is neither opened for writing, nor changed in mode,
// nor written by a later save.
TEST(DeviceDatabaseJournal, ALinkOfAnotherUserIsNotFollowedEvenByTheSuperuser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can make a link of another user";
  TempDir dir;
  // Mode 0777 has no sticky bit. Linux's own restriction on following links covers only sticky
  // world-writable folders, so here the refusal has to come from the store.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string target = dir.File("root-owned");
  dbtest::WriteFile(target, Bytes(12, 'r'));
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  ASSERT_EQ(::symlink(target.c_str(), dir.NewFile().c_str()), 0);
  // `lchown` changes the link itself; `chown` would follow it and give away the target instead.
  ASSERT_EQ(::lchown(dir.NewFile().c_str(), 65534, 65534), 0);
  Messages msgs;
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
  db.LoadDatabase(msgs.Sink());
  EXPECT_THAT(msgs.list, ElementsAre(q7::core::TextOpenFailed(dir.NewFile(), q7::core::OpenError::kForeignLink)));
  EXPECT_FALSE(db.FileOpen());
  // The record in memory can still be edited after the refusal, but saving it must return false.
  q7::core::SetU8(db.Record(6), q7::core::Used, 1);
  EXPECT_FALSE(db.WriteSlot(5));
  // The release comes before the target is read back, so that a write made at that point would
  // show up too.
  db.Release();
  EXPECT_EQ(dbtest::ReadFile(target), Bytes(12, 'r'));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // The check above has `TextOpenFailed` on the expected side, so it would accept any wording;
  // this one fixes the text.
  EXPECT_EQ(q7::core::TextOpenFailed(dir.NewFile(), q7::core::OpenError::kForeignLink),
            "Не удалось открыть файл базы утилиты " + dir.NewFile() +
                ": это символическая ссылка другого пользователя. Изменения записей не будут "
                "сохранены.");
}

TEST(DeviceDatabaseJournal, ALinkLeftAsTheUnfinishedNewFileIsLeftAloneAndSaid) {
  TempDir dir;
  // The link dangles: its target is never made. A creation that followed it would make
  // `elsewhere`, which the last check would notice.
  ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), (dir.NewFile() + "-new").c_str()), 0);
  Messages msgs;
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
  db.LoadDatabase(msgs.Sink());
  EXPECT_THAT(msgs.list, ElementsAre(q7::core::TextCreateFailed(dir.NewFile(), q7::core::OpenError::kSymlink)));
  EXPECT_FALSE(db.FileOpen());
  EXPECT_FALSE(dbtest::FileExists(dir.File("elsewhere")));
}
