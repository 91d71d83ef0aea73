#include "transfer.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "backup/backup.h"
#include "database/database_files.h"
#include "database/device_database.h"
#include "database/store_texts.h"
#include "schema.h"
#include "sql_states.h"
#include "team_texts.h"

namespace q7::team {

namespace {

constexpr int kConnectTimeoutMs = 10'000;
constexpr int kStatementTimeoutMs = 60'000;
// An import waits this long for a save or another import that holds the table, then gives up.
constexpr int kImportLockMs = 10'000;

bool AllZero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// "{1,2,3}" and "{\"\\\\x0a0b...\",...}": arrays as the server reads them in text form.
void AppendBatch(const std::vector<std::uint8_t>& image, const std::vector<int>& slots,
                 std::size_t from, std::size_t to, std::string* numbers, std::string* datas) {
  static const char kHex[] = "0123456789abcdef";
  *numbers = "{";
  *datas = "{";
  for (std::size_t k = from; k < to; ++k) {
    if (k > from) {
      *numbers += ',';
      *datas += ',';
    }
    *numbers += std::to_string(slots[k]);
    *datas += "\"\\\\x";
    const std::uint8_t* bytes = image.data() + static_cast<std::size_t>(slots[k]) * core::kSlotSize;
    for (std::size_t b = 0; b < core::kSlotSize; ++b) {
      *datas += kHex[bytes[b] >> 4];
      *datas += kHex[bytes[b] & 15];
    }
    *datas += '"';
  }
  *numbers += '}';
  *datas += '}';
}

// Why a file's records cannot go into the team database, or "": what a restore would describe
// and ask about, an import refuses (the server holds each code once, and every installer would
// see the defaults).
std::string ImageProblem(const std::vector<std::uint8_t>& image) {
  const core::CheckedCopy checked = core::CheckDatabaseImage(image);
  if (!checked.unreadable.empty()) return ImportDamagedText(checked.unreadable.front());
  if (!checked.duplicates.empty()) {
    const core::DuplicateCode& d = checked.duplicates.front();
    return ImportDuplicateText(d.code, d.first, d.second);
  }
  if (checked.defaultsDamaged) return std::string(kTextImportDefaultsDamaged);
  return {};
}

core::Refusal Refused(std::string text) {
  return {core::RefusalKind::kDatabase, text};
}

// One command's connection, its password asked for when the server wants one; `lockMs` how long
// a statement may wait for a lock.
std::optional<core::Refusal> Open(Connection& c, const std::string& conninfo,
                                  const LinkPrompts& prompts, int lockMs) {
  std::string password;
  if (c.OpenAsking(conninfo, &password, prompts.password, kConnectTimeoutMs, prompts.server,
                   {kStatementTimeoutMs, lockMs}))
    return std::nullopt;
  return Refused(ConnectFailedText(WithoutSecrets(conninfo), c.Error()));
}

}  // namespace

TransferOutcome CreateSchemaIn(const std::string& conninfo, const LinkPrompts& prompts) {
  Connection c;
  if (std::optional<core::Refusal> refused = Open(c, conninfo, prompts, kStatementTimeoutMs))
    return *refused;
  const core::Outcome<int> version = SchemaVersion(c, kStatementTimeoutMs);
  if (version && version.Value() > kSchemaVersion) return Refused(std::string(kTextNewerSchema));
  const core::Outcome<SchemaRoles> roles = CreateSchema(c);
  if (!roles) return Refused(SchemaFailedText(c.Describe(), roles.Why().text));
  return SchemaReadyText(c.Describe(), roles.Value().installer, roles.Value().viewer);
}

TransferOutcome ImportDatabaseFile(const std::string& conninfo, core::IStoreIo& io,
                                   const std::string& path, const LinkPrompts& prompts,
                                   const TransferProgress& progress) {
  const core::Outcome<std::vector<std::uint8_t>> read = core::ReadDatabaseFile(io, path);
  if (!read) return read.Why();
  const std::vector<std::uint8_t>& image = read.Value();
  // Nothing is sent before the file is known to be a database the utility can use.
  if (const std::string problem = ImageProblem(image); !problem.empty())
    return Refused(ImportRefusedText(path, problem));
  Connection c;
  if (std::optional<core::Refusal> refused = Open(c, conninfo, prompts, kImportLockMs))
    return *refused;
  if (const core::Outcome<int> version = SchemaVersion(c, kStatementTimeoutMs);
      !version || version.Value() != kSchemaVersion)
    return Refused(std::string(kTextNoSchema));

  std::vector<int> slots;
  int records = 0;
  for (int i = 0; i < static_cast<int>(core::kSlotCount); ++i) {
    const std::uint8_t* slot = image.data() + static_cast<std::size_t>(i) * core::kSlotSize;
    if (AllZero(slot, core::kSlotSize)) continue;
    slots.push_back(i);
    records += i < core::kRecordCount && core::IsUsed(slot);
  }
  // All or nothing, in one statement: a save or another import that fills a record first makes
  // it fail whole, and is kept.
  if (progress) progress(0, static_cast<int>(slots.size()));
  std::string numbers, datas;
  AppendBatch(image, slots, 0, slots.size(), &numbers, &datas);
  const Result written = c.Exec("SELECT q7.import_slots($1::integer[], $2::bytea[])",
                                {{numbers}, {datas}}, kStatementTimeoutMs);
  if (!written.Ok() && written.SqlState() == sqlstate::kSerializationFailure)
    return Refused(ImportNotEmptyText(c.Describe()));
  if (!written.Ok()) {
    return Refused(
        TransferFailedText(c.Describe(), written.SqlState() == sqlstate::kLockNotAvailable
                                             ? std::string(kTextImportBusy)
                                             : c.Error()));
  }
  if (written.Int(0, 0) < 0) return Refused(ImportNotEmptyText(c.Describe()));
  if (progress) progress(static_cast<int>(slots.size()), static_cast<int>(slots.size()));
  return ImportDoneText(records, path, c.Describe());
}

TransferOutcome ExportDatabaseFile(const std::string& conninfo, core::IStoreIo& io,
                                   const std::string& path, const LinkPrompts& prompts,
                                   const TransferProgress& progress) {
  if (io.Exists(path)) return Refused(core::TextFileExists(path));
  // The rows are read into a copy that lives in memory only.
  core::TeamCopy copy(io, {});
  ServerLink link(conninfo, prompts, copy);
  const ServerLink::Loaded loaded = link.Load(progress);
  if (!loaded.ok) return Refused(loaded.failure);
  std::vector<std::uint8_t> image(core::kImageSize);
  copy.ShownImage(image.data());
  if (std::optional<core::Refusal> refused = core::WriteNewDatabaseFile(io, path, image.data()))
    return *refused;
  int records = 0;
  for (int i = 0; i < core::kRecordCount; ++i)
    records += core::IsUsed(image.data() + static_cast<std::size_t>(i) * core::kSlotSize);
  const std::vector<int>& damaged = loaded.damaged;
  const std::string text = ExportDoneText(records, loaded.location, path);
  if (damaged.empty()) return text;
  // The file is written, but not as the team database holds it.
  return Refused(text + "\n" + ExportDamagedText(damaged));
}

}  // namespace q7::team
