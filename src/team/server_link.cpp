#include "server_link.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>
#include <utility>

#include "editor/save_record.h"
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

const char* const kRowColumns =
    "slot, data, version, code_uo, changed_by, extract(epoch from changed_at)::bigint";

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t NowSeconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

// A failure the server may not repeat: another moment may go through.
bool Transient(const std::string& state) {
  return state.rfind("40", 0) == 0 || state.rfind("53", 0) == 0 || state.rfind("08", 0) == 0 ||
         state == "55P03" || state == "57014" || state == "57P01" || state == "57P03";
}

WriteResult ReadOnlyResult() {
  return WriteResult::Refused(WriteOutcome::kReadOnly,
                              {core::RefusalKind::kEditUnavailable, core::kTextReadOnlyEditing});
}

WriteResult DamagedResult(int slot) {
  return WriteResult::Refused(WriteOutcome::kDamaged,
                              {core::RefusalKind::kDamaged, core::DamagedRecordText(slot + 1)});
}

// The batch's columns as the server takes them: arrays as text, the slots' bytes one after the
// other in one binary parameter.
std::vector<Param> BatchParams(const std::vector<core::OutboxEntry>& batch) {
  std::string ids = "{", slots = "{", bases = "{", made = "{", datas;
  datas.reserve(batch.size() * core::kSlotSize);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const core::OutboxEntry& e = batch[i];
    const char* comma = i ? "," : "";
    ids += comma + e.id;
    slots += comma + std::to_string(e.slot);
    bases += comma + (e.base == core::kAnyVersion ? std::string("NULL") : std::to_string(e.base));
    made += comma + std::to_string(e.madeAt);
    datas.append(reinterpret_cast<const char*>(e.bytes.data()), core::kSlotSize);
  }
  return {{ids + "}"}, {slots + "}"}, {datas, true}, {bases + "}"}, {made + "}"}};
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
    return false;
  }
  if (!m_connection.Exec(std::string("LISTEN ") + kChangeChannel, {}, m_limits.writeMs).Ok()) {
    *why = m_connection.Error();
    return false;
  }
  m_location = LocationText(m_connection.Describe(), m_connection.User(),
                            !m_connection.Encrypted() && !m_connection.Local());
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
    out.failure = ConnectFailedText(WithoutSecrets(m_conninfo), why);
    return out;
  }
  if (std::optional<std::string> refused = CheckSchema()) {
    out.failure = SchemaRefusedText(m_location, *refused);
    m_connection.Close();
    return out;
  }
  const Result rights = m_connection.Exec(
      "SELECT has_column_privilege('q7.slots', 'data', 'UPDATE')", {}, m_limits.writeMs);
  m_mayWrite = rights.Ok() && rights.Rows() == 1 && rights.Int(0, 0) != 0;
  core::CopySnapshot snapshot;
  snapshot.databaseId = ReadDatabaseId();
  snapshot.syncedAt = NowSeconds();
  snapshot.mayWrite = m_mayWrite;
  snapshot.location = m_location;
  if (snapshot.databaseId.empty() || !ReadAllSlots(&snapshot, progress)) {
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
    for (const core::OutboxEntry& e : m_copy.Outbox()) {
      core::SlotConflict c;
      c.kind = core::ConflictKind::kOtherDatabase;
      c.serverVersion = snapshot.versions[static_cast<std::size_t>(e.slot)];
      marks.Conflict(e.slot, c);
      out.otherDatabase = true;
    }
    m_copy.Commit(marks);
  }
  for (std::size_t i = 0; i < core::kSlotCount; ++i) {
    if (snapshot.damaged[i]) out.damaged.push_back(static_cast<int>(i) + 1);
  }
  out.ok = true;
  out.mayWrite = m_mayWrite;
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

bool ServerLink::ReadAllSlots(core::CopySnapshot* snapshot,
                              const std::function<void(int done, int total)>& progress) {
  // All slots in one query, row by row, so a slow line shows its progress. The table may be held
  // by an import for a while: the load waits for it, as long as the user lets it.
  const std::string longer = std::to_string(m_limits.loadMs - 1'000);
  snapshot->image.assign(core::kImageSize, 0);
  snapshot->versions.assign(core::kSlotCount, -1);
  snapshot->damaged.assign(core::kSlotCount, false);
  std::vector<bool> seen(core::kSlotCount, false);
  int done = 0;
  if (progress) progress(0, static_cast<int>(core::kSlotCount));
  const bool ok = m_connection.Exec("BEGIN READ ONLY", {}, m_limits.writeMs).Ok() &&
                  m_connection
                      .Exec(
                          "SELECT set_config('statement_timeout', $1, true), "
                          "set_config('lock_timeout', $1, true)",
                          {{longer}}, m_limits.writeMs)
                      .Ok() &&
                  m_connection
                      .Exec(std::string("SELECT ") + kRowColumns + " FROM q7.slots ORDER BY slot",
                            {}, m_limits.loadMs,
                            [&](const Result& one) {
                              const SlotState row = Place(one, 0);
                              if (!ValidSlot(row.slot)) return;
                              const auto i = static_cast<std::size_t>(row.slot);
                              seen[i] = true;
                              std::memcpy(snapshot->image.data() + i * core::kSlotSize,
                                          row.bytes.data(), core::kSlotSize);
                              snapshot->versions[i] = row.version;
                              snapshot->damaged[i] = row.damaged;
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
      std::string("SELECT ") + kRowColumns + " FROM q7.slots WHERE slot = ANY($1::integer[])",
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
  const Result r = m_connection.Exec("SELECT slot, version FROM q7.slots", {}, m_limits.writeMs);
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
  m_nextReconnect = NowMs() + m_limits.retryMs;
  if (!Reconnect(rows, why)) {
    m_connection.Close();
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
  m_nextReconnect = NowMs() + m_limits.retryMs;
}

void ServerLink::Close() {
  m_connection.Close();
  m_loaded = false;
  m_loss.reset();
  m_returned = false;
}

std::optional<std::string> ServerLink::TakeLoss() {
  return std::exchange(m_loss, std::nullopt);
}

bool ServerLink::TakeReturn() {
  return std::exchange(m_returned, false);
}

// --- sending ---

ServerLink::Sent ServerLink::SendWaiting() {
  Sent sent;
  std::vector<core::OutboxEntry> batch =
      m_copy.Sendable(static_cast<std::size_t>(std::max(m_limits.batch, 1)));
  if (batch.empty() || !Online()) return sent;
  // A damaged row is never written over: its changes wait for the user.
  const auto damaged = std::stable_partition(
      batch.begin(), batch.end(), [this](const auto& e) { return !m_copy.ServerDamaged(e.slot); });
  if (damaged != batch.end()) {
    std::vector<core::OutboxEntry> refused(damaged, batch.end());
    batch.erase(damaged, batch.end());
    for (const core::OutboxEntry& e : refused) {
      Sent one = Refuse({e}, DamagedResult(e.slot), core::ConflictKind::kRefused);
      sent.outcomes.insert(sent.outcomes.end(), one.outcomes.begin(), one.outcomes.end());
    }
    if (batch.empty()) return sent;
  }
  if (!m_mayWrite) return Refuse(batch, ReadOnlyResult(), core::ConflictKind::kRefused);
  const std::int64_t sentAt = NowMs();
  std::vector<Param> params = BatchParams(batch);
  params.push_back({std::to_string(Session().lockMs)});
  const Result r = m_connection.Exec(
      "SELECT out_id::text, outcome, out_version, out_holder, out_by, out_at, out_data"
      " FROM q7.apply_changes($1::uuid[], $2::integer[], $3, $4::bigint[], $5::bigint[],"
      " $6::integer)",
      params, m_limits.writeMs);
  if (r.Ok()) {
    Heard();
    Sent answered = Answered(batch, r);
    answered.outcomes.insert(answered.outcomes.begin(), sent.outcomes.begin(), sent.outcomes.end());
    return answered;
  }
  if (m_connection.OutcomeUnknown() || !m_connection.Connected()) {
    // The copy keeps the changes: sent again, the server answers those it has from its history.
    if (!m_copy.Durable()) return Resolve(batch, sentAt);
    Lost(m_connection.Error());
    sent.lost = true;
    sent.why = Unreachable(m_connection.Error());
    return sent;
  }
  const std::string state = r.SqlState();
  if (state == "42501") {
    m_mayWrite = false;
    return Refuse(batch, ReadOnlyResult(), core::ConflictKind::kRefused);
  }
  if (Transient(state)) {
    // Not applied; the changes wait for the next attempt.
    for (const core::OutboxEntry& e : batch)
      sent.outcomes.push_back({e.id, e.slot, WriteResult::Failed(kTextBusyTryAgain), false});
    return sent;
  }
  return Refuse(batch, WriteResult::Failed(ServerRefusedText(m_connection.Error())),
                core::ConflictKind::kRefused);
}

ServerLink::Sent ServerLink::Refuse(const std::vector<core::OutboxEntry>& batch,
                                    const WriteResult& result, core::ConflictKind kind) {
  Sent sent;
  core::CopyChange marks;
  for (const core::OutboxEntry& e : batch) {
    core::SlotConflict c;
    c.kind = kind;
    c.serverVersion = m_copy.ServerVersion(e.slot);
    c.text = result.refusal ? result.refusal->Message() : std::string();
    marks.Conflict(e.slot, c);
    sent.outcomes.push_back({e.id, e.slot, result, true});
  }
  m_copy.Commit(marks);
  return sent;
}

ServerLink::Sent ServerLink::Answered(const std::vector<core::OutboxEntry>& batch,
                                      const Result& r) {
  Sent sent;
  std::map<std::string, const core::OutboxEntry*> byId;
  for (const core::OutboxEntry& e : batch) byId[e.id] = &e;
  core::CopyChange keep;
  std::vector<std::pair<const core::OutboxEntry*, int>> taken;  // entry, holding slot
  for (int i = 0; i < r.Rows(); ++i) {
    const auto it = byId.find(r.Bytes(i, 0));
    if (it == byId.end()) continue;
    const core::OutboxEntry& e = *it->second;
    byId.erase(it);
    const std::string outcome = r.Bytes(i, 1);
    if (outcome == "written") {
      keep.Applied(e.id, r.Int(i, 2));
      sent.outcomes.push_back({e.id, e.slot, WriteResult::Of(WriteOutcome::kWritten), true});
    } else if (outcome == "conflict") {
      sent.outcomes.push_back(Conflict(e, r, i, &keep, &sent.rows));
    } else if (outcome == "code_taken") {
      taken.push_back({&e, r.IsNull(i, 3) ? -1 : static_cast<int>(r.Int(i, 3))});
    } else {
      sent.outcomes.push_back({e.id, e.slot, WriteResult::Failed(kTextBusyTryAgain), false});
    }
  }
  // What the server did not answer (after a busy one) waits for the next attempt.
  for (const auto& [id, e] : byId)
    sent.outcomes.push_back({id, e->slot, WriteResult::Failed(kTextBusyTryAgain), false});
  m_copy.Commit(keep);
  for (const auto& [e, holder] : taken) {
    core::CopyChange mark;
    sent.outcomes.push_back(CodeTaken(*e, holder, &mark, &sent.rows));
    m_copy.Commit(mark);
  }
  return sent;
}

ServerLink::Outcome ServerLink::Conflict(const core::OutboxEntry& e, const Result& r, int i,
                                         core::CopyChange* keep, std::vector<SlotState>* rows) {
  // Someone else's version is there now: it comes into the copy, nothing is overwritten.
  SlotState theirs;
  theirs.slot = e.slot;
  theirs.version = r.Int(i, 2);
  theirs.by = r.Bytes(i, 4);
  theirs.at = LocalTime(r.Int(i, 5));
  const std::string data = r.Bytes(i, 6);
  theirs.damaged = data.size() != core::kSlotSize;
  theirs.bytes = theirs.damaged ? std::string(core::kSlotSize, '\0') : data;
  keep->Server(e.slot, theirs.version, reinterpret_cast<const std::uint8_t*>(theirs.bytes.data()),
               theirs.damaged);
  core::SlotConflict c;
  c.serverVersion = theirs.version;
  c.by = theirs.by;
  c.at = theirs.at;
  keep->Conflict(e.slot, c);
  WriteResult result = WriteResult::Of(WriteOutcome::kConflict);
  result.changedBy = theirs.by;
  result.changedAt = theirs.at;
  rows->push_back(std::move(theirs));
  return {e.id, e.slot, result, true};
}

ServerLink::Outcome ServerLink::CodeTaken(const core::OutboxEntry& e, int holder,
                                          core::CopyChange* keep, std::vector<SlotState>* rows) {
  // The server keeps codes unique: the record holding it comes into the copy too.
  std::string why;
  if (ValidSlot(holder)) Fetch({holder}, rows, &why);
  const int record = ValidSlot(holder) ? holder + 1 : 0;
  const std::int32_t code = core::GetI32(e.bytes.data(), core::CodeUO);
  WriteResult result = WriteResult::Refused(
      WriteOutcome::kCodeTaken, {core::RefusalKind::kCodeTaken, core::CodeTakenText(code, record)});
  result.codeHolder = record;
  core::SlotConflict c;
  c.kind = core::ConflictKind::kCodeTaken;
  c.serverVersion = m_copy.ServerVersion(e.slot);
  c.holder = record;
  c.text = result.refusal->text;
  keep->Conflict(e.slot, c);
  return {e.id, e.slot, result, true};
}

ServerLink::Sent ServerLink::Resolve(const std::vector<core::OutboxEntry>& batch,
                                     std::int64_t sentAtMs) {
  Sent sent;
  // The server ends any statement within its own limit: once that has passed, what the history
  // says about the changes is final.
  const std::int64_t settled = sentAtMs + m_limits.writeMs + 500;
  std::string why = m_connection.Error();
  // A server that is gone gets one connection's time after that, then the user is told.
  const std::int64_t giveUp = settled + m_limits.connectMs;
  std::string ids = "{";
  for (std::size_t i = 0; i < batch.size(); ++i) ids += (i ? "," : "") + batch[i].id;
  ids += "}";
  while (NowMs() < giveUp && !Aborted()) {
    Pause(static_cast<int>(std::max<std::int64_t>(settled - NowMs(), 0)));
    // The history alone answers; what changed meanwhile is read at the next look.
    if (!m_connection.Connected() && !Connect(&why)) {
      Pause(200);
      continue;
    }
    m_stale = true;
    const Result found = m_connection.Exec(
        "SELECT change_id::text, version FROM q7.history WHERE change_id = ANY($1::uuid[])",
        {{ids}}, m_limits.writeMs);
    if (!found.Ok()) continue;
    std::map<std::string, std::int64_t> applied;
    for (int i = 0; i < found.Rows(); ++i) applied[found.Bytes(i, 0)] = found.Int(i, 1);
    core::CopyChange keep;
    for (const core::OutboxEntry& e : batch) {
      const auto it = applied.find(e.id);
      if (it != applied.end()) {
        keep.Applied(e.id, it->second);
        sent.outcomes.push_back({e.id, e.slot, WriteResult::Of(WriteOutcome::kWritten), true});
      } else {
        sent.outcomes.push_back(
            {e.id, e.slot, WriteResult::Failed(NotSavedText(m_location)), false});
      }
    }
    m_copy.Commit(keep);
    return sent;
  }
  Lost(why);
  sent.lost = true;
  for (const core::OutboxEntry& e : batch) {
    sent.outcomes.push_back(
        {e.id, e.slot, WriteResult::Failed(OutcomeUnknownText(m_location, why)), false});
  }
  return sent;
}

// --- others' changes ---

std::vector<SlotState> ServerLink::Poll() {
  std::vector<SlotState> rows;
  if (!m_loaded) return rows;
  std::string why;
  if (!m_connection.Connected()) {
    if (NowMs() >= m_nextReconnect) {
      m_nextReconnect = NowMs() + m_limits.retryMs;
      if (Reconnect(&rows, &why)) m_returned = true;
    }
    return rows;
  }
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
      " old_data, new_data, extract(epoch from made_at)::bigint FROM q7.history"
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
    reply.entries.push_back(std::move(e));
  }
  reply.ok = true;
  return reply;
}

}  // namespace q7::team
