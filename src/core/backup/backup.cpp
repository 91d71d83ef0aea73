#include "backup/backup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "database/database_files.h"
#include "database/store_texts.h"
#include "editor/save_record.h"

namespace q7::core {

namespace {

constexpr std::string_view kPrefix = "InfoProgram-";
constexpr std::string_view kSuffix = ".Rxd";
constexpr std::size_t kDailyKept = 14;
constexpr int kMonthsKept = 12;

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + "/" + name;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int MonthIndex(const Day& d) {
  return d.year * 12 + (d.month - 1);
}

std::string DayText(Day day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
  return text;
}

bool Digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The database's mark: FNV-1a of its absolute path, as 8 hexadecimal digits.
std::string MarkOf(const std::string& path) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : path) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash ^ (hash >> 32)));
  return text;
}

}  // namespace

BackupPlace BackupPlaceOf(const TDeviceDatabase& database, const std::string& chosenFolder) {
  BackupPlace place;
  // The database's file as the system names it, links followed: the same however the utility
  // was started, and before and after the file was first made.
  const std::string path = database.FilePath();
  std::error_code ec;
  const std::u8string text = std::filesystem::weakly_canonical(
                                 std::filesystem::path(std::u8string(path.begin(), path.end())), ec)
                                 .u8string();
  place.mark = MarkOf(ec ? path : std::string(text.begin(), text.end()));
  place.chosen = !chosenFolder.empty();
  place.folder =
      place.chosen ? chosenFolder : Join(FolderOf(database.FilePath()), kBackupFolderName);
  return place;
}

OwnPlace CopiesPlace(const BackupPlace& place) {
  return {place.folder, std::string(kPrefix), true};
}

std::string BackupName(Day day, std::string_view mark) {
  return std::string(kPrefix) + DayText(day) + "-" + std::string(mark) + std::string(kSuffix);
}

std::string BeforeRestoreName(Day day, int hhmmss, std::string_view mark) {
  char time[8];
  std::snprintf(time, sizeof time, "%06d", hhmmss);
  return std::string(kPrefix) + DayText(day) + "-" + std::string(mark) + "-before-restore-" + time +
         std::string(kSuffix);
}

std::string BeforeRestorePath(const BackupPlace& place, Day day, int hhmmss) {
  return Join(place.folder, BeforeRestoreName(day, hhmmss, place.mark));
}

std::optional<Day> BackupDay(std::string_view name, std::string_view mark) {
  const std::size_t length = kPrefix.size() + 10 + 1 + mark.size() + kSuffix.size();
  if (name.size() != length || name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix ||
      name.substr(kPrefix.size() + 10, 1 + mark.size()) != "-" + std::string(mark)) {
    return std::nullopt;
  }
  const std::string_view date = name.substr(kPrefix.size(), 10);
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
  for (std::size_t i = days.size() > kDailyKept ? days.size() - kDailyKept : 0; i < days.size();
       ++i)
    keep.insert(days[i]);
  std::map<int, Day> firstOfMonth;
  for (const Day& d : days) firstOfMonth.emplace(MonthIndex(d), d);  // the earliest stays
  for (const auto& [month, d] : firstOfMonth) {
    if (month > MonthIndex(today) - kMonthsKept && month <= MonthIndex(today)) keep.insert(d);
  }
  return std::vector<Day>(keep.begin(), keep.end());
}

namespace {

// Whether `path` is a copy of the user's own (a regular file, not a link) holding exactly the
// bytes of the database's file. Read in chunks: most looks find nothing changed, and pay no
// image-sized buffers for it.
bool SameAsDatabase(const TDeviceDatabase& database, IStoreIo& io, const std::string& path) {
  OpenError error = OpenError::kNone;
  const int file = io.OpenCopy(path, &error);
  if (file < 0) return false;
  std::uint64_t size = 0;
  bool same = io.FileSize(file, &size) && size == kImageSize;
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<std::uint8_t> mine(kChunk), theirs(kChunk);
  for (std::uint64_t at = 0; same && at < kImageSize; at += kChunk) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, kImageSize - at));
    same = database.ReadFileAt(at, mine.data(), n) &&
           ReadFully(io, file, theirs.data(), n, at) == static_cast<long long>(n) &&
           std::memcmp(mine.data(), theirs.data(), n) == 0;
  }
  io.Close(file);
  return same;
}

// Whether `path` names a file of the user's own that may be taken for one of the copies.
bool OwnCopy(IStoreIo& io, const std::string& path) {
  OpenError error = OpenError::kNone;
  const int file = io.OpenCopy(path, &error);
  if (file < 0) return false;
  io.Close(file);
  return true;
}

Refusal BackupRefused(const BackupPlace& place, std::string_view reason) {
  return {RefusalKind::kBackup, TextBackupFailed(place.folder, reason)};
}

// The place's folder, there to be written to: a chosen one must exist, the default one is made.
std::optional<Refusal> ReadyFolder(IStoreIo& io, const BackupPlace& place,
                                   std::vector<std::string>* names) {
  // A default folder that cannot be made is told by what is there instead.
  if (!place.chosen) io.CreateFolder(place.folder);
  const OpenError listed = io.ListFolder(place.folder, names);
  if (listed == OpenError::kNone) return std::nullopt;
  if (listed != OpenError::kNotFound) return BackupRefused(place, TextOpenReason(listed));
  return BackupRefused(
      place, place.chosen ? kTextChosenFolderMissing : TextOpenReason(OpenError::kAccessDenied));
}

void ThinOut(IStoreIo& io, const BackupPlace& place, const std::map<Day, std::string>& copies,
             Day today, BackupMade* made) {
  std::vector<Day> days;
  for (const auto& [day, name] : copies) days.push_back(day);
  const std::vector<Day> keep = BackupsToKeep(days, today);
  for (const auto& [day, name] : copies) {
    if (std::binary_search(keep.begin(), keep.end(), day)) continue;
    const std::string path = Join(place.folder, name);
    OpenError ignored = OpenError::kNone;
    const int handle = io.OpenOwned(path, &ignored);
    if (handle < 0) continue;
    if (io.RemoveIfSame(path, handle)) made->removed.push_back(path);
    io.Close(handle);
  }
  if (!made->removed.empty()) io.SyncFolderOf(made->path);
}

}  // namespace

std::optional<Refusal> CopyDatabaseFile(TDeviceDatabase& database, IStoreIo& io,
                                        const std::string& path) {
  std::vector<std::uint8_t> image;
  if (!database.ReadFileImage(&image))
    return Refusal{RefusalKind::kDatabase, TextCreateFailed(path, OpenError::kOther)};
  return WriteNewDatabaseFile(io, path, image.data());
}

namespace {

// The day's copy made anew: built beside its name and renamed over the earlier one, so that the
// name holds either copy whole, whenever the work stops.
std::optional<Refusal> RenewCopy(TDeviceDatabase& database, IStoreIo& io, const std::string& path) {
  std::vector<std::uint8_t> image;
  if (!database.ReadFileImage(&image))
    return Refusal{RefusalKind::kDatabase, TextCreateFailed(path, OpenError::kOther)};
  OpenError error = OpenError::kNone;
  const int file = BuildFileBeside(io, path, image.data(), image.size(), &error);
  if (file < 0)
    return Refusal{RefusalKind::kDatabase, TextCreateFailed(path + kNewFileSuffix, error)};
  const bool placed = PutFileInPlace(io, path, file, true, &error);
  if (!placed) io.RemoveIfSame(path + kNewFileSuffix, file);
  io.Close(file);
  if (!placed) return Refusal{RefusalKind::kDatabase, TextCreateFailed(path, error)};
  return std::nullopt;
}

}  // namespace

Outcome<BackupMade> MakeDailyBackup(TDeviceDatabase& database, IStoreIo& io,
                                    const BackupPlace& place, Day today) {
  BackupMade made;
  made.path = Join(place.folder, BackupName(today, place.mark));
  std::vector<std::string> names;
  if (std::optional<Refusal> refused = ReadyFolder(io, place, &names)) return *refused;
  // The daily copies of this database, the user's own regular files only.
  std::map<Day, std::string> copies;
  for (const std::string& name : names) {
    const std::optional<Day> day = BackupDay(name, place.mark);
    if (day && OwnCopy(io, Join(place.folder, name))) copies[*day] = name;
  }
  // Something else under today's name is not ours to take or to replace.
  if (copies.count(today) == 0 && io.Exists(made.path))
    return BackupRefused(place, TextNotOwnCopy(made.path));

  // The newest copy holding these very bytes needs no twin (whatever the records hold).
  const bool same =
      !copies.empty() && SameAsDatabase(database, io, Join(place.folder, copies.rbegin()->second));
  if (!same) {
    const std::optional<Refusal> refused = copies.count(today) != 0
                                               ? RenewCopy(database, io, made.path)
                                               : CopyDatabaseFile(database, io, made.path);
    if (refused) return BackupRefused(place, refused->text);
    made.made = true;
    copies[today] = BackupName(today, place.mark);
  }
  ThinOut(io, place, copies, today, &made);
  return made;
}

CheckedCopy CheckDatabaseImage(std::vector<std::uint8_t> image) {
  CheckedCopy copy;
  const bool whole = image.size() == kImageSize;
  copy.image = std::move(image);
  copy.image.resize(kImageSize, 0);
  static_cast<ImageFindings&>(copy) = CheckImage(copy.image.data());
  copy.defaultsDamaged = copy.defaultsDamaged || !whole;
  return copy;
}

Outcome<CheckedCopy> ReadCheckedCopy(IStoreIo& io, const std::string& path) {
  OpenError error = OpenError::kNone;
  const int file = io.OpenCopy(path, &error);
  if (file < 0) return Refusal{RefusalKind::kRestore, TextCopyUnreadable(path, error)};
  // One byte more than a database, so a longer file is told apart.
  std::optional<FileStart> read = ReadStartAndClose(io, file, kImageSize + 1);
  if (!read) return Refusal{RefusalKind::kRestore, TextCopyUnreadable(path, OpenError::kOther)};
  if (read->bytes.size() != kImageSize || read->size != kImageSize) {
    return Refusal{
        RefusalKind::kRestore,
        TextCopyWrongSize(path, std::max<std::uint64_t>(read->size, read->bytes.size()))};
  }
  return CheckDatabaseImage(std::move(read->bytes));
}

std::vector<std::uint8_t> RestoredImage(const CheckedCopy& copy) {
  std::vector<std::uint8_t> image = copy.image;
  if (copy.defaultsDamaged)
    std::fill(image.begin() + kDefaultsOffset, image.end(), std::uint8_t{0});
  return image;
}

Outcome<std::string> RestoreFromCopy(TDeviceDatabase& database, IStoreIo& io,
                                     const BackupPlace& place, const CheckedCopy& copy, Day today,
                                     int hhmmss) {
  const auto refuse = [](std::string_view why) {
    return Refusal{RefusalKind::kRestore, TextRestoreFailed(why)};
  };
  // The database as it is goes aside first: a restore must not be a way to lose it.
  const std::string kept = BeforeRestorePath(place, today, hhmmss);
  std::vector<std::string> names;
  if (ReadyFolder(io, place, &names) || CopyDatabaseFile(database, io, kept))
    return refuse(kTextRestoreNoBackup);
  // Where the database really is: a link of the user's own stays, and its target is replaced.
  std::string path = database.HeldPath(io);
  if (path.empty()) path = database.FilePath();
  const std::vector<std::uint8_t> image = RestoredImage(copy);
  const OpenError failed =
      ReplaceDatabaseFile(io, path, image.data(), [&database] { database.Release(); });
  if (failed != OpenError::kNone) return refuse(TextOpenReason(failed));
  return kept;
}

Outcome<SlotChange> RecordFromCopy(const DeviceStore& database, const CheckedCopy& copy,
                                   int record) {
  if (record < 1 || record > kRecordCount)
    return Refusal{RefusalKind::kRestoreNotNow, kTextRecordOutOfRange};
  SlotChange change;
  change.index = record - 1;
  std::memcpy(change.bytes.data(),
              copy.image.data() + static_cast<std::size_t>(change.index) * kSlotSize, kSlotSize);
  // The same rule as a save: no device code twice among the filled records.
  if (IsUsed(change.bytes.data())) {
    const std::int32_t code = GetI32(change.bytes.data(), CodeUO);
    if (const int holder = database.FindCodeUO(code, change.index); holder > 0)
      return Refusal{RefusalKind::kCodeTaken, CodeTakenText(code, holder)};
  }
  change.expected = database.Version(change.index);
  change.base = change.expected;
  return change;
}

}  // namespace q7::core
