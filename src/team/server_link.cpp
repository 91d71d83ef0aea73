#include "server_link.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>
#include <utility>

#include "schema.h"
#include "server_rows.h"
#include "sql_states.h"
#include "team_texts.h"
#include "text/texts.h"

namespace q7::team {

using core::WriteOutcome;
using core::WriteResult;

namespace {

constexpr int kProgressStep = 500;
constexpr int kHistoryRows = 500;
// How long after a loss another server may still be taking over: it is tried every second.
constexpr std::int64_t kTakeOverMs = 30'000;
// After a refused login the server is tried only every this many retry pauses.
constexpr int kRefusedRetries = 4;
// Announced rows are read at once, a few reads in a row; past that, one read every this many
// milliseconds at most, which takes everything announced meanwhile: a store among many that save
// flat out reads their rows in a few statements rather than one each, at the cost of so much
// delay at most.
constexpr double kFetchEveryMs = 5;
constexpr double kFetchBurst = 8;
// While rows come in, the copy's snapshot moves on at most this often (it costs a round trip
// and a write of the copy).
constexpr std::int64_t kMarkEveryMs = 30'000;

// The row of q7.slots as "s", and the version whose record a device last got: when the row's last
// change is a programming result, the version it made if it was written onto the version the
// device got (the record the row holds is then the device's, but for the programming date and
// IDs), else the version the device got; otherwise the version the slot's newest programming
// result made (older than the row's now), unless the record was emptied or imported since.
// Null when the history names no programming. Each look walks the slot's newest history rows by
// the history's index of slots, so the load costs one short walk a slot.
const char* const kRowColumns =
    "slot, data, version, code_uo, changed_by, extract(epoch from changed_at)::bigint,"
    " programmed_version";

}  // namespace

std::string NewChangeId(std::mt19937_64& random) {
  const std::uint64_t a = random(), b = random();
  char text[40];
  // A version 4 UUID: random, but for the version and variant bits.
  std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xfff),
                static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3fff)),
                static_cast<unsigned long long>(b & 0xffffffffffffULL));
  return text;
}

ServerLink::ServerLink(std::string conninfo, LinkPrompts prompts, core::TeamCopy& copy,
                       const core::Clock& clock)
    : m_conninfo(std::move(conninfo)),
      m_prompts(std::move(prompts)),
      m_clock(clock),
      m_copy(copy) {}

void ServerLink::Pause(int ms) const {
  // A pause is the thread's own: it passes on the computer's clock.
  const core::Clock& real = core::RealClock();
  const std::int64_t until = real.SteadyMs() + ms;
  while (real.SteadyMs() < until && !Aborted())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void ServerLink::SetLimits(const LinkLimits& limits) {
  // The next connection's session gets them; until then each round trip of changes tells the
  // server how long it may wait for a row.
  m_limits = limits;
}

bool ServerLink::Connect(std::string* why) {
  if (!m_connection.OpenAsking(m_conninfo, &m_password, m_prompts.password, m_limits.connectMs,
                               m_prompts.server, Session())) {
    *why = m_connection.Error();
    if (m_connection.LoginRefused()) {
      *why = LoginRefusedText(WithoutSecrets(m_conninfo), m_connection.RefusalState());
      if (!m_refused || m_refusalWhy != *why) m_refusal = *why;
      m_refused = true;
      m_refusalWhy = *why;
    }
    return false;
  }
  m_refused = false;
  m_refusalWhy.clear();
  // LISTEN goes with the first read, in its round trip.
  m_listened = false;
  m_listening = true;
  const std::string server = m_connection.Describe();
  if (!m_server.empty() && server != m_server) m_switch = server;
  m_server = server;
  m_retryDelay = 0;
  m_location =
      LocationText(server, m_connection.User(), !m_connection.Encrypted() && !m_connection.Local());
  Heard();
  return true;
}

void ServerLink::Heard() {
  m_lastHeard = m_clock.SteadyMs();
  m_lastHeardAt = m_clock.WallSeconds();
}

ServerLink::Loaded ServerLink::Load(const std::function<void(int done, int total)>& progress) {
  Loaded out;
  m_loaded = false;
  std::string why;
  if (!Connect(&why)) {
    out.refused = m_refused;
    out.failure = m_refused ? why : ConnectFailedText(WithoutSecrets(m_conninfo), why);
    out.details = m_connection.ErrorDetails();
    return out;
  }
  m_sinceMark.clear();
  const ServerRead read = ReadServer(true, progress);
  std::optional<std::string> refused = SchemaRefusal(read.schema);
  if (!refused && !read.schemaWhy.empty()) refused = read.schemaWhy + ".";
  if (refused) {
    out.failure = SchemaRefusedText(m_location, *refused);
    m_connection.Close();
    return out;
  }
  if (!read.ok || read.databaseId.empty()) {
    out.failure = ConnectFailedText(m_location, read.ok ? m_connection.Error() : read.failure);
    m_connection.Close();
    return out;
  }
  m_mayWrite = read.mayWrite;
  const std::string before = m_copy.DatabaseId();
  if (read.fits) {
    // The copy is this database's, read at a snapshot the server has passed: what changed since
    // comes into it, and it is known to match from now on.
    std::vector<SlotState> ignored;
    KeepRead(read, &ignored);
    // What a device holds is known of the rows read; of the others it is not read.
    out.programmed.assign(core::kSlotCount, kProgrammedUnknown);
    for (const SlotState& row : read.rows)
      out.programmed[static_cast<std::size_t>(row.slot)] = row.programmed;
  } else {
    core::CopySnapshot snapshot = read.snapshot;
    snapshot.syncedAt = m_clock.WallSeconds();
    snapshot.mayWrite = m_mayWrite;
    snapshot.location = m_location;
    // The copy's server side becomes the server's; what waits in its outbox stays. Should the
    // copy's file fail, it goes on in memory and says so at the next change it cannot keep.
    m_copy.Replace(snapshot, &out.copyProblem);
    if (!before.empty() && before != snapshot.databaseId) {
      // Changes made in another database than this one: none is sent without the user.
      core::CopyChange marks;
      for (const int slot : m_copy.OutboxSlots()) {
        core::SlotConflict c;
        c.kind = core::ConflictKind::kOtherDatabase;
        c.serverVersion = snapshot.versions[static_cast<std::size_t>(slot)];
        marks.Conflict(slot, c);
        out.otherDatabase = true;
      }
      m_copy.Commit(marks);
    }
    out.programmed = read.programmed;
  }
  for (std::size_t i = 0; i < core::kSlotCount; ++i) {
    if (m_copy.ServerDamaged(static_cast<int>(i))) out.damaged.push_back(static_cast<int>(i) + 1);
  }
  out.ok = true;
  out.mayWrite = m_mayWrite;
  out.mayManageUsers = read.mayManageUsers;
  out.location = m_location;
  m_loaded = true;
  m_returned = false;
  m_loss.reset();
  return out;
}

std::optional<std::string> ServerLink::SchemaRefusal(int version) {
  if (version < 0 || version == kSchemaVersion) return std::nullopt;
  return std::string(version == 0               ? kTextNoSchema
                     : version < kSchemaVersion ? kTextOldSchema
                                                : kTextNewerSchema);
}

namespace {

// A snapshot's text as the server writes it ("xmin:xmax:xip,..."), or else it is not sent: a
// value the server could not read would fail every load.
bool SnapshotText(const std::string& text) {
  int colons = 0;
  bool digit = false;
  for (const char c : text) {
    if (c == ':') {
      if (!digit || ++colons > 2) return false;
      digit = false;
    } else if (c == ',') {
      if (colons != 2 || !digit) return false;
      digit = false;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  return colons == 2;
}

// Whether the copy fits the server: the same database ($1, its identity), read at a snapshot
// ($2) the server has reached. A database made anew under the name, or one brought back from an
// older backup, is read whole.
const char* const kFits =
    "coalesce((SELECT database_id::text FROM q7.identity LIMIT 1) = $1::text AND"
    " pg_snapshot_xmax(pg_current_snapshot()) >= pg_snapshot_xmax($2::pg_snapshot), false)";

}  // namespace

ServerLink::ServerRead ServerLink::ReadServer(
    bool whole, const std::function<void(int done, int total)>& progress) {
  ServerRead out;
  const bool loaded = m_copy.Loaded();
  const std::string copyId = loaded ? m_copy.DatabaseId() : std::string();
  const std::string copyMark = loaded ? m_copy.Mark() : std::string();
  const auto textOrNull = [](const std::string& v, bool valid) {
    Param p{v};
    p.null = !valid || v.empty();
    return p;
  };
  const Param id = textOrNull(copyId, true);
  const Param mark = textOrNull(copyMark, SnapshotText(copyMark));
  std::vector<int> knownSlots;
  std::string knownVersions = "{";
  for (const auto& [slot, version] : m_sinceMark) {
    knownVersions += (knownSlots.empty() ? "" : ",") + std::to_string(version);
    knownSlots.push_back(slot);
  }
  knownVersions += "}";

  core::CopySnapshot& snapshot = out.snapshot;
  std::vector<bool> seen;
  int done = 0;
  bool checked = false;
  const auto checks = [&](const Result& r) {
    checked = true;
    out.schema = r.IsNull(0, 0) ? 0 : static_cast<int>(r.Int(0, 0));
    out.mayWrite = !r.IsNull(0, 1) && r.Int(0, 1) != 0;
    out.mayManageUsers = !r.IsNull(0, 2) && r.Int(0, 2) != 0;
    out.databaseId = r.Bytes(0, 3);
    out.mark = r.Bytes(0, 4);
    out.fits = !r.IsNull(0, 5) && r.Int(0, 5) != 0;
    if (!out.fits && whole) {
      snapshot.image.assign(core::kImageSize, 0);
      snapshot.versions.assign(core::kSlotCount, -1);
      snapshot.damaged.assign(core::kSlotCount, false);
      out.programmed.assign(core::kSlotCount, kProgrammedUnknown);
      seen.assign(core::kSlotCount, false);
      if (progress && loaded) progress(0, static_cast<int>(core::kSlotCount));
    }
  };
  const auto row = [&](const Result& one) {
    SlotState state = Place(one, 0);
    if (!ValidSlot(state.slot)) return;
    if (out.fits || !whole) {
      out.rows.push_back(std::move(state));
      return;
    }
    const auto i = static_cast<std::size_t>(state.slot);
    seen[i] = true;
    std::memcpy(snapshot.image.data() + i * core::kSlotSize, state.bytes.data(), core::kSlotSize);
    snapshot.versions[i] = state.version;
    snapshot.damaged[i] = state.damaged;
    out.programmed[i] = state.programmed;
    if (progress && ++done % kProgressStep == 0) progress(done, static_cast<int>(core::kSlotCount));
  };
  // The table may be held by an import for a while: the read waits for it, as long as the user
  // lets it. The planner would compile the rows' short look into each slot's history (a tenth
  // of a second) for what takes less without.
  const std::string longer = std::to_string(m_limits.loadMs - 1'000);
  // Without a copy every row comes: the progress shows from the start (the server says nothing
  // of the checks before the rows are read).
  if (whole && !loaded && progress) progress(0, static_cast<int>(core::kSlotCount));
  const std::string columns = std::string("SELECT ") + kRowColumns + " FROM q7.records WHERE ";
  std::vector<StatementGroup> groups;
  const bool listen = !m_listened;
  // Listening begins before the snapshot is taken: a change committed after it is announced.
  if (listen) groups.push_back({{std::string("LISTEN ") + kChangeChannel, {}, {}}});
  groups.push_back({
      {"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, {}},
      {"SELECT set_config('statement_timeout', $1, true), set_config('lock_timeout', $1, true),"
       " set_config('jit', 'off', true)",
       {{longer}},
       {}},
      // Whether the login may write, and whether it may manage the people of the database
      // (create roles).
      {std::string("SELECT (SELECT max(version) FROM q7.schema_version),"
                   " has_column_privilege('q7.slots', 'data', 'UPDATE'),"
                   " coalesce((SELECT rolsuper OR rolcreaterole FROM pg_roles"
                   " WHERE rolname = current_user), false),"
                   " (SELECT database_id::text FROM q7.identity LIMIT 1),"
                   " pg_current_snapshot()::text, ") +
           kFits,
       {id, mark},
       checks},
      // Every row when the copy does not fit; else the rows changed by transactions its snapshot
      // did not see (by the index on change_xid), but for those the copy took since.
      {columns + "$5::boolean AND NOT " + kFits + " UNION ALL " + columns + kFits +
           " AND change_xid >= pg_snapshot_xmin($2::pg_snapshot)"
           " AND NOT pg_visible_in_snapshot(change_xid, $2::pg_snapshot)"
           " AND (slot, version) NOT IN (SELECT k.slot, k.version"
           " FROM unnest($3::integer[], $4::bigint[]) AS k(slot, version))",
       {id, mark, {SlotList(knownSlots)}, {knownVersions}, {whole ? "true" : "false"}},
       row},
      {"COMMIT", {}, {}},
  });
  const std::vector<Result> results =
      m_connection.Pipeline(groups, m_limits.loadMs + m_limits.writeMs);
  const std::size_t first = listen ? 1 : 0;
  if (listen && results.size() > first) {
    // A standby takes no LISTEN (25006): changes are found by their versions there.
    m_listening = results[0].Ok();
    m_listened = m_connection.Connected();
    if (!results[0].Ok() && m_connection.Connected() &&
        results[0].SqlState() != sqlstate::kReadOnlyTransaction) {
      out.failure = m_connection.Error();
      m_connection.Close();
      return out;
    }
  }
  const bool read = std::all_of(results.begin() + static_cast<std::ptrdiff_t>(first), results.end(),
                                [](const Result& r) { return r.Ok(); });
  if (!checked && results.size() > first + 2 && results[first + 2].Raw()) {
    // No tables, or none this user may see: nothing was made yet.
    const std::string state = results[first + 2].SqlState();
    if (state == sqlstate::kInvalidSchemaName || state == sqlstate::kUndefinedTable) {
      out.schema = 0;
    } else {
      out.schemaWhy = m_connection.Error();
    }
  }
  if (!read) {
    out.failure = m_connection.Error();
    // The transaction failed on the server: the connection is let go, not left inside it.
    m_connection.Close();
    return out;
  }
  if (!out.fits && whole) {
    if (progress) progress(static_cast<int>(core::kSlotCount), static_cast<int>(core::kSlotCount));
    // A slot without its row is damaged: shown empty, never written over.
    for (std::size_t i = 0; i < core::kSlotCount; ++i) {
      if (!seen[i]) snapshot.damaged[i] = true;
    }
    snapshot.databaseId = out.databaseId;
    snapshot.mark = out.mark;
  }
  m_lastSync = m_clock.SteadyMs();
  Heard();
  out.ok = true;
  return out;
}

void ServerLink::KeepRead(const ServerRead& read, std::vector<SlotState>* rows) {
  core::CopyChange change;
  std::vector<SlotState> changed;
  for (const SlotState& row : read.rows) {
    if (row.version == m_copy.ServerVersion(row.slot) &&
        row.damaged == m_copy.ServerDamaged(row.slot))
      continue;
    change.Server(row.slot, row.version, reinterpret_cast<const std::uint8_t*>(row.bytes.data()),
                  row.damaged);
    changed.push_back(row);
  }
  change.Synced(read.mark, m_mayWrite, m_location).Stamp(m_clock.WallSeconds());
  m_copy.Commit(change);
  m_sinceMark.clear();
  rows->insert(rows->end(), changed.begin(), changed.end());
}

void ServerLink::Known(int slot, std::int64_t version) {
  std::int64_t& known = m_sinceMark[slot];
  known = std::max(known, version);
}

SlotState ServerLink::Place(const Result& r, int i) {
  SlotState row;
  row.slot = static_cast<int>(r.Int(i, 0));
  if (!ValidSlot(row.slot)) return row;
  const std::string data = r.Bytes(i, 1);
  row.version = r.Int(i, 2);
  const bool hasCode = !r.IsNull(i, 3);
  const std::int64_t code = r.Int(i, 3);
  row.by = r.Bytes(i, 4);
  row.at = LocalTime(r.Int(i, 5));
  row.programmed = r.IsNull(i, 6) ? kNotProgrammed : r.Int(i, 6);
  const std::optional<std::int32_t> own = CodeOf(row.slot, data);
  // A row the utility did not write as it writes rows is shown empty and never written over.
  row.damaged =
      data.size() != core::kSlotSize || own.has_value() != hasCode || (own && *own != code);
  row.bytes = row.damaged ? std::string(core::kSlotSize, '\0') : data;
  return row;
}

void ServerLink::Keep(const std::vector<SlotState>& rows) {
  if (rows.empty()) return;
  core::CopyChange change;
  for (const SlotState& row : rows) {
    change.Server(row.slot, row.version, reinterpret_cast<const std::uint8_t*>(row.bytes.data()),
                  row.damaged);
    Known(row.slot, row.version);
  }
  m_copy.Commit(change);
}

bool ServerLink::Fetch(const std::vector<int>& slots, std::vector<SlotState>* rows,
                       std::string* why) {
  if (slots.empty()) return true;
  const Result r = m_connection.Exec(
      std::string("SELECT ") + kRowColumns + " FROM q7.records WHERE slot = ANY($1::integer[])",
      {{SlotList(slots)}}, m_limits.writeMs);
  if (!r.Ok()) {
    *why = m_connection.Error();
    return false;
  }
  Heard();
  std::vector<SlotState> changed;
  for (int i = 0; i < r.Rows(); ++i) {
    if (!ValidSlot(r.Int(i, 0))) continue;
    SlotState row = Place(r, i);
    Known(row.slot, row.version);
    if (row.version != m_copy.ServerVersion(row.slot) ||
        row.damaged != m_copy.ServerDamaged(row.slot))
      changed.push_back(std::move(row));
  }
  Keep(changed);
  rows->insert(rows->end(), changed.begin(), changed.end());
  return true;
}

bool ServerLink::Reconnect(std::vector<SlotState>* rows, std::string* why) {
  if (!Connect(why)) return false;
  m_stale = true;
  return Refresh(rows, why);
}

bool ServerLink::Refresh(std::vector<SlotState>* rows, std::string* why) {
  // Notifications sent while away are lost: what changed since the copy's snapshot tells.
  const ServerRead read = ReadServer(false, {});
  if (!read.ok) {
    *why = read.failure;
    return false;
  }
  if (read.databaseId != m_copy.DatabaseId()) {
    // Another database under the same name: it is loaded whole again.
    m_loaded = false;
    m_connection.Close();
    *why = kTextNotConnected;
    return false;
  }
  if (read.fits) {
    KeepRead(read, rows);
    m_stale = false;
    return true;
  }
  // A server behind the copy's snapshot (brought back from a backup, say): the versions tell.
  const Result r = m_connection.Exec("SELECT slot, version FROM q7.records", {}, m_limits.writeMs);
  if (!r.Ok()) {
    *why = m_connection.Error();
    return false;
  }
  std::vector<int> stale;
  for (int i = 0; i < r.Rows(); ++i) {
    const std::int64_t slot = r.Int(i, 0);
    if (ValidSlot(slot) && r.Int(i, 1) != m_copy.ServerVersion(static_cast<int>(slot)))
      stale.push_back(static_cast<int>(slot));
  }
  if (!Fetch(stale, rows, why)) return false;
  // Every row now holds at least what that snapshot saw: it is the copy's from here on.
  m_copy.Commit(core::CopyChange().Synced(read.mark, m_mayWrite, m_location));
  m_sinceMark.clear();
  m_stale = false;
  return true;
}

bool ServerLink::ReconnectNow(std::vector<SlotState>* rows, std::string* why) {
  if (!m_loaded) {
    *why = kTextNotConnected;
    return false;
  }
  if (m_connection.Connected()) return true;
  if (!Reconnect(rows, why)) {
    m_connection.Close();
    RetryLater();
    return false;
  }
  m_returned = true;
  return true;
}

std::string ServerLink::Unreachable(const std::string& why) const {
  return NoLinkText(m_location, why);
}

void ServerLink::Lost(const std::string& why) {
  m_connection.Close();
  // The copy was known to match the server until then.
  m_copy.Commit(core::CopyChange().Stamp(m_lastHeardAt));
  if (!m_loss) m_loss = why;
  m_returned = false;
  RetryLater();
}

void ServerLink::RetryLater() {
  // Soon, then every second while a standby may be taking over, then ever less often: a server
  // that is gone costs a try every retryMs.
  if (m_retryDelay == 0) m_lostSince = m_clock.SteadyMs();
  const std::int64_t cap = m_clock.SteadyMs() - m_lostSince < kTakeOverMs
                               ? std::min<std::int64_t>(1'000, m_limits.retryMs)
                               : m_limits.retryMs;
  m_retryDelay = m_retryDelay == 0 ? m_limits.firstRetryMs : std::min(m_retryDelay * 2, cap);
  // A refused login is not mended by trying again: the tries come seldom until it is.
  if (m_refused)
    m_retryDelay =
        std::max<std::int64_t>(m_retryDelay, std::int64_t{kRefusedRetries} * m_limits.retryMs);
  m_nextReconnect = m_clock.SteadyMs() + m_retryDelay;
}

std::string ServerLink::TakeSwitch() {
  return std::exchange(m_switch, std::string());
}

void ServerLink::Close() {
  m_connection.Close();
  m_announced.clear();
  m_loaded = false;
  m_server.clear();
  m_switch.clear();
  m_retryDelay = 0;
  m_loss.reset();
  m_returned = false;
}

std::optional<std::string> ServerLink::TakeRefusal() {
  return std::exchange(m_refusal, std::nullopt);
}

std::optional<std::string> ServerLink::TakeLoss() {
  return std::exchange(m_loss, std::nullopt);
}

bool ServerLink::TakeReturn() {
  return std::exchange(m_returned, false);
}

// --- others' changes ---

std::vector<SlotState> ServerLink::Poll() {
  std::vector<SlotState> rows;
  if (!m_loaded) return rows;
  std::string why;
  if (!m_connection.Connected()) {
    if (m_clock.SteadyMs() >= m_nextReconnect) {
      if (Reconnect(&rows, &why)) {
        m_returned = true;
      } else {
        m_connection.Close();
        RetryLater();
      }
    }
    return rows;
  }
  // What arrived is taken first, so the socket has nothing left to say while the link waits on
  // it; announcements that a read of what changed answers meanwhile are then known already.
  const std::vector<Notification> notifications = m_connection.TakeNotifications();
  // Where nothing is announced, the versions tell.
  if (!m_listening && m_clock.SteadyMs() - m_lastHeard >= m_limits.heartbeatMs) m_stale = true;
  if (m_stale && !Refresh(&rows, &why) && m_connection.Connected()) return rows;
  std::vector<int>& announced = m_announced;
  for (const Notification& n : notifications) {
    if (n.channel != kChangeChannel) continue;
    long long slot = -1, version = -1;
    if (std::sscanf(n.payload.c_str(), "%lld %lld", &slot, &version) != 2) continue;
    if (!ValidSlot(slot)) continue;
    // Our own writes come back too; their version is known already. A notification is a hint
    // only: the row itself is read before anything is shown.
    if (version != m_copy.ServerVersion(static_cast<int>(slot)))
      announced.push_back(static_cast<int>(slot));
  }
  std::sort(announced.begin(), announced.end());
  announced.erase(std::unique(announced.begin(), announced.end()), announced.end());
  if (m_connection.Connected() && !announced.empty() && FetchAllowed()) {
    if (Fetch(announced, &rows, &why)) announced.clear();
  }
  if (m_connection.Connected() && announced.empty() &&
      m_clock.SteadyMs() - m_lastHeard >= m_limits.heartbeatMs) {
    // A server or a network that went silent sends nothing: it is asked, and now and then asked
    // for what changed since the copy's snapshot instead, so the snapshot moves on and the next
    // start reads only what changed after it.
    if (!m_sinceMark.empty() && m_clock.SteadyMs() - m_lastSync >= kMarkEveryMs) {
      Refresh(&rows, &why);
    } else if (m_connection.Exec("SELECT 1", {}, m_limits.heartbeatMs).Ok()) {
      Heard();
    }
  }
  if (!m_connection.Connected()) Lost(m_connection.Error().empty() ? why : m_connection.Error());
  return rows;
}

Connection* ServerLink::ForJob(std::vector<SlotState>* rows, std::string* why) {
  if (ReconnectNow(rows, why)) return &m_connection;
  *why = Unreachable(why->empty() ? std::string(kTextNotConnected) : *why);
  return nullptr;
}

void ServerLink::RefillFetches() const {
  const std::int64_t now = m_clock.SteadyMs();
  m_fetches =
      std::min(kFetchBurst, m_fetches + static_cast<double>(now - m_fetchesAt) / kFetchEveryMs);
  m_fetchesAt = now;
}

bool ServerLink::FetchAllowed() {
  RefillFetches();
  if (m_fetches < 1) return false;
  m_fetches -= 1;
  return true;
}

int ServerLink::DueInMs(int otherwise) const {
  if (m_announced.empty() || !Online()) return otherwise;
  RefillFetches();
  const double wait = m_fetches >= 1 ? 0 : (1 - m_fetches) * kFetchEveryMs;
  return static_cast<int>(std::clamp(std::ceil(wait), 0.0, static_cast<double>(otherwise)));
}

core::HistoryReply ServerLink::History(int slot) {
  core::HistoryReply reply;
  std::string why;
  std::vector<SlotState> ignored;
  if (!m_connection.Connected() && (!m_loaded || !Reconnect(&ignored, &why))) {
    reply.error = Unreachable(why.empty() ? std::string(kTextNotConnected) : why);
    return reply;
  }
  const Result r = m_connection.Exec(
      "SELECT version, base_version, action, changed_by, extract(epoch from changed_at)::bigint,"
      " old_data, new_data,"
      // A value stored before the server bounded it may be an infinity.
      " CASE WHEN isfinite(made_at) THEN extract(epoch from made_at)::bigint END,"
      " made_at < changed_at - interval '30 days' FROM q7.changes"
      " WHERE slot = $1 ORDER BY id DESC LIMIT " +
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
    e.oldBytes = r.IsNull(i, 5) ? std::string(core::kSlotSize, '\0') : r.Bytes(i, 5);
    e.newBytes = r.Bytes(i, 6);
    if (!r.IsNull(i, 7)) e.madeAt = LocalTime(r.Int(i, 7));
    e.madeDoubtful = !r.IsNull(i, 8) && r.Int(i, 8) != 0;
    reply.entries.push_back(std::move(e));
  }
  reply.ok = true;
  return reply;
}

}  // namespace q7::team
