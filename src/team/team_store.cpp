#include "team_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

#include "schema.h"
#include "team_texts.h"

namespace q7::team {

using core::WriteKind;
using core::WriteOutcome;
using core::WriteResult;

namespace {

constexpr int kLoadTimeoutMs = 120'000;
constexpr int kPasswordTries = 3;
constexpr int kProgressStep = 500;
constexpr int kWriteAttempts = 3;
// After a lost connection, how often the window's polling tries to get it back.
constexpr std::int64_t kReconnectEveryMs = 5'000;

const char* const kRowColumns =
    "slot, data, version, code_uo, changed_by, extract(epoch from changed_at)::bigint";

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const char* ActionOf(WriteKind kind) {
  switch (kind) {
    case WriteKind::kSave:
      return "save";
    case WriteKind::kDefaults:
      return "defaults";
    case WriteKind::kDeletion:
      return "deletion";
    case WriteKind::kProgramming:
      return "programming";
  }
  return "save";
}

// The device code a row's bytes hold, as the server's generated column computes it.
std::optional<std::int32_t> CodeOf(int slot, const std::string& data) {
  if (slot >= core::kRecordCount || data.size() != core::kSlotSize) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  if (!core::IsUsed(bytes)) return std::nullopt;
  return core::GetI32(bytes, core::CodeUO);
}

// A moment of the server as the user reads it, in this computer's time zone.
std::string LocalTime(std::int64_t epochSeconds) {
  const std::time_t t = static_cast<std::time_t>(epochSeconds);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char text[32] = {};
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
  return text;
}

std::string SlotList(const std::vector<int>& slots) {
  std::string list = "{";
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i) list += ',';
    list += std::to_string(slots[i]);
  }
  return list + "}";
}

}  // namespace

struct TeamStore::Row {
  int slot = -1;
  std::string data;
  std::int64_t version = 0;
  bool hasCode = false;
  std::int64_t code = 0;
  std::string changedBy;
  std::int64_t changedAt = 0;

  static Row From(const Result& r, int i) {
    Row row;
    row.slot = static_cast<int>(r.Int(i, 0));
    row.data = r.Bytes(i, 1);
    row.version = r.Int(i, 2);
    row.hasCode = !r.IsNull(i, 3);
    row.code = r.Int(i, 3);
    row.changedBy = r.Bytes(i, 4);
    row.changedAt = r.Int(i, 5);
    return row;
  }
};

TeamStore::TeamStore(std::string conninfo, PasswordPrompt prompt, Progress progress)
    : m_conninfo(std::move(conninfo)), m_prompt(std::move(prompt)), m_progress(std::move(progress)) {}

TeamStore::~TeamStore() {
  Release();
}

void TeamStore::SetTimeouts(int writeMs, int connectMs) {
  m_writeTimeoutMs = writeMs;
  m_connectTimeoutMs = connectMs;
}

std::int64_t TeamStore::Version(int index) const {
  if (index < 0 || index >= static_cast<int>(core::kSlotCount)) return -1;
  return m_versions[static_cast<std::size_t>(index)];
}

bool TeamStore::Connect(std::string* why) {
  bool again = false;
  for (int attempt = 0;; ++attempt) {
    if (m_connection.Open(m_conninfo, m_password, m_connectTimeoutMs)) break;
    if (!m_connection.NeedsPassword() || !m_prompt || attempt >= kPasswordTries) {
      *why = m_connection.Error();
      return false;
    }
    const std::optional<std::string> password = m_prompt(m_conninfo, again);
    if (!password) {
      *why = m_connection.Error();
      return false;
    }
    m_password = *password;
    again = true;
  }
  if (!m_connection.Exec(std::string("LISTEN ") + kChangeChannel, {}, m_writeTimeoutMs).Ok()) {
    *why = m_connection.Error();
    return false;
  }
  m_location = m_connection.Describe() + ", " + std::string(kTextUserWord) + " " +
               m_connection.User();
  return true;
}

void TeamStore::LoadDatabase(const Notify& notify) {
  Release();
  const auto say = [&notify](const std::string& text) {
    if (notify) notify(text);
  };
  m_storage.assign(core::kImageSize, 0);
  DbImage = m_storage.data();
  m_location = m_conninfo;

  std::string why;
  if (!Connect(&why)) {
    say(std::string(kTextConnectFailed) + " " + m_conninfo + ": " + why + ". " +
        std::string(kTextRecordsNotLoaded));
    return;
  }
  const int version = SchemaVersion(m_connection, m_writeTimeoutMs);
  if (version != kSchemaVersion) {
    std::string text = version < 0   ? m_connection.Error()
                       : version == 0 ? std::string(kTextNoSchema)
                       : version < kSchemaVersion ? std::string(kTextOldSchema)
                                                  : std::string(kTextNewerSchema);
    say(std::string(kTextConnectFailed) + " " + m_location + ": " + text + " " +
        std::string(kTextRecordsNotLoaded));
    m_connection.Close();
    return;
  }
  const Result rights = m_connection.Exec(
      "SELECT has_column_privilege('q7.slots', 'data', 'UPDATE')", {}, m_writeTimeoutMs);
  m_mayWrite = rights.Ok() && rights.Rows() == 1 && rights.Int(0, 0) != 0;

  // All slots in one query, row by row, so a slow line shows its progress.
  std::vector<bool> seen(core::kSlotCount, false);
  int done = 0;
  if (m_progress) m_progress(0, static_cast<int>(core::kSlotCount));
  const Result all = m_connection.Exec(
      std::string("SELECT ") + kRowColumns + " FROM q7.slots ORDER BY slot", {}, kLoadTimeoutMs,
      [&](const Result& one) {
        const Row row = Row::From(one, 0);
        if (row.slot >= 0 && row.slot < static_cast<int>(core::kSlotCount)) {
          seen[static_cast<std::size_t>(row.slot)] = true;
          Place(row);
        }
        if (m_progress && ++done % kProgressStep == 0)
          m_progress(done, static_cast<int>(core::kSlotCount));
      });
  if (!all.Ok()) {
    say(std::string(kTextConnectFailed) + " " + m_location + ": " + m_connection.Error() + ". " +
        std::string(kTextRecordsNotLoaded));
    std::fill(m_storage.begin(), m_storage.end(), std::uint8_t{0});
    m_connection.Close();
    return;
  }
  if (m_progress) m_progress(static_cast<int>(core::kSlotCount), static_cast<int>(core::kSlotCount));
  std::vector<int> damaged;
  for (std::size_t i = 0; i < core::kSlotCount; ++i) {
    if (!seen[i]) m_damaged[i] = true;
    if (m_damaged[i]) damaged.push_back(static_cast<int>(i) + 1);
  }
  m_changed.clear();
  m_loaded = true;
  if (!damaged.empty()) {
    std::string list;
    for (std::size_t i = 0; i < damaged.size() && i < 10; ++i) {
      if (i) list += ", ";
      list += std::to_string(damaged[i]);
    }
    if (damaged.size() > 10) list += " …";
    say(std::string(damaged.size() == 1 ? kTextRecordNumber : kTextRecordNumbers) + list + " (" +
        m_location + ") " + std::string(damaged.size() == 1 ? kTextDamagedRow : kTextDamagedRows));
  }
}

bool TeamStore::Place(const Row& row) {
  const auto index = static_cast<std::size_t>(row.slot);
  std::uint8_t* slot = DbImage + index * core::kSlotSize;
  const std::optional<std::int32_t> code = CodeOf(row.slot, row.data);
  // A row the utility did not write as it writes rows is shown empty and never written over.
  const bool bad = row.data.size() != core::kSlotSize || code.has_value() != row.hasCode ||
                   (code && *code != row.code);
  const bool changed = m_versions[index] != row.version || m_damaged[index] != bad;
  m_versions[index] = row.version;
  m_damaged[index] = bad;
  if (bad) {
    std::memset(slot, 0, core::kSlotSize);
  } else {
    std::memcpy(slot, row.data.data(), core::kSlotSize);
  }
  return changed;
}

void TeamStore::Queue(int slot) {
  if (std::find(m_changed.begin(), m_changed.end(), slot) == m_changed.end())
    m_changed.push_back(slot);
}

bool TeamStore::Fetch(const std::vector<int>& slots, std::string* why) {
  if (slots.empty()) return true;
  const Result r = m_connection.Exec(
      std::string("SELECT ") + kRowColumns + " FROM q7.slots WHERE slot = ANY($1::integer[])",
      {{SlotList(slots)}}, m_writeTimeoutMs);
  if (!r.Ok()) {
    *why = m_connection.Error();
    return false;
  }
  for (int i = 0; i < r.Rows(); ++i) {
    const Row row = Row::From(r, i);
    if (row.slot < 0 || row.slot >= static_cast<int>(core::kSlotCount)) continue;
    if (Place(row)) Queue(row.slot);
  }
  return true;
}

bool TeamStore::Reconnect(std::string* why) {
  if (!Connect(why)) return false;
  // Notifications sent while away are lost: the versions tell what changed meanwhile.
  const Result r = m_connection.Exec("SELECT slot, version FROM q7.slots", {}, m_writeTimeoutMs);
  if (!r.Ok()) {
    *why = m_connection.Error();
    return false;
  }
  std::vector<int> stale;
  for (int i = 0; i < r.Rows(); ++i) {
    const auto slot = r.Int(i, 0);
    if (slot < 0 || slot >= static_cast<std::int64_t>(core::kSlotCount)) continue;
    if (r.Int(i, 1) != m_versions[static_cast<std::size_t>(slot)])
      stale.push_back(static_cast<int>(slot));
  }
  return Fetch(stale, why);
}

std::string TeamStore::Unreachable(const std::string& why) const {
  return std::string(kTextNoLink) + " (" + m_location + "): " + why + ". " +
         std::string(kTextTryAgain);
}

WriteResult TeamStore::Write(int index, WriteKind kind) {
  WriteResult result;
  std::uint8_t* slot = Slot(index);
  if (slot == nullptr || !m_loaded) {
    result.outcome = WriteOutcome::kNotWritten;
    return result;
  }
  const auto i = static_cast<std::size_t>(index);
  if (m_damaged[i]) {
    result.outcome = WriteOutcome::kDamaged;
    return result;
  }
  if (!m_mayWrite) {
    result.outcome = WriteOutcome::kReadOnly;
    return result;
  }
  std::string why;
  if (!m_connection.Connected() && !Reconnect(&why)) {
    result.reason = Unreachable(why);
    return result;
  }
  if (m_damaged[i]) {  // found so on reconnecting
    result.outcome = WriteOutcome::kDamaged;
    return result;
  }
  const std::string data(reinterpret_cast<const char*>(slot), core::kSlotSize);
  // The defaults are the values entered last, by whoever it was; a record is written only over
  // the version it was read at.
  const bool checked = kind != WriteKind::kDefaults;
  const std::string sql =
      std::string("UPDATE q7.slots SET data = $2, action = $3 WHERE slot = $1") +
      (checked ? " AND version = $4" : "") + " RETURNING version";
  std::vector<Param> params = {{std::to_string(index)}, {data, true}, {ActionOf(kind)}};
  if (checked) params.push_back({std::to_string(m_versions[i])});
  // Two installers swapping codes at one instant can deadlock on the code's index, and the
  // record that held a taken code may have let it go by the time it is looked up: both are
  // tried again, a few times, before the write gives up.
  Result r;
  for (int attempt = 0;; ++attempt) {
    r = m_connection.Exec(sql, params, m_writeTimeoutMs);
    const std::string state = r.Ok() ? std::string() : r.SqlState();
    const bool again = attempt + 1 < kWriteAttempts;
    if (state == "40P01" && again) continue;
    if (state == "23505") {
      const Result holder = m_connection.Exec(
          "SELECT slot FROM q7.slots WHERE code_uo = $1 AND slot <> $2",
          {{std::to_string(core::GetI32(slot, core::CodeUO))}, {std::to_string(index)}},
          m_writeTimeoutMs);
      if (holder.Ok() && holder.Rows() == 0 && again) continue;
      // The server keeps codes unique: the record holding it comes into memory too.
      result.outcome = WriteOutcome::kCodeTaken;
      if (holder.Ok() && holder.Rows() == 1) {
        const int held = static_cast<int>(holder.Int(0, 0));
        result.codeHolder = held + 1;
        Fetch({held}, &why);
      }
      return result;
    }
    break;
  }
  if (r.Ok() && r.Rows() == 1) {
    m_versions[i] = r.Int(0, 0);
    result.outcome = WriteOutcome::kWritten;
    return result;
  }
  if (r.Ok()) {
    // Someone else's version is there now: it comes into memory, nothing is overwritten.
    const Result now = m_connection.Exec(
        std::string("SELECT ") + kRowColumns + " FROM q7.slots WHERE slot = $1",
        {{std::to_string(index)}}, m_writeTimeoutMs);
    if (!now.Ok() || now.Rows() != 1) {
      result.outcome = now.Ok() ? WriteOutcome::kDamaged : WriteOutcome::kWriteFailed;
      if (!now.Ok()) result.reason = Unreachable(m_connection.Error());
      if (now.Ok()) m_damaged[i] = true;
      return result;
    }
    const Row row = Row::From(now, 0);
    Place(row);
    Queue(index);
    result.outcome = m_damaged[i] ? WriteOutcome::kDamaged : WriteOutcome::kConflict;
    result.changedBy = row.changedBy;
    result.changedAt = LocalTime(row.changedAt);
    return result;
  }
  if (r.SqlState() == "42501") {
    m_mayWrite = false;
    result.outcome = WriteOutcome::kReadOnly;
    return result;
  }
  if (!m_connection.Connected()) {
    result.reason = Unreachable(m_connection.Error());
  } else if (r.SqlState() == "40P01" || r.SqlState() == "40001") {
    result.reason = std::string(kTextBusyTryAgain);
  } else {
    result.reason = std::string(kTextServerRefused) + ": " + m_connection.Error() + ".";
  }
  return result;
}

std::vector<int> TeamStore::TakeChangedSlots() {
  if (!m_loaded) return {};
  std::string why;
  if (!m_connection.Connected()) {
    if (NowMs() >= m_nextReconnect) {
      m_nextReconnect = NowMs() + kReconnectEveryMs;
      Reconnect(&why);
    }
  } else {
    std::vector<int> announced;
    for (const Notification& n : m_connection.TakeNotifications()) {
      if (n.channel != kChangeChannel) continue;
      long long slot = -1, version = -1;
      if (std::sscanf(n.payload.c_str(), "%lld %lld", &slot, &version) != 2) continue;
      if (slot < 0 || slot >= static_cast<long long>(core::kSlotCount)) continue;
      // Our own writes come back too; their version is known already.
      if (version != m_versions[static_cast<std::size_t>(slot)])
        announced.push_back(static_cast<int>(slot));
    }
    std::sort(announced.begin(), announced.end());
    announced.erase(std::unique(announced.begin(), announced.end()), announced.end());
    Fetch(announced, &why);
    if (!m_connection.Connected()) m_nextReconnect = NowMs() + kReconnectEveryMs;
  }
  std::vector<int> changed = std::move(m_changed);
  m_changed.clear();
  std::sort(changed.begin(), changed.end());
  return changed;
}

void TeamStore::RevertSlot(int index, const std::uint8_t* bytes) {
  if (std::uint8_t* slot = Slot(index)) std::memcpy(slot, bytes, core::kSlotSize);
}

void TeamStore::Release() {
  m_connection.Close();
  m_loaded = false;
  m_mayWrite = false;
  DbImage = nullptr;
  m_storage.clear();
  m_storage.shrink_to_fit();
  std::fill(m_versions.begin(), m_versions.end(), -1);
  std::fill(m_damaged.begin(), m_damaged.end(), false);
  m_changed.clear();
}

}  // namespace q7::team
