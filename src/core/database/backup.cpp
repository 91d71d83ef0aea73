/*
 * Makes one dated copy of the database file a day, removes copies that have aged out, and checks a
 * copy's records before a restore. MakeDailyBackup drives the first half: it lists the folder,
 * turns names into days with BackupDay, copies only when the bytes changed, and asks BackupsToKeep
 * what may stay. ReadCheckedCopy and CheckDatabaseImage share CheckRecords, and hand out an image
 * only when no problem was found. ReplaceDatabaseFile then puts such an image under the database's
 * name. No state is kept between calls: the file names alone say which copies exist.
 */
#include "database/backup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "editor/record_rules.h"

namespace q7::core {

namespace {

// BackupName writes this prefix and suffix and BackupDay looks for them. Copies named with other
// values are no longer recognised, so they are neither compared nor thinned out.
constexpr std::string_view kPrefix = "InfoProgram-";
constexpr std::string_view kSuffix = ".Rxd";
// Counts distinct days that have a copy, not calendar days: after a month without a start, the 14
// newest copies still stay.
constexpr std::size_t kDailyKept = 14;
constexpr int kMonthsKept = 12;

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + "/" + name;
}

// Numbers the months without a gap at the new year, so they can be subtracted: December 2026 is
// 2026 * 12 + 11 = 24323 and January 2027 is 24324.
int MonthIndex(const Day& d) {
  return d.year * 12 + (d.month - 1);
}

bool Digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string BackupName(Day day) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%04d-%02d-%02d%s", std::string(kPrefix).c_str(), day.year,
                day.month, day.day, std::string(kSuffix).c_str());
  return text;
}

std::optional<Day> BackupDay(std::string_view name) {
  // The length comes first: it keeps every substr below in range and stops prefix, date and suffix
  // from overlapping. The shortest name accepted has 12 + 10 + 4 = 26 characters.
  if (name.size() < kPrefix.size() + 10 + kSuffix.size() ||
      name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return std::nullopt;
  }
  const std::string_view date = name.substr(kPrefix.size(), 10);
  const std::string_view rest =
      name.substr(kPrefix.size() + 10, name.size() - kPrefix.size() - 10 - kSuffix.size());
  // "InfoProgram-2026-12-14-old.Rxd" leaves "-old" here and passes; "InfoProgram-2026-12-145.Rxd"
  // leaves "5" and is refused.
  if (!rest.empty() && rest.front() != '-') return std::nullopt;
  // With digits proven here, std::stoi below cannot throw or accept a sign or a space.
  if (date[4] != '-' || date[7] != '-' || !Digits(date.substr(0, 4)) ||
      !Digits(date.substr(5, 2)) || !Digits(date.substr(8, 2))) {
    return std::nullopt;
  }
  Day day{std::stoi(std::string(date.substr(0, 4))), std::stoi(std::string(date.substr(5, 2))),
          std::stoi(std::string(date.substr(8, 2)))};
  if (day.month < 1 || day.month > 12 || day.day < 1 || day.day > 31) return std::nullopt;
  return day;
}

std::vector<Day> BackupsToKeep(std::vector<Day> days, Day today) {
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  std::set<Day> keep;
  if (days.empty()) return {};
  keep.insert(days.front());  // the first copy ever made
  // The size is compared before subtracting because an unsigned difference would wrap: 20 days
  // start at index 6, 10 days at index 0.
  for (std::size_t i = days.size() > kDailyKept ? days.size() - kDailyKept : 0; i < days.size();
       ++i)
    keep.insert(days[i]);
  std::map<int, Day> firstOfMonth;
  // Relies on the ascending sort above: emplace leaves an existing entry alone, so the first day
  // seen of a month wins.
  for (const Day& d : days) firstOfMonth.emplace(MonthIndex(d), d);  // the earliest stays
  for (const auto& [month, d] : firstOfMonth) {
    // The window includes the current month: in December 2026 (24323) it takes 24312 to 24323,
    // January to December 2026. Later months, possible when the clock was set back, add nothing
    // here, though their days can still be among the newest 14.
    if (month > MonthIndex(today) - kMonthsKept && month <= MonthIndex(today)) keep.insert(d);
  }
  return std::vector<Day>(keep.begin(), keep.end());
}

namespace {

// Reads `size` bytes at `offset` of `file`: false on an error or a short read.
bool ReadAll(IStoreIo& io, int file, std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const long long n = io.ReadAt(file, buffer + got, size - got, offset + got);
    // The end of the file counts as a failure here, since the caller needs all `size` bytes to
    // compare.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// True when the copy `path` holds exactly the bytes of the database's file. Read in chunks: the
// first start of a day pays no image-sized buffers for finding nothing changed.
bool SameAsDatabase(const TDeviceDatabase& database, IStoreIo& io, const std::string& path) {
  OpenError error = OpenError::kNone;
  const int file = io.OpenCopy(path, &error);
  // Any failure in this function reads as "not the same", so doubt leads to a new copy rather than
  // to a skipped one.
  if (file < 0) return false;
  std::uint64_t size = 0;
  bool same = io.FileSize(file, &size) && size == kImageSize;
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<std::uint8_t> mine(kChunk), theirs(kChunk);
  for (std::uint64_t at = 0; same && at < kImageSize; at += kChunk) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, kImageSize - at));
    // ReadFileAt fills what lies past the end of a short database file with zeros, which is also
    // how CopyDatabaseFile sees it, so a copy of a short file still compares equal.
    same = database.ReadFileAt(at, mine.data(), n) && ReadAll(io, file, theirs.data(), n, at) &&
           std::memcmp(mine.data(), theirs.data(), n) == 0;
  }
  io.Close(file);
  return same;
}

// Reads the copy `path` into `copy->image` when it has exactly a database file's size; otherwise
// says why not in `copy`.
bool ReadCopyImage(IStoreIo& io, const std::string& path, CheckedCopy* copy) {
  const int file = io.OpenCopy(path, &copy->error);
  if (file < 0) {
    copy->problem = CheckedCopy::Problem::kUnreadable;
    return false;
  }
  // One byte more than a database, so a longer file is told apart.
  std::vector<std::uint8_t> bytes(kImageSize + 1);
  std::size_t got = 0;
  bool failed = !io.FileSize(file, &copy->size);
  while (!failed && got < bytes.size()) {
    const long long n = io.ReadAt(file, bytes.data() + got, bytes.size() - got, got);
    if (n < 0) failed = true;
    // Zero is the end of the file and no error: the loop stops, and the count below decides
    // whether the size was right.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  io.Close(file);
  if (failed) {
    copy->problem = CheckedCopy::Problem::kUnreadable;
    copy->error = OpenError::kOther;
    return false;
  }
  // Both the bytes read and the reported size must fit; the larger of the two is kept for the
  // message.
  if (got != kImageSize || copy->size != kImageSize) {
    copy->problem = CheckedCopy::Problem::kWrongSize;
    copy->size = std::max<std::uint64_t>(copy->size, got);
    return false;
  }
  bytes.resize(kImageSize);
  copy->image = std::move(bytes);
  return true;
}

}  // namespace

bool CopyDatabaseFile(TDeviceDatabase& database, IStoreIo& io, const std::string& path,
                      OpenError* error) {
  std::vector<std::uint8_t> image;
  if (!database.ReadFileImage(&image)) {
    *error = OpenError::kOther;
    return false;
  }
  return WriteNewDatabaseFile(io, path, image.data(), error);
}

BackupResult MakeDailyBackup(TDeviceDatabase& database, IStoreIo& io, const std::string& folder,
                             Day today) {
  // The result starts as kFailed, so the early returns below need to set only the error.
  BackupResult result;
  result.path = Join(folder, BackupName(today));
  if (!io.CreateFolder(folder)) {
    result.error = OpenError::kAccessDenied;
    return result;
  }
  std::vector<std::string> names;
  if (!io.ListFolder(folder, &names)) {
    result.error = OpenError::kAccessDenied;
    return result;
  }
  std::map<Day, std::string> copies;  // the plain daily copies, by day
  std::vector<Day> days;
  for (const std::string& name : names) {
    const std::optional<Day> day = BackupDay(name);
    if (!day) continue;
    days.push_back(*day);
    // A name with something after the day adds its day to `days` but never enters `copies`, so the
    // thinning below cannot remove that file.
    if (name == BackupName(*day)) copies[*day] = name;
  }

  // Most starts find the day's copy made already: the database is not read for them. The newest
  // copy holding these very bytes needs no twin (whatever the records hold).
  const bool same =
      copies.count(today) != 0 ||
      (!copies.empty() && SameAsDatabase(database, io, Join(folder, copies.rbegin()->second)));
  if (same) {
    result.kind = BackupResult::Kind::kUpToDate;
  } else if (CopyDatabaseFile(database, io, result.path, &result.error)) {
    result.kind = BackupResult::Kind::kMade;
    days.push_back(today);
    copies[today] = BackupName(today);
  } else {
    // Without a new copy nothing is thinned out, so a failing disk or folder does not cost older
    // copies as well.
    return result;
  }

  // Thinning out touches only the plain daily copies of this user, one name each.
  const std::vector<Day> keep = BackupsToKeep(days, today);
  for (const auto& [day, name] : copies) {
    // The binary search depends on BackupsToKeep returning its days in ascending order.
    if (std::binary_search(keep.begin(), keep.end(), day)) continue;
    const std::string path = Join(folder, name);
    OpenError ignored = OpenError::kNone;
    const int handle = io.OpenOwned(path, &ignored);
    // A copy that cannot be opened or removed is passed over without changing the result; it is
    // still listed at the next run and tried again.
    if (handle < 0) continue;
    if (io.RemoveIfSame(path, handle)) result.removed.push_back(path);
    io.Close(handle);
  }
  if (!result.removed.empty()) io.SyncFolderOf(result.path);
  return result;
}

namespace {

// Checks the records of `copy.image` in place; a problem empties the image.
void CheckRecords(CheckedCopy& copy) {
  // Clearing the image and the count together keeps the rule that a CheckedCopy with a problem
  // offers nothing to restore.
  const auto refuse = [&copy](CheckedCopy::Problem problem, int record) {
    copy.problem = problem;
    copy.record = record;
    copy.records = 0;
    copy.image.clear();
  };
  std::map<std::int32_t, int> holders;
  for (int record = 1; record <= kRecordCount; ++record) {
    const std::uint8_t* slot = copy.image.data() + static_cast<std::size_t>(record - 1) * kSlotSize;
    const std::uint8_t used = GetU8(slot, Used);
    if (used > 1) return refuse(CheckedCopy::Problem::kDamaged, record);
    // An empty record's code is not looked at, so leftover bytes there neither count as damage nor
    // clash with a filled record.
    if (used != 1) continue;
    const std::int32_t code = GetI32(slot, CodeUO);
    if (!kCodeRange.Holds(code)) return refuse(CheckedCopy::Problem::kDamaged, record);
    // The map remembers the first record holding each code. If records 3 and 8 both hold code 100,
    // the emplace for 8 fails and the result is record 3, other 8, code 100.
    if (const auto [at, fresh] = holders.emplace(code, record); !fresh) {
      copy.other = record;
      copy.code = code;
      return refuse(CheckedCopy::Problem::kDuplicateCode, at->second);
    }
    ++copy.records;
  }
}

}  // namespace

CheckedCopy ReadCheckedCopy(IStoreIo& io, const std::string& path) {
  CheckedCopy copy;
  if (ReadCopyImage(io, path, &copy)) CheckRecords(copy);
  return copy;
}

CheckedCopy CheckDatabaseImage(std::vector<std::uint8_t> image) {
  CheckedCopy copy;
  if (image.size() != kImageSize) {
    copy.problem = CheckedCopy::Problem::kWrongSize;
    copy.size = image.size();
    return copy;
  }
  copy.size = image.size();
  copy.image = std::move(image);
  CheckRecords(copy);
  return copy;
}

bool ReplaceDatabaseFile(IStoreIo& io, const std::string& databasePath, const std::uint8_t* image,
                         OpenError* error) {
  *error = OpenError::kNone;
  const std::string building = databasePath + kNewFileSuffix;
  int file = io.CreateExclusive(building, error);
  if (file < 0 && *error == OpenError::kExists) {
    file = io.OpenOwned(building, error);  // left by a restore that was cut short
    if (file >= 0 && !io.Truncate(file, 0)) {
      io.Close(file);
      file = -1;
      *error = OpenError::kOther;
    }
  }
  if (file < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < kImageSize) {
    const long long n = io.WriteAt(file, image + done, kImageSize - done, done);
    // A write of zero bytes is a failure too, or the loop would never end.
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The order matters: the bytes are synced before the rename, so after a power cut the database's
  // name does not lead to a half-written file, and the folder is synced last to make the new name
  // last.
  ok = ok && io.Sync(file) && io.Rename(building, databasePath, true) &&
       io.SyncFolderOf(databasePath);
  if (!ok) {
    io.RemoveIfSame(building, file);
    *error = OpenError::kOther;
  }
  io.Close(file);
  return ok;
}

}  // namespace q7::core
