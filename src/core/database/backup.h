// Copies of the local database that keep a lost disk or a bad day from losing records: a copy a
// day in a folder beside the database ("Backup", or one the user names), the copies thinned out
// as they age, and a checked way back from any of them.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/device_database.h"
#include "database/store_io.h"

namespace q7::core {

inline constexpr const char* kBackupFolderName = "Backup";

struct Day {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  auto operator<=>(const Day&) const = default;
};

// "InfoProgram-2026-12-14.Rxd": the copy of a day.
std::string BackupName(Day day);
// The day a copy's name stands for: "InfoProgram-YYYY-MM-DD.Rxd", or the same with "-<anything>"
// after the day (a copy kept before a restore); nothing for any other name.
std::optional<Day> BackupDay(std::string_view name);

// Which of the copies made on `days` to keep on `today`: the newest 14, the first of each month
// of the last year, and the very first one ever made. Ascending, without repeats.
std::vector<Day> BackupsToKeep(std::vector<Day> days, Day today);

struct BackupResult {
  enum class Kind {
    kMade,      // a new copy is in place
    kUpToDate,  // there is a copy of today, or the newest copy holds the same bytes
    kFailed,    // the copy could not be made (`error` says why)
  };
  Kind kind = Kind::kFailed;
  std::string path;  // the copy made, or the one it would have been
  OpenError error = OpenError::kNone;
  std::vector<std::string> removed;  // older copies thinned out
};

// Makes today's copy of `database` in `folder` unless one exists already, or the newest copy
// holds the same bytes, then thins out the older copies. The copy is of the file as it is on the
// disk, so it holds exactly the saves acknowledged so far; it is built beside its final name,
// synced, owner-only, and put in place whole. The database stays held throughout. A database
// whose last write waits for the next start is not copied (its file holds a torn record).
BackupResult MakeDailyBackup(TDeviceDatabase& database, IStoreIo& io, const std::string& folder,
                             Day today);

// Copies `database` as it is on the disk into a new file `path` (the same rules as above).
bool CopyDatabaseFile(TDeviceDatabase& database, IStoreIo& io, const std::string& path,
                      OpenError* error);

// A copy read for restoring, and what it holds.
struct CheckedCopy {
  enum class Problem {
    kNone,
    kUnreadable,     // it cannot be opened or read (`error` says why)
    kWrongSize,      // its size is not that of a database file
    kDamaged,        // a record's "filled" byte or device code is out of range (`record`)
    kDuplicateCode,  // two filled records hold one device code (`record`, `other`, `code`)
  };
  Problem problem = Problem::kNone;
  OpenError error = OpenError::kNone;
  std::uint64_t size = 0;
  int record = 0;
  int other = 0;
  std::int32_t code = 0;
  std::vector<std::uint8_t> image;  // kImageSize bytes, when there is no problem
  int records = 0;                  // filled records
};

// Reads the copy `path` and checks it: exactly a database file's size, every filled record
// readable (its "filled" byte 0 or 1, its device code 0..6399), no device code twice.
CheckedCopy ReadCheckedCopy(IStoreIo& io, const std::string& path);
// The same checks of the records of an image (kImageSize bytes) read some other way.
CheckedCopy CheckDatabaseImage(std::vector<std::uint8_t> image);

// Puts `image` in place of the database file `databasePath`: built beside it, synced,
// owner-only, renamed over it in one step, the folder synced. The file must not be held.
bool ReplaceDatabaseFile(IStoreIo& io, const std::string& databasePath, const std::uint8_t* image,
                         OpenError* error);

}  // namespace q7::core
