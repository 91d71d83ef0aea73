#include "transfer.h"

#include <algorithm>
#include <vector>

#include "database/device_database.h"
#include "schema.h"
#include "team_texts.h"
#include "text/store_texts.h"

namespace q7::team {

namespace {

constexpr int kConnectTimeoutMs = 10'000;
constexpr int kStatementTimeoutMs = 60'000;
constexpr int kProgressStep = 250;

bool Open(Connection& c, const std::string& conninfo, const TeamStore::PasswordPrompt& prompt,
          std::string* why) {
  std::string password;
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (c.Open(conninfo, password, kConnectTimeoutMs)) return true;
    if (!c.NeedsPassword() || !prompt) break;
    const auto given = prompt(conninfo, attempt > 0);
    if (!given) break;
    password = *given;
  }
  *why = c.Error();
  return false;
}

TransferOutcome Failed(const std::string& head, const std::string& why) {
  return {false, head + ": " + why + "."};
}

bool AllZero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

TransferOutcome CreateSchemaIn(const std::string& conninfo,
                               const TeamStore::PasswordPrompt& prompt) {
  Connection c;
  std::string why;
  if (!Open(c, conninfo, prompt, &why))
    return Failed(std::string(kTextConnectFailed) + " " + conninfo, why);
  const int version = SchemaVersion(c, kStatementTimeoutMs);
  if (version > kSchemaVersion) return {false, std::string(kTextNewerSchema)};
  if (const std::string error = CreateSchema(c); !error.empty())
    return Failed(std::string(kTextSchemaFailed) + " (" + c.Describe() + ")", error);
  return {true, std::string(kTextSchemaReady) + " (" + c.Describe() + ")."};
}

TransferOutcome ImportDatabaseFile(const std::string& conninfo, core::IStoreIo& io,
                                   const std::string& path, const TeamStore::PasswordPrompt& prompt,
                                   const TransferProgress& progress) {
  std::vector<std::uint8_t> image;
  core::OpenError error = core::OpenError::kNone;
  if (!core::ReadDatabaseFile(io, path, &image, &error)) {
    return {false, error == core::OpenError::kOther
                       ? path + ": " + std::string(kTextImportBadSize)
                       : core::TextOpenFailed(path, error)};
  }
  Connection c;
  std::string why;
  if (!Open(c, conninfo, prompt, &why))
    return Failed(std::string(kTextConnectFailed) + " " + conninfo, why);
  if (SchemaVersion(c, kStatementTimeoutMs) != kSchemaVersion) return {false, std::string(kTextNoSchema)};
  const Result filled = c.Exec(
      "SELECT count(*) FROM q7.slots WHERE data <> decode(repeat('00', 545), 'hex')", {},
      kStatementTimeoutMs);
  if (!filled.Ok()) return Failed(c.Describe(), c.Error());
  if (filled.Int(0, 0) != 0) return {false, c.Describe() + ": " + std::string(kTextImportNotEmpty)};

  std::vector<int> slots;
  for (int i = 0; i < static_cast<int>(core::kSlotCount); ++i) {
    if (!AllZero(image.data() + static_cast<std::size_t>(i) * core::kSlotSize, core::kSlotSize))
      slots.push_back(i);
  }
  // All or nothing: a device code twice in the file, or a lost connection, leaves the database
  // empty as it was.
  if (!c.Exec("BEGIN", {}, kStatementTimeoutMs).Ok()) return Failed(c.Describe(), c.Error());
  int done = 0;
  for (int slot : slots) {
    const std::string data(
        reinterpret_cast<const char*>(image.data()) + static_cast<std::size_t>(slot) * core::kSlotSize,
        core::kSlotSize);
    const Result r = c.Exec("UPDATE q7.slots SET data = $2, action = 'import' WHERE slot = $1",
                            {{std::to_string(slot)}, {data, true}}, kStatementTimeoutMs);
    if (!r.Ok()) {
      const std::string failure = c.Error();
      c.Exec("ROLLBACK", {}, kStatementTimeoutMs);
      return Failed(path + " -> " + c.Describe(), failure);
    }
    if (progress && ++done % kProgressStep == 0) progress(done, static_cast<int>(slots.size()));
  }
  if (!c.Exec("COMMIT", {}, kStatementTimeoutMs).Ok()) return Failed(c.Describe(), c.Error());
  if (progress) progress(static_cast<int>(slots.size()), static_cast<int>(slots.size()));
  int records = 0;
  for (int slot : slots) records += slot < core::kRecordCount && core::IsUsed(image.data() + static_cast<std::size_t>(slot) * core::kSlotSize);
  return {true, std::string(kTextImportDone) + ": " + std::to_string(records) + " (" + path +
                    " -> " + c.Describe() + ")."};
}

TransferOutcome ExportDatabaseFile(const std::string& conninfo, core::IStoreIo& io,
                                   const std::string& path, const TeamStore::PasswordPrompt& prompt,
                                   const TransferProgress& progress) {
  if (io.Exists(path)) return {false, path + ": " + std::string(kTextExportExists) + "."};
  TeamStore store(conninfo, prompt, progress);
  std::vector<std::string> problems;
  store.LoadDatabase([&problems](const std::string& text) { problems.push_back(text); });
  if (!store.Writable()) return {false, problems.empty() ? std::string() : problems.front()};
  core::OpenError error = core::OpenError::kNone;
  if (!core::WriteNewDatabaseFile(io, path, store.Image(), &error)) {
    return {false, error == core::OpenError::kExists
                       ? path + ": " + std::string(kTextExportExists) + "."
                       : core::TextCreateFailed(path, error)};
  }
  int records = 0;
  for (int i = 0; i < core::kRecordCount; ++i) records += core::IsUsed(store.Record(i + 1));
  std::string text = std::string(kTextExportDone) + ": " + std::to_string(records) + " (" +
                     store.Location() + " -> " + path + ").";
  for (const std::string& p : problems) text += "\n" + p;
  return {true, text};
}

}  // namespace q7::team
