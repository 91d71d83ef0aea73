/*
 * Keeps a client's copy of the slots in step with the team database and sends single slot changes
 * to it. Load opens the connection, checks the schema version and reads all slots; until it
 * succeeds, Write and Poll do nothing. Rows read from the table go through Place, which records
 * each slot's version and damage in m_versions and m_damaged, and later calls compare against
 * these to tell what is new. Write sends a change through Send, which hands over to CodeTaken,
 * Conflict or Resolve when the update does not plainly succeed. Poll turns notifications into
 * changed rows and also retries a lost connection.
 */
#include "server_link.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include "editor/save_record.h"
#include "schema.h"
#include "server_rows.h"
#include "team_texts.h"
#include "text/texts.h"

namespace q7::team {

using core::WriteKind;
using core::WriteOutcome;
using core::WriteResult;

namespace {

constexpr int kProgressStep = 500;
// Counts the first try as well, so a write is repeated at most twice.
constexpr int kWriteAttempts = 3;
constexpr int kHistoryRows = 500;
// After a lost connection, how often the link tries to get it back.
constexpr std::int64_t kReconnectEveryMs = 5'000;

// Place reads these columns by position, 0 for slot up to 5 for the time, so a change of order
// here must be made there too.
const char* const kRowColumns =
    "slot, data, version, code_uo, changed_by, extract(epoch from changed_at)::bigint";

// A steady clock, so deadlines do not move when the system time is set. Its values mean nothing as
// dates; row times come from the server instead.
std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Versions start at -1, which the server's sequence does not give out, so a slot not yet read
// differs from whatever version its row turns out to have.
ServerLink::ServerLink(std::string conninfo, LinkPrompts prompts)
    : m_conninfo(std::move(conninfo)),
      m_prompts(std::move(prompts)),
      m_versions(core::kSlotCount, -1),
      m_damaged(core::kSlotCount, false) {
  std::random_device device;
  // The clock and the object's address are mixed in so that two links differ even where
  // random_device repeats itself. Change ids must not collide: the history has a unique index on
  // them.
  m_random.seed((static_cast<std::uint64_t>(device()) << 32) ^ device() ^
                static_cast<std::uint64_t>(NowMs()) ^ reinterpret_cast<std::uintptr_t>(this));
}

// Sleeps in slices of 20 ms so that an abort cuts the wait short. Zero or a negative time returns
// at once.
void ServerLink::Pause(int ms) const {
  const std::int64_t until = NowMs() + ms;
  while (NowMs() < until && !Aborted()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::string ServerLink::NewChangeId() {
  // 60 bits of the first number and 62 of the second are used, 122 random bits in all. OR-ing
  // 0x8000 onto 14 bits makes the fourth group run from 8000 to bfff, as the UUID variant
  // requires. The text has 36 characters and its terminator, which fits the buffer.
  const std::uint64_t a = m_random(), b = m_random();
  char text[40];
  // A version 4 UUID: random, but for the version and variant bits.
  std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xfff),
                static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3fff)),
                static_cast<unsigned long long>(b & 0xffffffffffffULL));
  return text;
}

bool ServerLink::Connect(std::string* why) {
  // Both session limits lie below writeMs, the time the client itself waits, so the server should
  // give up on a statement first and report it, rather than leave the client with an unknown
  // outcome. writeMs must therefore stay well above 2000.
  const SessionLimits limits{m_limits.writeMs - 1'000, m_limits.writeMs - 2'000};
  if (!m_connection.OpenAsking(m_conninfo, &m_password, m_prompts.password, m_limits.connectMs,
                               m_prompts.server, limits)) {
    *why = m_connection.Error();
    return false;
  }
  // A subscription belongs to its session, so each new connection must listen again. It comes
  // before any versions are read: a change committed after that read is then announced, and one
  // committed before it is in the read.
  if (!m_connection.Exec(std::string("LISTEN ") + kChangeChannel, {}, m_limits.writeMs).Ok()) {
    *why = m_connection.Error();
    return false;
  }
  m_location = LocationText(m_connection.Describe(), m_connection.User(),
                            !m_connection.Encrypted() && !m_connection.Local());
  return true;
}

// Starts from nothing each time: earlier versions and damage marks are dropped before connecting.
// On failure the reply holds a zeroed image and a text for the user, and the link stays unloaded.
ServerLink::Loaded ServerLink::Load(const std::function<void(int done, int total)>& progress) {
  Loaded out;
  out.image.assign(core::kImageSize, 0);
  out.versions.assign(core::kSlotCount, -1);
  out.damaged.assign(core::kSlotCount, false);
  std::fill(m_versions.begin(), m_versions.end(), -1);
  std::fill(m_damaged.begin(), m_damaged.end(), false);
  m_loaded = false;
  std::string why;
  if (!Connect(&why)) {
    out.failure = ConnectFailedText(WithoutSecrets(m_conninfo), why);
    return out;
  }
  if (std::optional<std::string> refused = CheckSchema()) {
    out.failure = SchemaRefusedText(m_location, *refused);
    m_connection.Close();
    return out;
  }
  // Asks about the data column because installers are granted UPDATE on single columns, not on the
  // table. If the question itself fails, the link counts as read only.
  const Result rights = m_connection.Exec(
      "SELECT has_column_privilege('q7.slots', 'data', 'UPDATE')", {}, m_limits.writeMs);
  m_mayWrite = rights.Ok() && rights.Rows() == 1 && rights.Int(0, 0) != 0;
  if (!ReadAllSlots(&out.image, progress)) {
    out.failure = ConnectFailedText(m_location, m_connection.Error());
    // Rows that arrived before the failure are wiped, so a partly filled image is never handed
    // out.
    std::fill(out.image.begin(), out.image.end(), std::uint8_t{0});
    m_connection.Close();
    return out;
  }
  out.ok = true;
  out.versions = m_versions;
  out.damaged = m_damaged;
  out.mayWrite = m_mayWrite;
  out.location = m_location;
  m_loaded = true;
  return out;
}

// An empty result means the tables can be used. The version must match exactly: with
// kSchemaVersion at 2, a 1 is reported as old, a 3 as newer and a 0 as no schema.
std::optional<std::string> ServerLink::CheckSchema() {
  const core::Outcome<int> version = SchemaVersion(m_connection, m_limits.writeMs);
  if (!version) return version.Why().text + ".";
  if (version.Value() == kSchemaVersion) return std::nullopt;
  return std::string(version.Value() == 0               ? kTextNoSchema
                     : version.Value() < kSchemaVersion ? kTextOldSchema
                                                        : kTextNewerSchema);
}

// The longer limits are set with set_config's third argument true, so they end with the
// transaction and later writes get the session's short ones back. A failed step returns without a
// rollback; Load then closes the connection, which ends the transaction.
bool ServerLink::ReadAllSlots(std::vector<std::uint8_t>* image,
                              const std::function<void(int done, int total)>& progress) {
  // All slots in one query, row by row, so a slow line shows its progress. The table may be held
  // by an import for a while: the load waits for it, as long as the user lets it.
  const std::string longer = std::to_string(m_limits.loadMs - 1'000);
  std::vector<bool> seen(core::kSlotCount, false);
  int done = 0;
  if (progress) progress(0, static_cast<int>(core::kSlotCount));
  const bool ok =
      m_connection.Exec("BEGIN READ ONLY", {}, m_limits.writeMs).Ok() &&
      m_connection
          .Exec(
              "SELECT set_config('statement_timeout', $1, true), "
              "set_config('lock_timeout', $1, true)",
              {{longer}}, m_limits.writeMs)
          .Ok() &&
      m_connection
          .Exec(std::string("SELECT ") + kRowColumns + " FROM q7.slots ORDER BY slot", {},
                m_limits.loadMs,
                [&](const Result& one) {
                  // The callback gets one row at a time, hence index 0. Place has already noted
                  // the version and damage when the bytes are copied.
                  const SlotState row = Place(one, 0);
                  if (!ValidSlot(row.slot)) return;
                  seen[static_cast<std::size_t>(row.slot)] = true;
                  // Place gives a valid slot exactly kSlotSize bytes, zeros if the row is damaged,
                  // so the copy stays inside both buffers.
                  std::memcpy(image->data() + static_cast<std::size_t>(row.slot) * core::kSlotSize,
                              row.bytes.data(), core::kSlotSize);
                  if (progress && ++done % kProgressStep == 0)
                    progress(done, static_cast<int>(core::kSlotCount));
                })
          .Ok() &&
      m_connection.Exec("COMMIT", {}, m_limits.writeMs).Ok();
  if (!ok) return false;
  if (progress) progress(static_cast<int>(core::kSlotCount), static_cast<int>(core::kSlotCount));
  // A slot without its row is damaged: shown empty, never written over.
  for (std::size_t i = 0; i < core::kSlotCount; ++i) {
    if (!seen[i]) m_damaged[i] = true;
  }
  return true;
}

// Turns one result row into a SlotState and records it as what this link now knows of the slot. A
// slot number out of range comes back with nothing else filled in and nothing recorded, so callers
// check it before using the rest.
SlotState ServerLink::Place(const Result& r, int i) {
  SlotState row;
  row.slot = static_cast<int>(r.Int(i, 0));
  if (!ValidSlot(row.slot)) return row;
  const std::string data = r.Bytes(i, 1);
  row.version = r.Int(i, 2);
  const bool hasCode = !r.IsNull(i, 3);
  // For a null code this value is not used: the damage test below compares codes only when both
  // the bytes and the server have one.
  const std::int64_t code = r.Int(i, 3);
  row.by = r.Bytes(i, 4);
  row.at = LocalTime(r.Int(i, 5));
  const std::optional<std::int32_t> own = CodeOf(row.slot, data);
  // A row the utility did not write as it writes rows is shown empty and never written over.
  row.damaged =
      data.size() != core::kSlotSize || own.has_value() != hasCode || (own && *own != code);
  row.bytes = row.damaged ? std::string(core::kSlotSize, '\0') : data;
  const auto index = static_cast<std::size_t>(row.slot);
  // The version is recorded for a damaged row too, so the same row is not reported as changed each
  // time it is read.
  m_versions[index] = row.version;
  m_damaged[index] = row.damaged;
  return row;
}

// Appends only the rows that differ from what the link knew, in version or in damage. Rows already
// in the list stay, and an empty slot list succeeds without a query.
bool ServerLink::Fetch(const std::vector<int>& slots, std::vector<SlotState>* rows,
                       std::string* why) {
  if (slots.empty()) return true;
  const Result r = m_connection.Exec(
      std::string("SELECT ") + kRowColumns + " FROM q7.slots WHERE slot = ANY($1::integer[])",
      {{SlotList(slots)}}, m_limits.writeMs);
  if (!r.Ok()) {
    *why = m_connection.Error();
    return false;
  }
  for (int i = 0; i < r.Rows(); ++i) {
    const auto index = static_cast<std::size_t>(r.Int(i, 0));
    if (!ValidSlot(r.Int(i, 0))) continue;
    // Copied before Place runs, since Place overwrites both values.
    const std::int64_t known = m_versions[index];
    const bool wasDamaged = m_damaged[index];
    SlotState row = Place(r, i);
    if (row.version != known || row.damaged != wasDamaged) rows->push_back(std::move(row));
  }
  return true;
}

// Opens a new session and catches up by comparing every slot's version with the one known here. If
// slot 7 is known at 120 and the server says 131, only slot 7 is read in full and returned in
// rows.
bool ServerLink::Reconnect(std::vector<SlotState>* rows, std::string* why) {
  if (!Connect(why)) return false;
  // Notifications sent while away are lost: the versions tell what changed meanwhile.
  const Result r = m_connection.Exec("SELECT slot, version FROM q7.slots", {}, m_limits.writeMs);
  if (!r.Ok()) {
    *why = m_connection.Error();
    return false;
  }
  std::vector<int> stale;
  for (int i = 0; i < r.Rows(); ++i) {
    const std::int64_t slot = r.Int(i, 0);
    if (ValidSlot(slot) && r.Int(i, 1) != m_versions[static_cast<std::size_t>(slot)])
      stale.push_back(static_cast<int>(slot));
  }
  return Fetch(stale, rows, why);
}

std::string ServerLink::Unreachable(const std::string& why) const {
  return NoLinkText(m_location, why);
}

// Slots count from 0 but records are shown to the user from 1, so slot 0 is named as record 1.
core::WriteResult ServerLink::Damaged(int slot) {
  return WriteResult::Refused(WriteOutcome::kDamaged,
                              {core::RefusalKind::kDamaged, core::DamagedRecordText(slot + 1)});
}

core::WriteResult ServerLink::ReadOnly() {
  return WriteResult::Refused(WriteOutcome::kReadOnly,
                              {core::RefusalKind::kEditUnavailable, core::kTextReadOnlyEditing});
}

// Reconnecting comes before the damage check because it can read the slot anew and change that
// mark. Rows it brings in are returned even when the write is then refused, so the caller can show
// them.
ServerLink::Written ServerLink::Write(const core::SlotChange& change) {
  Written w;
  const auto i = static_cast<std::size_t>(change.index);
  if (!m_loaded || !ValidSlot(change.index)) {
    w.result = WriteResult::Of(WriteOutcome::kNotWritten);
    return w;
  }
  std::string why;
  if (!m_connection.Connected() && !Reconnect(&w.rows, &why)) {
    w.result = WriteResult::Failed(Unreachable(why));
    return w;
  }
  if (m_damaged[i]) {
    w.result = Damaged(change.index);
    return w;
  }
  if (!m_mayWrite) {
    w.result = ReadOnly();
    return w;
  }
  Written sent = Send(change, NewChangeId());
  // Rows from the reconnect go first, as they are older: a slot that appears twice ends in its
  // latest state when the list is applied in order.
  sent.rows.insert(sent.rows.begin(), w.rows.begin(), w.rows.end());
  return sent;
}

ServerLink::Written ServerLink::Send(const core::SlotChange& change, const std::string& changeId) {
  Written w;
  const auto i = static_cast<std::size_t>(change.index);
  // With an expected version, the UPDATE matches only while the row still has it, so comparing and
  // writing are one step on the server. kAnyVersion drops that condition and replaces whatever
  // version is there.
  const bool checked = change.expected != core::kAnyVersion;
  const std::string sql =
      std::string(
          "UPDATE q7.slots SET data = $2, base_version = $3, change_id = $4 WHERE slot = $1") +
      (checked ? " AND version = $5" : "") + " RETURNING version";
  // The order follows $1 to $5. An unknown base is sent as null, which History turns back into
  // kAnyVersion.
  std::vector<Param> params = {
      {std::to_string(change.index)},
      {std::string(reinterpret_cast<const char*>(change.bytes.data()), core::kSlotSize), true},
      {std::to_string(change.base), false, change.base == core::kAnyVersion},
      {changeId}};
  if (checked) params.push_back({std::to_string(change.expected)});
  // Two installers swapping codes at one instant can deadlock on the code's index, and the
  // record that held a taken code may have let it go by the time it is looked up: both are
  // tried again, a few times, before the write gives up.
  Result r;
  // Each attempt carries the same change id. A failed UPDATE is undone together with its history
  // row, so the id is still free for the next one.
  for (int attempt = 0;; ++attempt) {
    // Taken anew for each attempt, because Resolve counts the server's time limit from the
    // statement whose answer was lost.
    const std::int64_t sentAt = NowMs();
    r = m_connection.Exec(sql, params, m_limits.writeMs);
    // The change may or may not have been committed, so it is not sent again; the history decides.
    if (!r.Ok() && m_connection.OutcomeUnknown()) return Resolve(change, changeId, sentAt);
    const std::string state = r.Ok() ? std::string() : r.SqlState();
    const bool again = attempt + 1 < kWriteAttempts;
    if (state == "40P01" && again) continue;
    // A unique violation: look for another slot that holds the device code. Attempts 0 and 1 may
    // go round again when no holder is found; attempt 2 reports the code as taken.
    if (state == "23505") {
      const Result holder =
          m_connection.Exec("SELECT slot FROM q7.slots WHERE code_uo = $1 AND slot <> $2",
                            {{std::to_string(core::GetI32(change.bytes.data(), core::CodeUO))},
                             {std::to_string(change.index)}},
                            m_limits.writeMs);
      if (holder.Ok() && holder.Rows() == 0 && again) continue;
      return CodeTaken(change, holder);
    }
    break;
  }
  if (r.Ok() && r.Rows() == 1) {
    // The stamp trigger has given the row a new version. Recording it here lets Poll recognise
    // this write's own notification and skip it.
    m_versions[i] = r.Int(0, 0);
    w.version = m_versions[i];
    w.result = WriteResult::Of(WriteOutcome::kWritten);
    return w;
  }
  // The statement ran but matched no row: the version has moved on, or the slot has no row.
  // Conflict finds out which.
  if (r.Ok()) return Conflict(change);
  const std::string state = r.SqlState();
  if (state == "42501") {
    // The server denied the privilege, so later writes are refused here without being sent, until
    // the next Load asks for the rights again.
    m_mayWrite = false;
    w.result = ReadOnly();
  } else if (!m_connection.Connected()) {
    w.result = WriteResult::Failed(Unreachable(m_connection.Error()));
  } else if (state == "40P01" || state == "40001" || state == "55P03" || state == "57014") {
    // A deadlock on the last attempt, a serialization failure, a lock not obtained or a cancelled
    // statement: the change was rolled back, and the same write may succeed later.
    w.result = WriteResult::Failed(kTextBusyTryAgain);
  } else {
    w.result = WriteResult::Failed(ServerRefusedText(m_connection.Error()));
  }
  return w;
}

// The record number stays 0 when the lookup failed or found no holder. Otherwise a holder in slot
// 41 is reported as record 42.
ServerLink::Written ServerLink::CodeTaken(const core::SlotChange& change, const Result& holder) {
  Written w;
  int record = 0;
  if (holder.Ok() && holder.Rows() == 1) {
    // The server keeps codes unique: the record holding it comes into memory too.
    const int held = static_cast<int>(holder.Int(0, 0));
    record = held + 1;
    std::string why;
    // The result is ignored on purpose: if the read fails, the refusal still stands and merely
    // comes without the holder's row.
    Fetch({held}, &w.rows, &why);
  }
  w.result = WriteResult::Refused(
      WriteOutcome::kCodeTaken,
      {core::RefusalKind::kCodeTaken,
       core::CodeTakenText(core::GetI32(change.bytes.data(), core::CodeUO), record)});
  w.result.codeHolder = record;
  return w;
}

ServerLink::Written ServerLink::Conflict(const core::SlotChange& change) {
  // Someone else's version is there now: it comes into memory, nothing is overwritten.
  Written w;
  const auto i = static_cast<std::size_t>(change.index);
  const Result now =
      m_connection.Exec(std::string("SELECT ") + kRowColumns + " FROM q7.slots WHERE slot = $1",
                        {{std::to_string(change.index)}}, m_limits.writeMs);
  if (!now.Ok() || now.Rows() != 1) {
    // The query worked but the row is gone, so the slot is marked damaged and later writes to it
    // are refused. A failed query says nothing about the slot and leaves the mark alone.
    if (now.Ok()) m_damaged[i] = true;
    w.result =
        now.Ok() ? Damaged(change.index) : WriteResult::Failed(Unreachable(m_connection.Error()));
    return w;
  }
  SlotState row = Place(now, 0);
  w.result = row.damaged ? Damaged(change.index) : WriteResult::Of(WriteOutcome::kConflict);
  // Who and when are filled in for a damaged row as well, since Place reads them before judging
  // the bytes.
  w.result.changedBy = row.by;
  w.result.changedAt = row.at;
  w.rows.push_back(std::move(row));
  return w;
}

// Finds out whether a change whose answer was lost took effect, by looking up its id in the
// history. With writeMs at 10000 and connectMs at 5000, a change sent at 0 is settled at 10500,
// and no new try starts from 15500 on.
ServerLink::Written ServerLink::Resolve(const core::SlotChange& change, const std::string& changeId,
                                        std::int64_t sentAtMs) {
  Written w;
  // The server ends any statement within its own limit: once that has passed, what the history
  // says about the change is final.
  const std::int64_t settled = sentAtMs + m_limits.writeMs + 500;
  std::string why = m_connection.Error();
  // A server that is gone gets one connection's time after that, then the user is told.
  const std::int64_t giveUp = settled + m_limits.connectMs;
  while (NowMs() < giveUp && !Aborted()) {
    // The first pass waits until the outcome is settled; later passes find the difference negative
    // and do not wait here.
    Pause(static_cast<int>(std::max<std::int64_t>(settled - NowMs(), 0)));
    std::vector<SlotState> rows;
    if (!Reconnect(&rows, &why)) {
      Pause(200);
      continue;
    }
    // The slot's own row would not do: someone else may have written over it since, while the
    // history keeps a row for each change.
    const Result found = m_connection.Exec("SELECT version FROM q7.history WHERE change_id = $1",
                                           {{changeId}}, m_limits.writeMs);
    if (!found.Ok()) continue;
    if (found.Rows() == 1) {
      w.version = found.Int(0, 0);
      w.result = WriteResult::Of(WriteOutcome::kWritten);
      // The slot as read again is this very write: it is no one else's change.
      rows.erase(std::remove_if(rows.begin(), rows.end(),
                                [&](const SlotState& s) {
                                  return s.slot == change.index && s.version == w.version;
                                }),
                 rows.end());
      // Only ever raised: if another change followed this one, the reconnect has already recorded
      // its higher version, and its row stays in the list.
      if (m_versions[static_cast<std::size_t>(change.index)] < w.version)
        m_versions[static_cast<std::size_t>(change.index)] = w.version;
    } else {
      // The time limit has passed and the history has no such id, so the change was not applied.
      w.result = WriteResult::Failed(NotSavedText(m_location));
    }
    w.rows = std::move(rows);
    return w;
  }
  // Reached on an abort or when the time ran out; whether the change was saved stays open, and the
  // text must say so.
  w.result = WriteResult::Failed(OutcomeUnknownText(m_location, why));
  return w;
}

// Returns the rows that changed since the last look. Failures are not reported: the list is just
// empty or shorter, and a lost connection is taken up again by later calls.
std::vector<SlotState> ServerLink::Poll() {
  std::vector<SlotState> rows;
  if (!m_loaded) return rows;
  std::string why;
  if (!m_connection.Connected()) {
    if (NowMs() >= m_nextReconnect) {
      // Set before the attempt, so the interval runs from its start and a failed try does not
      // repeat on the very next call.
      m_nextReconnect = NowMs() + kReconnectEveryMs;
      Reconnect(&rows, &why);
    }
    return rows;
  }
  std::vector<int> announced;
  for (const Notification& n : m_connection.TakeNotifications()) {
    if (n.channel != kChangeChannel) continue;
    long long slot = -1, version = -1;
    // A payload such as "12 345" gives slot 12 and version 345; one without two numbers is
    // skipped.
    if (std::sscanf(n.payload.c_str(), "%lld %lld", &slot, &version) != 2) continue;
    if (!ValidSlot(slot)) continue;
    // Our own writes come back too; their version is known already. A notification is a hint
    // only: the row itself is read before anything is shown.
    if (version != m_versions[static_cast<std::size_t>(slot)])
      announced.push_back(static_cast<int>(slot));
  }
  // Several changes to one slot need a single read: 7, 3, 7 becomes 3, 7.
  std::sort(announced.begin(), announced.end());
  announced.erase(std::unique(announced.begin(), announced.end()), announced.end());
  Fetch(announced, &rows, &why);
  // If the connection broke during this call, the first attempt to restore it waits a full
  // interval.
  if (!m_connection.Connected()) m_nextReconnect = NowMs() + kReconnectEveryMs;
  return rows;
}

// Gives the newest changes first, at most kHistoryRows of them. It needs no write permission,
// since both roles may select from the history.
core::HistoryReply ServerLink::History(int slot) {
  core::HistoryReply reply;
  std::string why;
  std::vector<SlotState> ignored;
  if (!m_connection.Connected() && !Reconnect(&ignored, &why)) {
    reply.error = Unreachable(why);
    return reply;
  }
  const Result r = m_connection.Exec(
      "SELECT version, base_version, action, changed_by, extract(epoch from changed_at)::bigint,"
      " old_data, new_data FROM q7.history WHERE slot = $1 ORDER BY id DESC LIMIT " +
          std::to_string(kHistoryRows),
      {{std::to_string(slot)}}, m_limits.writeMs);
  if (!r.Ok()) {
    reply.error = Unreachable(m_connection.Error());
    return reply;
  }
  for (int i = 0; i < r.Rows(); ++i) {
    core::HistoryEntry e;
    e.version = r.Int(i, 0);
    e.base = r.IsNull(i, 1) ? core::kAnyVersion : r.Int(i, 1);
    e.kind = KindOf(r.Bytes(i, 2));
    e.by = r.Bytes(i, 3);
    e.at = LocalTime(r.Int(i, 4));
    // A history row made by an insert has no old data; zeros stand for the empty record that was
    // there before.
    e.oldBytes = r.IsNull(i, 5) ? std::string(core::kSlotSize, '\0') : r.Bytes(i, 5);
    e.newBytes = r.Bytes(i, 6);
    reply.entries.push_back(std::move(e));
  }
  reply.ok = true;
  return reply;
}

}  // namespace q7::team
