// Copies of the local database: a copy a day, thinned out as they age, made from what is on the
// disk; and the checks a copy passes before it may replace the database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "database/backup.h"
#include "store_test_helpers.h"
#include "support/fault_store_io.h"
#include "support/file_access.h"

using namespace q7;
using core::BackupResult;
using core::CheckedCopy;
using core::Day;
using dbtest::Bytes;
using dbtest::FaultStoreIo;
using dbtest::Op;
using dbtest::TempDir;
using ::testing::ElementsAre;

namespace {

constexpr std::size_t kSlot = core::kSlotSize;

// The day `n` days after `start` (a plain calendar walk).
Day Later(Day start, int n) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  Day d = start;
  for (int i = 0; i < n; ++i) {
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    const int length = kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
    if (++d.day > length) {
      d.day = 1;
      if (++d.month > 12) {
        d.month = 1;
        ++d.year;
      }
    }
  }
  return d;
}

std::string Folder(const TempDir& dir) {
  return dir.File(core::kBackupFolderName);
}

std::set<std::string> Copies(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Folder(dir)))
    names.insert(e.path().filename().string());
  return names;
}

void Save(core::TDeviceDatabase& db, int slot, std::uint32_t tag) {
  const auto bytes = dbtest::TaggedSlot(tag, static_cast<std::int32_t>(tag % 6000));
  std::copy(bytes.begin(), bytes.end(), db.Slot(slot));
  ASSERT_TRUE(db.WriteSlot(slot));
}

}  // namespace

TEST(Backup, NamesCarryTheirDay) {
  EXPECT_EQ(core::BackupName({2026, 3, 7}), "InfoProgram-2026-03-07.Rxd");
  const struct {
    const char* name;
    std::optional<Day> day;
  } cases[] = {
      {"InfoProgram-2026-03-07.Rxd", Day{2026, 3, 7}},
      {"InfoProgram-2026-12-31-before-restore-153012.Rxd", Day{2026, 12, 31}},
      {"InfoProgram-2026-13-01.Rxd", std::nullopt},
      {"InfoProgram-2026-3-7.Rxd", std::nullopt},
      {"InfoProgram-2026-03-07x.Rxd", std::nullopt},
      {"InfoProgram.Rxd", std::nullopt},
      {"InfoProgram-2026-03-07.Rxd-new", std::nullopt},
      {"ProgramInfo-2026-03-07.Rxd", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(core::BackupDay(c.name), c.day) << c.name;
}

// A copy a day over a year and a half: the newest 14 are there, the first of each of the last
// 12 months, and the first one ever made; nothing else.
TEST(Backup, ThinningOverAYearAndAHalf) {
  const Day first{2025, 1, 10};
  std::vector<Day> kept;
  for (int n = 0; n < 540; ++n) {
    kept.push_back(Later(first, n));
    kept = core::BackupsToKeep(kept, Later(first, n));
  }
  const Day today = Later(first, 539);
  std::vector<Day> expected = {first};
  for (int month = 0; month < 12; ++month) {
    Day d{today.year, today.month - month, 1};
    while (d.month < 1) {
      d.month += 12;
      --d.year;
    }
    expected.push_back(d);
  }
  for (int n = 0; n < 14; ++n) expected.push_back(Later(first, 539 - n));
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(kept, expected);
}

// Made at the start of each day the database changed; a day without a change makes none, also
// for a database an older version left with a device code twice; the copies thin out as they
// age, on the disk too.
TEST(Backup, ADailyCopyOfWhatIsOnTheDisk) {
  TempDir dir;
  core::TDeviceDatabase db(core::PlatformStoreIo(), dir.path());
  db.LoadDatabase(nullptr);
  ASSERT_TRUE(db.FileOpen());
  Save(db, 1, 7);
  Save(db, 2, 6007);  // code 7 again
  const Day first{2026, 1, 28};
  for (int n = 0; n < 18; ++n) {
    const Day today = Later(first, n);
    if (n != 5) Save(db, 10 + n, static_cast<std::uint32_t>(100 + n));  // day 5: no change
    const BackupResult r = core::MakeDailyBackup(db, core::PlatformStoreIo(), Folder(dir), today);
    EXPECT_EQ(r.kind, n == 5 ? BackupResult::Kind::kUpToDate : BackupResult::Kind::kMade) << n;
    if (r.kind == BackupResult::Kind::kMade) {
      EXPECT_EQ(dbtest::ReadFile(r.path), dbtest::ReadFile(dir.NewFile())) << n;
      EXPECT_TRUE(dbtest::IsOwnerOnly(r.path));
    }
    // A second start on the same day makes nothing.
    EXPECT_EQ(core::MakeDailyBackup(db, core::PlatformStoreIo(), Folder(dir), today).kind,
              BackupResult::Kind::kUpToDate);
  }
  // 17 copies made, 28 January to 14 February but for the 2nd: kept are the first one, the newest
  // 14 (31 January on), and 1 February as the first of its month; 29 and 30 January are gone.
  std::set<std::string> expected = {core::BackupName({2026, 1, 28}),
                                    core::BackupName({2026, 1, 31}),
                                    core::BackupName({2026, 2, 1})};
  for (int day = 3; day <= 14; ++day) expected.insert(core::BackupName({2026, 2, day}));
  EXPECT_EQ(Copies(dir), expected);
}

// Saves and copies interleaved: each copy holds exactly the saves acknowledged before it; a
// database whose last write could not be finished or undone is not copied.
TEST(Backup, EveryCopyIsASnapshotOfAcknowledgedSaves) {
  TempDir dir;
  dbtest::TearingStoreIo io;
  core::TDeviceDatabase db(io, dir.path());
  db.LoadDatabase(nullptr);
  Bytes acknowledged(core::kImageSize, 0);
  for (int n = 0; n < 6; ++n) {
    for (int k = 0; k < 3; ++k) {
      const int slot = 40 * n + k;
      Save(db, slot, static_cast<std::uint32_t>(1000 + slot));
      std::copy(db.Slot(slot), db.Slot(slot) + kSlot, acknowledged.begin() + slot * kSlot);
    }
    // Changed in memory only (a dialog's values): not acknowledged, not copied.
    core::SetU8(db.Slot(8000), core::Used, 1);
    const BackupResult r = core::MakeDailyBackup(db, io, Folder(dir), Later({2026, 5, 1}, n));
    ASSERT_EQ(r.kind, BackupResult::Kind::kMade);
    EXPECT_EQ(dbtest::ReadFile(r.path), acknowledged) << n;
  }
  const auto torn = dbtest::TaggedSlot(77, 77);
  std::copy(torn.begin(), torn.end(), db.Slot(300));
  io.TearNextSlotWrite(100);
  ASSERT_FALSE(db.WriteSlot(300));
  ASSERT_TRUE(db.WritePending(300));
  const BackupResult r = core::MakeDailyBackup(db, io, Folder(dir), {2026, 6, 1});
  EXPECT_EQ(r.kind, BackupResult::Kind::kFailed);
  EXPECT_FALSE(dbtest::FileExists(r.path));
}

// A full disk or a folder that cannot be written: the copy fails cleanly and leaves nothing
// half-made; the database is not touched.
TEST(Backup, AFailedCopyLeavesNothingBehind) {
  const struct {
    const char* name;
    Op op;
  } cases[] = {{"full disk", Op::kWrite}, {"folder refuses new files", Op::kCreate},
               {"folder cannot be made", Op::kCreateFolder}, {"copy not synced", Op::kSync}};
  for (const auto& c : cases) {
    TempDir dir;
    FaultStoreIo io;
    core::TDeviceDatabase db(io, dir.path());
    db.LoadDatabase(nullptr);
    Save(db, 3, 3);
    const Bytes before = dbtest::ReadFile(dir.NewFile());
    io.FailFrom(c.op, io.Calls(c.op) + 1);
    const BackupResult r = core::MakeDailyBackup(db, io, Folder(dir), {2026, 7, 1});
    EXPECT_EQ(r.kind, BackupResult::Kind::kFailed) << c.name;
    EXPECT_FALSE(dbtest::FileExists(r.path)) << c.name;
    EXPECT_FALSE(dbtest::FileExists(r.path + "-new")) << c.name;
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), before) << c.name;
  }
}

TEST(Backup, ACopyIsCheckedBeforeItMayReplaceTheDatabase) {
  TempDir dir;
  Bytes good(core::kImageSize, 0);
  for (int slot : {0, 5, 900}) {
    const auto s = dbtest::TaggedSlot(static_cast<std::uint32_t>(slot), slot + 1);
    std::copy(s.begin(), s.end(), good.begin() + slot * kSlot);
  }
  Bytes twice = good;
  core::SetI32(twice.data() + 900 * kSlot, core::CodeUO, 6);
  Bytes damaged = good;
  core::SetU8(damaged.data() + 5 * kSlot, core::Used, 7);
  Bytes badCode = good;
  core::SetI32(badCode.data() + 5 * kSlot, core::CodeUO, 6400);
  const struct {
    const char* name;
    Bytes bytes;
    CheckedCopy::Problem problem;
    int record;
  } cases[] = {
      {"good", good, CheckedCopy::Problem::kNone, 0},
      {"short", Bytes(good.begin(), good.end() - 1), CheckedCopy::Problem::kWrongSize, 0},
      {"long", [&] { Bytes b = good; b.push_back(0); return b; }(),
       CheckedCopy::Problem::kWrongSize, 0},
      {"empty", Bytes(), CheckedCopy::Problem::kWrongSize, 0},
      {"code twice", twice, CheckedCopy::Problem::kDuplicateCode, 6},
      {"filled byte out of range", damaged, CheckedCopy::Problem::kDamaged, 6},
      {"code out of range", badCode, CheckedCopy::Problem::kDamaged, 6},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File("copy.Rxd");
    dbtest::WriteFile(path, c.bytes);
    const CheckedCopy copy = core::ReadCheckedCopy(core::PlatformStoreIo(), path);
    EXPECT_EQ(copy.problem, c.problem) << c.name;
    EXPECT_EQ(copy.record, c.record) << c.name;
    if (c.problem == CheckedCopy::Problem::kNone) {
      EXPECT_EQ(copy.records, 3);
      EXPECT_EQ(copy.image, good);
    }
    if (c.problem == CheckedCopy::Problem::kDuplicateCode) {
      EXPECT_EQ(copy.other, 901);
      EXPECT_EQ(copy.code, 6);
    }
  }
  const CheckedCopy missing = core::ReadCheckedCopy(core::PlatformStoreIo(), dir.File("none.Rxd"));
  EXPECT_EQ(missing.problem, CheckedCopy::Problem::kUnreadable);
  EXPECT_EQ(missing.error, core::OpenError::kNotFound);
}

// The database file is replaced in one step by the checked copy's bytes, owner-only.
TEST(Backup, ARestoredCopyTakesTheDatabasesPlaceWhole) {
  TempDir dir;
  dbtest::WriteFile(dir.NewFile(), dbtest::RandomBytes(core::kImageSize, 5));
  const Bytes copy = dbtest::RandomBytes(core::kImageSize, 6);
  core::OpenError error = core::OpenError::kNone;
  ASSERT_TRUE(core::ReplaceDatabaseFile(core::PlatformStoreIo(), dir.NewFile(), copy.data(), &error));
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), copy);
  EXPECT_TRUE(dbtest::IsOwnerOnly(dir.NewFile()));
  EXPECT_FALSE(dbtest::FileExists(dir.NewFile() + "-new"));

  // A write that fails on the way leaves the database as it was.
  FaultStoreIo io;
  io.FailNth(Op::kRename, 1);
  EXPECT_FALSE(core::ReplaceDatabaseFile(io, dir.NewFile(), dbtest::RandomBytes(core::kImageSize, 7).data(),
                                         &error));
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), copy);
  EXPECT_FALSE(dbtest::FileExists(dir.NewFile() + "-new"));
}
