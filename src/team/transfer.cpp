#include "transfer.h"

#include <algorithm>
#include <vector>

#include "database/backup.h"
#include "database/device_database.h"
#include "schema.h"
#include "team_texts.h"
#include "text/store_texts.h"

namespace q7::team {

namespace {

constexpr int kConnectTimeoutMs = 10'000;
constexpr int kStatementTimeoutMs = 60'000;
// An import waits this long for a save or another import that holds the table, then gives up.
constexpr int kImportLockMs = 10'000;
constexpr std::size_t kImportBatch = 500;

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

// Why a file's records cannot go into the team database, or "".
std::string ImageProblem(const std::vector<std::uint8_t>& image) {
  const core::CheckedCopy checked = core::CheckDatabaseImage(image);
  switch (checked.problem) {
    case core::CheckedCopy::Problem::kDamaged:
      return ImportDamagedText(checked.record);
    case core::CheckedCopy::Problem::kDuplicateCode:
      return ImportDuplicateText(checked.code, checked.record, checked.other);
    default:
      return {};
  }
}

bool Upload(Connection& c, const std::vector<std::uint8_t>& image, const std::vector<int>& slots,
            const TransferProgress& progress) {
  for (std::size_t from = 0; from < slots.size(); from += kImportBatch) {
    const std::size_t to = std::min(slots.size(), from + kImportBatch);
    std::string numbers, datas;
    AppendBatch(image, slots, from, to, &numbers, &datas);
    const Result r = c.Exec(
        "UPDATE q7.slots AS s SET data = v.data FROM unnest($1::integer[], $2::bytea[])"
        " AS v(slot, data) WHERE s.slot = v.slot",
        {{numbers}, {datas}}, kStatementTimeoutMs);
    if (!r.Ok()) return false;
    if (progress) progress(static_cast<int>(to), static_cast<int>(slots.size()));
  }
  return true;
}

}  // namespace

TransferOutcome CreateSchemaIn(const std::string& conninfo, const LinkPrompts& prompts) {
  Connection c;
  std::string password;
  if (!c.OpenAsking(conninfo, &password, prompts.password, kConnectTimeoutMs, prompts.server,
                    {kStatementTimeoutMs, kStatementTimeoutMs}))
    return {false, ConnectFailedText(WithoutSecrets(conninfo), c.Error())};
  const int version = SchemaVersion(c, kStatementTimeoutMs);
  if (version > kSchemaVersion) return {false, std::string(kTextNewerSchema)};
  SchemaRoles roles;
  if (const std::string error = CreateSchema(c, &roles); !error.empty())
    return {false, SchemaFailedText(c.Describe(), error)};
  return {true, SchemaReadyText(c.Describe(), roles.installer, roles.viewer)};
}

TransferOutcome ImportDatabaseFile(const std::string& conninfo, core::IStoreIo& io,
                                   const std::string& path, const LinkPrompts& prompts,
                                   const TransferProgress& progress) {
  std::vector<std::uint8_t> image;
  core::OpenError error = core::OpenError::kNone;
  if (!core::ReadDatabaseFile(io, path, &image, &error)) {
    return {false, error == core::OpenError::kOther
                       ? ImportRefusedText(path, std::string(kTextImportBadSize))
                       : core::TextOpenFailed(path, error)};
  }
  // Nothing is sent before the file is known to be a database the utility can use.
  if (const std::string problem = ImageProblem(image); !problem.empty())
    return {false, ImportRefusedText(path, problem)};
  Connection c;
  std::string password;
  if (!c.OpenAsking(conninfo, &password, prompts.password, kConnectTimeoutMs, prompts.server,
                    {kStatementTimeoutMs, kImportLockMs}))
    return {false, ConnectFailedText(WithoutSecrets(conninfo), c.Error())};
  if (SchemaVersion(c, kStatementTimeoutMs) != kSchemaVersion)
    return {false, std::string(kTextNoSchema)};

  std::vector<int> slots;
  int records = 0;
  for (int i = 0; i < static_cast<int>(core::kSlotCount); ++i) {
    const std::uint8_t* slot = image.data() + static_cast<std::size_t>(i) * core::kSlotSize;
    if (AllZero(slot, core::kSlotSize)) continue;
    slots.push_back(i);
    records += i < core::kRecordCount && core::IsUsed(slot);
  }
  // All or nothing, and alone: the table stays held from the emptiness check to the commit, so a
  // save or another import waits for it, and then finds the records there.
  const auto fail = [&c](const std::string& why) {
    c.Exec("ROLLBACK", {}, kStatementTimeoutMs);
    return TransferOutcome{false, TransferFailedText(c.Describe(), why)};
  };
  if (!c.Exec("BEGIN", {}, kStatementTimeoutMs).Ok()) return fail(c.Error());
  const Result filled = c.Exec("SELECT q7.lock_for_import()", {}, kStatementTimeoutMs);
  if (!filled.Ok()) {
    return fail(filled.SqlState() == "55P03" ? std::string(kTextImportBusy) : c.Error());
  }
  if (filled.Int(0, 0) != 0) {
    c.Exec("ROLLBACK", {}, kStatementTimeoutMs);
    return {false, ImportNotEmptyText(c.Describe())};
  }
  if (!Upload(c, image, slots, progress)) return fail(c.Error());
  if (!c.Exec("COMMIT", {}, kStatementTimeoutMs).Ok())
    return {false, TransferFailedText(c.Describe(), c.Error())};
  if (progress) progress(static_cast<int>(slots.size()), static_cast<int>(slots.size()));
  return {true, ImportDoneText(records, path, c.Describe())};
}

TransferOutcome ExportDatabaseFile(const std::string& conninfo, core::IStoreIo& io,
                                   const std::string& path, const LinkPrompts& prompts,
                                   const TransferProgress& progress) {
  if (io.Exists(path)) return {false, ExportExistsText(path)};
  ServerLink link(conninfo, prompts);
  const ServerLink::Loaded loaded = link.Load(progress);
  if (!loaded.ok) return {false, loaded.failure};
  core::OpenError error = core::OpenError::kNone;
  if (!core::WriteNewDatabaseFile(io, path, loaded.image.data(), &error)) {
    return {false, error == core::OpenError::kExists ? ExportExistsText(path)
                                                     : core::TextCreateFailed(path, error)};
  }
  int records = 0;
  std::vector<int> damaged;
  for (int i = 0; i < static_cast<int>(core::kSlotCount); ++i) {
    const std::uint8_t* slot = loaded.image.data() + static_cast<std::size_t>(i) * core::kSlotSize;
    records += i < core::kRecordCount && core::IsUsed(slot);
    if (loaded.damaged[static_cast<std::size_t>(i)]) damaged.push_back(i + 1);
  }
  std::string text = ExportDoneText(records, loaded.location, path);
  if (damaged.empty()) return {true, text};
  return {false, text + "\n" + ExportDamagedText(damaged)};
}

}  // namespace q7::team
