#include "server_link.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>
#include <utility>

#include "schema.h"
#include "server_rows.h"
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

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t NowSeconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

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

ServerLink::ServerLink(std::string conninfo, LinkPrompts prompts, core::TeamCopy& copy)
    : m_conninfo(std::move(conninfo)), m_prompts(std::move(prompts)), m_copy(copy) {}

void ServerLink::Pause(int ms) const {
  const std::int64_t until = NowMs() + ms;
  while (NowMs() < until && !Aborted()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
  const Result listen =
      m_connection.Exec(std::string("LISTEN ") + kChangeChannel, {}, m_limits.writeMs);
  // A standby takes no LISTEN (25006): changes are found by their versions there.
  m_listening = listen.Ok();
  if (!listen.Ok() && (!m_connection.Connected() || listen.SqlState() != "25006")) {
    *why = m_connection.Error();
    return false;
  }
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
  m_lastHeard = NowMs();
  m_lastHeardAt = NowSeconds();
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
  if (std::optional<std::string> refused = CheckSchema()) {
    out.failure = SchemaRefusedText(m_location, *refused);
    m_connection.Close();
    return out;
  }
  // Whether the login may write, and whether it may manage the people of the database (create
  // roles): one round trip.
  const Result rights = m_connection.Exec(
      "SELECT has_column_privilege('q7.slots', 'data', 'UPDATE'), coalesce((SELECT rolsuper OR"
      " rolcreaterole FROM pg_roles WHERE rolname = current_user), false)",
      {}, m_limits.writeMs);
  m_mayWrite = rights.Ok() && rights.Rows() == 1 && rights.Int(0, 0) != 0;
  const bool mayManageUsers = rights.Ok() && rights.Rows() == 1 && rights.Int(0, 1) != 0;
  core::CopySnapshot snapshot;
  snapshot.databaseId = ReadDatabaseId();
  snapshot.syncedAt = NowSeconds();
  snapshot.mayWrite = m_mayWrite;
  snapshot.location = m_location;
  if (snapshot.databaseId.empty() || !ReadAllSlots(&snapshot, &out.programmed, progress)) {
    out.failure = ConnectFailedText(m_location, m_connection.Error());
    m_connection.Close();
    return out;
  }
  const std::string before = m_copy.DatabaseId();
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
  for (std::size_t i = 0; i < core::kSlotCount; ++i) {
    if (snapshot.damaged[i]) out.damaged.push_back(static_cast<int>(i) + 1);
  }
  out.ok = true;
  out.mayWrite = m_mayWrite;
  out.mayManageUsers = mayManageUsers;
  out.location = m_location;
  m_loaded = true;
  m_returned = false;
  m_loss.reset();
  return out;
}

std::optional<std::string> ServerLink::CheckSchema() {
  const core::Outcome<int> version = SchemaVersion(m_connection, m_limits.writeMs);
  if (!version) return version.Why().text + ".";
  if (version.Value() == kSchemaVersion) return std::nullopt;
  return std::string(version.Value() == 0               ? kTextNoSchema
                     : version.Value() < kSchemaVersion ? kTextOldSchema
                                                        : kTextNewerSchema);
}

std::string ServerLink::ReadDatabaseId() {
  const Result r =
      m_connection.Exec("SELECT database_id::text FROM q7.identity", {}, m_limits.writeMs);
  return r.Ok() && r.Rows() == 1 ? r.Bytes(0, 0) : std::string();
}

bool ServerLink::ReadAllSlots(core::CopySnapshot* snapshot, std::vector<std::int64_t>* programmed,
                              const std::function<void(int done, int total)>& progress) {
  // All slots in one query, row by row, so a slow line shows its progress. The table may be held
  // by an import for a while: the load waits for it, as long as the user lets it. The planner
  // would compile the query's short look into each slot's history (a tenth of a second) for
  // what takes less without.
  const std::string longer = std::to_string(m_limits.loadMs - 1'000);
  snapshot->image.assign(core::kImageSize, 0);
  snapshot->versions.assign(core::kSlotCount, -1);
  snapshot->damaged.assign(core::kSlotCount, false);
  programmed->assign(core::kSlotCount, kProgrammedUnknown);
  std::vector<bool> seen(core::kSlotCount, false);
  int done = 0;
  if (progress) progress(0, static_cast<int>(core::kSlotCount));
  const bool ok =
      m_connection.Exec("BEGIN READ ONLY", {}, m_limits.writeMs).Ok() &&
      m_connection
          .Exec(
              "SELECT set_config('statement_timeout', $1, true), "
              "set_config('lock_timeout', $1, true), set_config('jit', 'off', true)",
              {{longer}}, m_limits.writeMs)
          .Ok() &&
      m_connection
          .Exec(std::string("SELECT ") + kRowColumns + " FROM q7.records ORDER BY slot", {},
                m_limits.loadMs,
                [&](const Result& one) {
                  const SlotState row = Place(one, 0);
                  if (!ValidSlot(row.slot)) return;
                  const auto i = static_cast<std::size_t>(row.slot);
                  seen[i] = true;
                  std::memcpy(snapshot->image.data() + i * core::kSlotSize, row.bytes.data(),
                              core::kSlotSize);
                  snapshot->versions[i] = row.version;
                  snapshot->damaged[i] = row.damaged;
                  (*programmed)[i] = row.programmed;
                  if (progress && ++done % kProgressStep == 0)
                    progress(done, static_cast<int>(core::kSlotCount));
                })
          .Ok() &&
      m_connection.Exec("COMMIT", {}, m_limits.writeMs).Ok();
  if (!ok) return false;
  if (progress) progress(static_cast<int>(core::kSlotCount), static_cast<int>(core::kSlotCount));
  // A slot without its row is damaged: shown empty, never written over.
  for (std::size_t i = 0; i < core::kSlotCount; ++i) {
    if (!seen[i]) snapshot->damaged[i] = true;
  }
  Heard();
  return true;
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
  if (ReadDatabaseId() != m_copy.DatabaseId()) {
    // Another database under the same name: it is loaded whole again.
    m_loaded = false;
    m_connection.Close();
    *why = kTextNotConnected;
    return false;
  }
  // Notifications sent while away are lost: the versions tell what changed meanwhile.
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
  if (m_retryDelay == 0) m_lostSince = NowMs();
  const std::int64_t cap = NowMs() - m_lostSince < kTakeOverMs
                               ? std::min<std::int64_t>(1'000, m_limits.retryMs)
                               : m_limits.retryMs;
  m_retryDelay = m_retryDelay == 0 ? m_limits.firstRetryMs : std::min(m_retryDelay * 2, cap);
  // A refused login is not mended by trying again: the tries come seldom until it is.
  if (m_refused)
    m_retryDelay =
        std::max<std::int64_t>(m_retryDelay, std::int64_t{kRefusedRetries} * m_limits.retryMs);
  m_nextReconnect = NowMs() + m_retryDelay;
}

std::string ServerLink::TakeSwitch() {
  return std::exchange(m_switch, std::string());
}

void ServerLink::Close() {
  m_connection.Close();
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
    if (NowMs() >= m_nextReconnect) {
      if (Reconnect(&rows, &why)) {
        m_returned = true;
      } else {
        m_connection.Close();
        RetryLater();
      }
    }
    return rows;
  }
  // Where nothing is announced, the versions tell.
  if (!m_listening && NowMs() - m_lastHeard >= m_limits.heartbeatMs) m_stale = true;
  if (m_stale && !Refresh(&rows, &why) && m_connection.Connected()) return rows;
  std::vector<int> announced;
  for (const Notification& n : m_connection.TakeNotifications()) {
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
  if (m_connection.Connected()) Fetch(announced, &rows, &why);
  if (m_connection.Connected() && announced.empty() &&
      NowMs() - m_lastHeard >= m_limits.heartbeatMs) {
    // A server or a network that went silent sends nothing: it is asked.
    if (m_connection.Exec("SELECT 1", {}, m_limits.heartbeatMs).Ok()) Heard();
  }
  if (!m_connection.Connected()) Lost(m_connection.Error().empty() ? why : m_connection.Error());
  return rows;
}

Connection* ServerLink::ForJob(std::vector<SlotState>* rows, std::string* why) {
  if (ReconnectNow(rows, why)) return &m_connection;
  *why = Unreachable(why->empty() ? std::string(kTextNotConnected) : *why);
  return nullptr;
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
