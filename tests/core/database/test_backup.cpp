// Copies of the local database: a copy a day, thinned out as they age, made from what is on the
// disk; and the checks a copy passes before it may replace the database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>

#include "backup/backup.h"
#include "store_test_helpers.h"
#include "support/fault_store_io.h"
#include "support/file_access.h"
#include "support/memory_store_io.h"

using namespace q7;
using core::BackupMade;
using core::BackupPlace;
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

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

// A database in `dir`, loaded and held.
struct Held {
  explicit Held(const TempDir& dir, core::IStoreIo& io = core::PlatformStoreIo())
      : db(io, dir.path()) {
    db.LoadDatabase(nullptr);
    place = core::BackupPlaceOf(db, "");
  }
  core::TDeviceDatabase db;
  BackupPlace place;
};

void Save(core::TDeviceDatabase& db, int slot, std::uint32_t tag) {
  const auto bytes = dbtest::TaggedSlot(tag, static_cast<std::int32_t>(tag % 6000));
  std::copy(bytes.begin(), bytes.end(), db.Slot(slot));
  ASSERT_TRUE(db.WriteSlot(slot));
}

}  // namespace

TEST(Backup, NamesCarryTheirDayAndTheirDatabase) {
  EXPECT_EQ(core::BackupName({2026, 3, 7}, "1a2b3c4d"), "InfoProgram-2026-03-07-1a2b3c4d.Rxd");
  EXPECT_EQ(core::BeforeRestoreName({2026, 3, 7}, 91500, "1a2b3c4d"),
            "InfoProgram-2026-03-07-1a2b3c4d-before-restore-091500.Rxd");
  const struct {
    const char* name;
    std::optional<Day> day;
  } cases[] = {
      {"InfoProgram-2026-03-07-1a2b3c4d.Rxd", Day{2026, 3, 7}},
      {"InfoProgram-2026-03-07-99999999.Rxd", std::nullopt},  // another database's
      {"InfoProgram-2026-03-07.Rxd", std::nullopt},           // whose, nobody can tell
      {"InfoProgram-2026-12-31-1a2b3c4d-before-restore-153012.Rxd", std::nullopt},
      {"InfoProgram-2026-13-01-1a2b3c4d.Rxd", std::nullopt},
      {"InfoProgram-2026-3-07-1a2b3c4d.Rxd", std::nullopt},
      {"InfoProgram-2026-03-07-1a2b3c4d.Rxd-new", std::nullopt},
      {"ProgramInfo-2026-03-07-1a2b3c4d.Rxd", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(core::BackupDay(c.name, "1a2b3c4d"), c.day) << c.name;

  // Two databases name their copies apart; one database always the same way, also the first
  // time, when its file is made.
  TempDir a, b;
  BackupPlace first;
  {
    const Held held(a);
    first = held.place;
    EXPECT_NE(first.mark, Held(b).place.mark);
  }
  EXPECT_EQ(Held(a).place.mark, first.mark);
  EXPECT_EQ(first.mark.size(), 8u);
  EXPECT_FALSE(first.chosen);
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
// age, on the disk too, and what is not this database's own copies stays as it is.
TEST(Backup, ADailyCopyOfWhatIsOnTheDisk) {
  TempDir dir;
  Held held(dir);
  core::TDeviceDatabase& db = held.db;
  ASSERT_TRUE(db.FileOpen());
  Save(db, 1, 7);
  Save(db, 2, 6007);  // code 7 again
  const Day first{2026, 1, 28};
  // Another database's copy, an older name and a folder that only looks like a copy.
  std::filesystem::create_directories(Folder(dir));
  const std::set<std::string> others = {core::BackupName({2026, 1, 29}, "00000000"),
                                        "InfoProgram-2026-01-29.Rxd",
                                        core::BackupName({2026, 1, 30}, held.place.mark)};
  dbtest::WriteFile(Folder(dir) + "/" + core::BackupName({2026, 1, 29}, "00000000"), {1, 2});
  dbtest::WriteFile(Folder(dir) + "/InfoProgram-2026-01-29.Rxd", {3});
  std::filesystem::create_directory(Folder(dir) + "/" +
                                    core::BackupName({2026, 1, 30}, held.place.mark));
  for (int n = 0; n < 18; ++n) {
    const Day today = Later(first, n);
    if (n == 2) continue;  // not started that day: the folder's look-alike stays
    if (n != 5) Save(db, 10 + n, static_cast<std::uint32_t>(100 + n));  // day 5: no change
    const core::Outcome<BackupMade> r =
        core::MakeDailyBackup(db, core::PlatformStoreIo(), held.place, today);
    ASSERT_TRUE(r) << n << r.Why().text;
    EXPECT_EQ(r.Value().made, n != 5) << n;
    if (r.Value().made) {
      EXPECT_EQ(dbtest::ReadFile(r.Value().path), dbtest::ReadFile(dir.NewFile())) << n;
      EXPECT_TRUE(dbtest::IsOwnerOnly(r.Value().path));
    }
    // A second start on the same day makes nothing.
    const core::Outcome<BackupMade> again =
        core::MakeDailyBackup(db, core::PlatformStoreIo(), held.place, today);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again.Value().made);
  }
  // Copies made 28 January to 14 February but for the 30th and 2 February: kept are the first
  // one, the newest 14 (31 January on), and 1 February as the first of its month; the 29th is
  // gone.
  std::set<std::string> expected = others;
  for (const Day d : {Day{2026, 1, 28}, Day{2026, 1, 31}, Day{2026, 2, 1}})
    expected.insert(core::BackupName(d, held.place.mark));
  for (int day = 3; day <= 14; ++day)
    expected.insert(core::BackupName({2026, 2, day}, held.place.mark));
  EXPECT_EQ(Entries(Folder(dir)), expected);
}

// Later the same day the day's copy is made anew in place: a day keeps one copy, its newest,
// under the name a copy of that day always had, and an earlier day's copy stays as it was. A
// renewal that fails leaves the earlier copy whole; a look that finds nothing changed makes none.
TEST(Backup, LaterTheSameDayTheDaysCopyIsRenewedInPlace) {
  TempDir dir;
  FaultStoreIo io;
  Held held(dir, io);
  core::TDeviceDatabase& db = held.db;
  const Day yesterday{2026, 4, 9}, today{2026, 4, 10};
  Save(db, 1, 1);
  ASSERT_TRUE(core::MakeDailyBackup(db, io, held.place, yesterday));
  const Bytes yesterdays = dbtest::ReadFile(dir.NewFile());
  // As the copies' place names it (its separators are the seam's own on Windows).
  const std::string path = held.place.folder + "/" + core::BackupName(today, held.place.mark);
  for (int n = 0; n < 3; ++n) {
    Save(db, 10 + n, static_cast<std::uint32_t>(10 + n));
    const core::Outcome<BackupMade> r = core::MakeDailyBackup(db, io, held.place, today);
    ASSERT_TRUE(r) << n << r.Why().text;
    EXPECT_TRUE(r.Value().made) << n;
    EXPECT_EQ(r.Value().path, path);
    EXPECT_EQ(dbtest::ReadFile(path), dbtest::ReadFile(dir.NewFile())) << n;
    EXPECT_TRUE(dbtest::IsOwnerOnly(path));
  }
  EXPECT_EQ(Entries(Folder(dir)),
            (std::set<std::string>{core::BackupName(yesterday, held.place.mark),
                                   core::BackupName(today, held.place.mark)}));
  EXPECT_EQ(dbtest::ReadFile(Folder(dir) + "/" + core::BackupName(yesterday, held.place.mark)),
            yesterdays);
  const core::Outcome<BackupMade> again = core::MakeDailyBackup(db, io, held.place, today);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again.Value().made);

  const Bytes earlier = dbtest::ReadFile(path);
  Save(db, 20, 20);
  io.FailFrom(Op::kRename, io.Calls(Op::kRename) + 1);
  ASSERT_FALSE(core::MakeDailyBackup(db, io, held.place, today));
  EXPECT_EQ(dbtest::ReadFile(path), earlier);
  EXPECT_FALSE(dbtest::FileExists(path + "-new"));
}

// Saves and copies interleaved: each copy holds exactly the saves acknowledged before it; a
// database whose last write could not be finished or undone is not copied.
TEST(Backup, EveryCopyIsASnapshotOfAcknowledgedSaves) {
  TempDir dir;
  dbtest::TearingStoreIo io;
  Held held(dir, io);
  core::TDeviceDatabase& db = held.db;
  Bytes acknowledged(core::kImageSize, 0);
  for (int n = 0; n < 6; ++n) {
    for (int k = 0; k < 3; ++k) {
      const int slot = 40 * n + k;
      Save(db, slot, static_cast<std::uint32_t>(1000 + slot));
      std::copy(db.Slot(slot), db.Slot(slot) + kSlot, acknowledged.begin() + slot * kSlot);
    }
    // Changed in memory only (a dialog's values): not acknowledged, not copied.
    core::SetU8(db.Slot(8000), core::Used, 1);
    const core::Outcome<BackupMade> r =
        core::MakeDailyBackup(db, io, held.place, Later({2026, 5, 1}, n));
    ASSERT_TRUE(r && r.Value().made);
    EXPECT_EQ(dbtest::ReadFile(r.Value().path), acknowledged) << n;
  }
  const auto torn = dbtest::TaggedSlot(77, 77);
  std::copy(torn.begin(), torn.end(), db.Slot(300));
  io.TearNextSlotWrite(100);
  ASSERT_FALSE(db.WriteSlot(300));
  ASSERT_TRUE(db.WritePending(300));
  EXPECT_FALSE(core::MakeDailyBackup(db, io, held.place, {2026, 6, 1}));
  EXPECT_FALSE(
      dbtest::FileExists(Folder(dir) + "/" + core::BackupName({2026, 6, 1}, held.place.mark)));
}

// A full disk or a folder that cannot be written: the copy fails cleanly, says so, and leaves
// nothing half-made; the database is not touched.
TEST(Backup, AFailedCopyLeavesNothingBehind) {
  const struct {
    const char* name;
    Op op;
  } cases[] = {{"full disk", Op::kWrite},
               {"folder refuses new files", Op::kCreate},
               {"folder cannot be made", Op::kCreateFolder},
               {"copy not synced", Op::kSync}};
  for (const auto& c : cases) {
    TempDir dir;
    FaultStoreIo io;
    Held held(dir, io);
    Save(held.db, 3, 3);
    const Bytes before = dbtest::ReadFile(dir.NewFile());
    io.FailFrom(c.op, io.Calls(c.op) + 1);
    const core::Outcome<BackupMade> r =
        core::MakeDailyBackup(held.db, io, held.place, {2026, 7, 1});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.Why().kind, core::RefusalKind::kBackup) << c.name;
    EXPECT_NE(r.Why().text.find(core::kBackupFolderName), std::string::npos) << c.name;
    const std::string path = Folder(dir) + "/" + core::BackupName({2026, 7, 1}, held.place.mark);
    EXPECT_FALSE(dbtest::FileExists(path)) << c.name;
    EXPECT_FALSE(dbtest::FileExists(path + "-new")) << c.name;
    EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), before) << c.name;
  }
}

// What the folder of the copies may hold that the copy must not take or trust.
TEST(Backup, TheFolderOfTheCopiesIsLookedAtFirst) {
  const Day today{2026, 8, 3};
  core::IStoreIo& io = core::PlatformStoreIo();
  {
    // A folder the user chose that is gone (a pulled-out stick) is not made again.
    TempDir dir;
    Held held(dir);
    const BackupPlace chosen = core::BackupPlaceOf(held.db, dir.File("stick"));
    EXPECT_TRUE(chosen.chosen);
    EXPECT_EQ(chosen.mark, held.place.mark);
    const core::Outcome<BackupMade> r = core::MakeDailyBackup(held.db, io, chosen, today);
    ASSERT_FALSE(r);
    EXPECT_NE(r.Why().text.find(core::kTextChosenFolderMissing), std::string::npos);
    EXPECT_FALSE(dbtest::FileExists(dir.File("stick")));
  }
  for (const bool chosen : {true, false}) {
    // A file where the folder should be is told as such, whether chosen or beside the database.
    TempDir dir;
    Held held(dir);
    dbtest::WriteFile(chosen ? dir.File("stick") : Folder(dir), {1});
    const BackupPlace place = chosen ? core::BackupPlaceOf(held.db, dir.File("stick")) : held.place;
    const core::Outcome<BackupMade> r = core::MakeDailyBackup(held.db, io, place, today);
    ASSERT_FALSE(r);
    EXPECT_NE(r.Why().text.find(core::TextOpenReason(core::OpenError::kNotFolder)),
              std::string::npos)
        << r.Why().text;
  }
  {
    // Something else under today's name is neither replaced nor counted as the day's copy.
    TempDir dir;
    Held held(dir);
    const std::string path = held.place.folder + "/" + core::BackupName(today, held.place.mark);
    std::filesystem::create_directories(path);
    const core::Outcome<BackupMade> r = core::MakeDailyBackup(held.db, io, held.place, today);
    ASSERT_FALSE(r);
    EXPECT_NE(r.Why().text.find(core::TextNotOwnCopy(path)), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(path));
  }
  {
    // A copy cut short by a power cut is the user's own: the next copy uses it again.
    TempDir dir;
    Held held(dir);
    Save(held.db, 4, 4);
    std::filesystem::create_directories(Folder(dir));
    const std::string path = Folder(dir) + "/" + core::BackupName(today, held.place.mark);
    dbtest::WriteFile(path + "-new", Bytes(100, 0xAA));
    ASSERT_TRUE(dbtest::MakeOwnerOnly(path + "-new"));
    const core::Outcome<BackupMade> r = core::MakeDailyBackup(held.db, io, held.place, today);
    ASSERT_TRUE(r) << r.Why().text;
    EXPECT_EQ(dbtest::ReadFile(path), dbtest::ReadFile(dir.NewFile()));
    EXPECT_FALSE(dbtest::FileExists(path + "-new"));
  }
  {
    // In a folder where others may replace files, no copy takes a name.
    MemoryStoreIo memory;
    core::TDeviceDatabase db(memory, "");
    db.LoadDatabase(nullptr);
    const BackupPlace place = core::BackupPlaceOf(db, "");
    memory.othersMayReplace = true;
    const core::Outcome<BackupMade> r = core::MakeDailyBackup(db, memory, place, today);
    ASSERT_FALSE(r);
    EXPECT_NE(r.Why().text.find(core::TextOpenReason(core::OpenError::kUnsafeFolder)),
              std::string::npos);
    EXPECT_FALSE(memory.Has(core::BackupName(today, place.mark)));
    EXPECT_FALSE(memory.Has(core::BackupName(today, place.mark) + "-new"));
  }
}

// A copy is read as the utility would open it; what a restore must describe and ask about
// first is found, and a file that cannot be a copy is refused.
TEST(Backup, ACopyIsCheckedBeforeItMayReplaceTheDatabase) {
  TempDir dir;
  Bytes good(core::kImageSize, 0);
  for (int slot : {0, 5, 200, 900}) {
    const auto s = dbtest::TaggedSlot(static_cast<std::uint32_t>(slot), slot + 1);
    std::copy(s.begin(), s.end(), good.begin() + slot * kSlot);
  }
  Bytes flawed = good;
  core::SetU8(flawed.data() + 5 * kSlot, core::Used, 2);          // an empty record, as read
  core::SetI32(flawed.data() + 900 * kSlot, core::CodeUO, 7000);  // no device has it
  core::SetI32(flawed.data() + 200 * kSlot, core::CodeUO, 1);     // record 1's code
  std::fill(flawed.begin() + core::kDefaultsOffset, flawed.end(), std::uint8_t{0xFF});
  const struct {
    const char* name;
    Bytes bytes;
    int records;
    std::vector<int> unreadable;
    std::vector<std::array<int, 3>> duplicates;
    bool defaultsDamaged;
  } cases[] = {
      {"good", good, 4, {}, {}, false},
      {"flawed", flawed, 3, {901}, {{1, 1, 201}}, true},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File("copy.Rxd");
    dbtest::WriteFile(path, c.bytes);
    const core::Outcome<CheckedCopy> copy = core::ReadCheckedCopy(core::PlatformStoreIo(), path);
    ASSERT_TRUE(copy) << c.name;
    EXPECT_EQ(copy.Value().records, c.records) << c.name;
    EXPECT_EQ(copy.Value().unreadable, c.unreadable) << c.name;
    std::vector<std::array<int, 3>> duplicates;
    for (const core::DuplicateCode& d : copy.Value().duplicates)
      duplicates.push_back({d.code, d.first, d.second});
    EXPECT_EQ(duplicates, c.duplicates) << c.name;
    EXPECT_EQ(copy.Value().defaultsDamaged, c.defaultsDamaged) << c.name;
    EXPECT_EQ(copy.Value().Clean(), std::string(c.name) == "good");
    EXPECT_EQ(copy.Value().image, c.bytes) << c.name;
  }
  // A restore keeps the records as they are and clears the defaults no field could hold.
  const std::vector<std::uint8_t> restored = core::RestoredImage(core::CheckDatabaseImage(flawed));
  EXPECT_TRUE(
      std::equal(restored.begin(), restored.begin() + core::kDefaultsOffset, flawed.begin()));
  EXPECT_TRUE(dbtest::AllZero(restored.data() + core::kDefaultsOffset, kSlot));

  const struct {
    const char* name;
    Bytes bytes;
  } refused[] = {
      {"short", Bytes(good.begin(), good.end() - 1)},
      {"long",
       [&] {
         Bytes b = good;
         b.push_back(0);
         return b;
       }()},
      {"empty", Bytes()},
  };
  for (const auto& c : refused) {
    const std::string path = dir.File("copy.Rxd");
    dbtest::WriteFile(path, c.bytes);
    const core::Outcome<CheckedCopy> copy = core::ReadCheckedCopy(core::PlatformStoreIo(), path);
    ASSERT_FALSE(copy) << c.name;
    EXPECT_EQ(copy.Why().kind, core::RefusalKind::kRestore) << c.name;
  }
  EXPECT_FALSE(core::ReadCheckedCopy(core::PlatformStoreIo(), dir.File("none.Rxd")));
}

// The database as it was goes aside, then the copy takes its place in one step, owner-only;
// the database is released on the way.
TEST(Backup, ARestoredCopyTakesTheDatabasesPlaceWhole) {
  TempDir dir;
  Bytes before(core::kImageSize, 0);
  const auto s = dbtest::TaggedSlot(5, 5);
  std::copy(s.begin(), s.end(), before.begin());
  dbtest::WriteFile(dir.NewFile(), before);
  ASSERT_TRUE(dbtest::MakeOwnerOnly(dir.NewFile()));
  Bytes copy(core::kImageSize, 0);
  const auto t = dbtest::TaggedSlot(6, 6);
  std::copy(t.begin(), t.end(), copy.begin() + 7 * kSlot);
  {
    Held held(dir);
    const core::Outcome<std::string> kept =
        core::RestoreFromCopy(held.db, core::PlatformStoreIo(), held.place,
                              core::CheckDatabaseImage(copy), {2026, 9, 1}, 101500);
    ASSERT_TRUE(kept) << kept.Why().text;
    EXPECT_EQ(kept.Value(), held.place.folder + "/" +
                                core::BeforeRestoreName({2026, 9, 1}, 101500, held.place.mark));
    EXPECT_EQ(dbtest::ReadFile(kept.Value()), before);
    EXPECT_FALSE(held.db.FileOpen());
  }
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), copy);
  EXPECT_TRUE(dbtest::IsOwnerOnly(dir.NewFile()));
  EXPECT_FALSE(dbtest::FileExists(dir.NewFile() + "-new"));

  // A rename that fails leaves the database as it was.
  FaultStoreIo io;
  Held held(dir, io);
  io.FailFrom(Op::kRename, io.Calls(Op::kRename) + 1);
  const core::Outcome<std::string> failed = core::RestoreFromCopy(
      held.db, io, held.place, core::CheckDatabaseImage(before), {2026, 9, 2}, 0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.Why().kind, core::RefusalKind::kRestore);
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), copy);
  EXPECT_FALSE(dbtest::FileExists(dir.NewFile() + "-new"));
}

// No other program may take the database between its release and the copy taking its name:
// where a rename may replace a held file, the database is held until then; elsewhere such a
// rename fails while anyone else holds it, so it is released just before.
TEST(Backup, TheDatabaseIsHeldUntilTheCopyHasItsName) {
  for (const bool replacesHeld : {true, false}) {
    MemoryStoreIo io;
    io.renameReplacesHeld = replacesHeld;
    io.File() = std::string(core::kImageSize, '\0');
    core::TDeviceDatabase db(io, "");
    db.LoadDatabase(nullptr);
    ASSERT_TRUE(db.FileOpen());
    const std::string held = "close " + std::to_string(io.names.at("InfoProgram.Rxd")->inode);
    const BackupPlace place = core::BackupPlaceOf(db, "");
    io.calls.clear();
    ASSERT_TRUE(core::RestoreFromCopy(
        db, io, place, core::CheckDatabaseImage(Bytes(core::kImageSize, 0)), {2026, 9, 1}, 0));
    const auto rename = std::find(io.calls.begin(), io.calls.end(), "rename InfoProgram.Rxd");
    const auto close = std::find(io.calls.begin(), io.calls.end(), held);
    ASSERT_NE(rename, io.calls.end());
    ASSERT_NE(close, io.calls.end());
    EXPECT_EQ(rename < close, replacesHeld);
  }
}

#if !defined(_WIN32)
// A database reached through a link of the user's own stays where the link points: the target
// is replaced, the link stays a link.
TEST(Backup, ARestoreThroughALinkReplacesWhatItPointsTo) {
  TempDir dir, elsewhere;
  const std::string target = elsewhere.File("real.Rxd");
  dbtest::WriteFile(target, Bytes(core::kImageSize, 0));
  ASSERT_TRUE(dbtest::MakeOwnerOnly(target));
  std::filesystem::create_symlink(target, dir.NewFile());
  Bytes copy(core::kImageSize, 0);
  const auto t = dbtest::TaggedSlot(9, 9);
  std::copy(t.begin(), t.end(), copy.begin());
  Held held(dir);
  ASSERT_TRUE(held.db.FileOpen());
  ASSERT_TRUE(core::RestoreFromCopy(held.db, core::PlatformStoreIo(), held.place,
                                    core::CheckDatabaseImage(copy), {2026, 9, 1}, 0));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.NewFile()));
  EXPECT_EQ(dbtest::ReadFile(target), copy);
}
#endif

// One record of a copy goes back as a save would put it: in range, and with a code no other
// record holds.
TEST(Backup, ARecordOfACopyObeysTheSaveRules) {
  MemoryStoreIo io;
  core::TDeviceDatabase db(io, "");
  db.LoadDatabase(nullptr);
  Save(db, 0, 6007);  // holds code 7
  Bytes image(core::kImageSize, 0);
  for (const auto& [slot, code] : {std::pair{3, 8}, std::pair{4, 7}}) {
    const auto s = dbtest::TaggedSlot(static_cast<std::uint32_t>(slot), code);
    std::copy(s.begin(), s.end(), image.begin() + slot * kSlot);
  }
  const CheckedCopy copy = core::CheckDatabaseImage(image);
  const core::Outcome<core::SlotChange> fine = core::RecordFromCopy(db, copy, 4);
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine.Value().index, 3);
  EXPECT_TRUE(
      std::equal(fine.Value().bytes.begin(), fine.Value().bytes.end(), image.begin() + 3 * kSlot));
  const core::Outcome<core::SlotChange> taken = core::RecordFromCopy(db, copy, 5);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.Why().kind, core::RefusalKind::kCodeTaken);
  for (int record : {0, core::kRecordCount + 1})
    EXPECT_EQ(core::RecordFromCopy(db, copy, record).Why().kind, core::RefusalKind::kRestoreNotNow);
}
