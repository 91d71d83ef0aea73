// Copies of the local database that keep a lost disk or a bad day from losing records: a copy a
// day in a folder beside the database ("Backup", or one the user names), renewed as the day's
// work goes on, the copies thinned out as they age, and a checked way back from any of them,
// whole or one record.
//
// A copy's name says which database it belongs to ("InfoProgram-2026-12-14-1a2b3c4d.Rxd", the
// mark made from the database's own path), so databases that share a folder never take or thin
// each other's copies; only a regular file of the user's own with that mark counts as one.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/device_database.h"
#include "database/image_check.h"
#include "database/store_io.h"
#include "text/refusal.h"

namespace q7::core {

inline constexpr const char* kBackupFolderName = "Backup";

struct Day {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  auto operator<=>(const Day&) const = default;
};

// Where a database's copies go, and the mark its copies' names carry.
struct BackupPlace {
  std::string folder;
  // A folder the user named is never made: a stick that was pulled out is not replaced by a
  // folder of the same name on the local disk, with the PINs in it.
  bool chosen = false;
  std::string mark;  // 8 hexadecimal digits
};
// `chosenFolder`, or "Backup" beside the database when it is empty.
BackupPlace BackupPlaceOf(const TDeviceDatabase& database, const std::string& chosenFolder);

// Where no text export may write: every copy in the place's folder, this database's and any
// other's that shares it, those kept before a restore and those being built.
OwnPlace CopiesPlace(const BackupPlace& place);

// "InfoProgram-2026-03-07-1a2b3c4d.Rxd": the copy of a day.
std::string BackupName(Day day, std::string_view mark);
// The day a daily copy's name stands for; nothing for any other name, another database's copies
// and the copies kept before a restore among them.
std::optional<Day> BackupDay(std::string_view name, std::string_view mark);
// The copy of the database kept before a restore: "InfoProgram-2026-03-07-1a2b3c4d-before-
// restore-101500.Rxd" (`hhmmss` the time of day).
std::string BeforeRestoreName(Day day, int hhmmss, std::string_view mark);
// Where a restore made at that moment keeps the database as it was.
std::string BeforeRestorePath(const BackupPlace& place, Day day, int hhmmss);

// Which of the copies made on `days` to keep on `today`: the newest 14, the first of each month
// of the last year, and the very first one ever made. Ascending, without repeats.
std::vector<Day> BackupsToKeep(std::vector<Day> days, Day today);

struct BackupMade {
  std::string path;                  // the day's copy
  bool made = false;                 // false: the newest copy holds the same bytes
  std::vector<std::string> removed;  // older copies thinned out
};

// Makes today's copy of `database` unless the newest copy holds the same bytes, then thins out
// the older copies. A day has one copy, the newest of that day: a copy made later the same day
// replaces the day's earlier one in place (built beside it and renamed over it), so a day's work
// is in its copy and the names stay those of one copy a day. The copy is of the file as it is on
// the disk, so it holds exactly the saves acknowledged so far; it is built beside its final name,
// synced, owner-only, and put in place whole. The database stays held throughout. A database
// whose last write waits for the next start is not copied (its file holds a torn record).
Outcome<BackupMade> MakeDailyBackup(TDeviceDatabase& database, IStoreIo& io,
                                    const BackupPlace& place, Day today);

// Copies `database` as it is on the disk into a new file `path` (the same rules as above).
std::optional<Refusal> CopyDatabaseFile(TDeviceDatabase& database, IStoreIo& io,
                                        const std::string& path);

// A copy read for restoring: its records as the utility would open them, and what the user
// should hear of before anything is replaced (a restore clears damaged defaults).
struct CheckedCopy : ImageFindings {
  std::vector<std::uint8_t> image;  // kImageSize bytes
};

// Reads the copy `path` (exactly a database file's size, a regular file of the user's own) and
// looks at its records; a file that cannot be a copy is refused.
Outcome<CheckedCopy> ReadCheckedCopy(IStoreIo& io, const std::string& path);
// The same look at the records of an image read some other way.
CheckedCopy CheckDatabaseImage(std::vector<std::uint8_t> image);

// The records a restore of `copy` writes: the copy's, with its damaged defaults cleared.
std::vector<std::uint8_t> RestoredImage(const CheckedCopy& copy);

// Replaces the whole database by `copy`: the database as it is goes aside first, as the copy
// `BeforeRestoreName` in the place of the copies; then the copy's records (its damaged defaults
// cleared) take the place of the file the database is (where a link of the user's own points),
// while the database stays held until they have its name. The database is released on the way;
// the caller loads it again. Returns the path the former database was kept as.
Outcome<std::string> RestoreFromCopy(TDeviceDatabase& database, IStoreIo& io,
                                     const BackupPlace& place, const CheckedCopy& copy, Day today,
                                     int hhmmss);

// Record `record` (1..8999) of `copy`, as the change that puts it into `database`, after the
// checks a save makes of its device code.
Outcome<SlotChange> RecordFromCopy(const DeviceStore& database, const CheckedCopy& copy,
                                   int record);

}  // namespace q7::core
