// ServerLink's sending of the outbox: many changes in one round trip of q7.apply_changes, each
// answered for itself, and what each answer means for this computer's copy.
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "editor/save_record.h"
#include "platform/clock.h"
#include "server_link.h"
#include "server_rows.h"
#include "sql_states.h"
#include "team_texts.h"
#include "text/texts.h"

namespace q7::team {

using core::WriteOutcome;
using core::WriteResult;

namespace {

// A failure the server may not repeat: another moment may go through.
bool Transient(const std::string& state) {
  return state.rfind("40", 0) == 0 || state.rfind("53", 0) == 0 || state.rfind("08", 0) == 0 ||
         state == sqlstate::kLockNotAvailable || state == sqlstate::kQueryCanceled ||
         state == sqlstate::kAdminShutdown || state == sqlstate::kCannotConnectNow;
}

// The batch's columns as the server takes them: arrays as text, the slots' bytes one after the
// other in one binary parameter.
std::vector<Param> BatchParams(const std::vector<core::OutboxEntry>& batch) {
  std::string ids = "{", slots = "{", bases = "{", made = "{", programming = "{", runs = "{",
              bulk = "{", datas;
  datas.reserve(batch.size() * core::kSlotSize);
  const auto version = [](std::int64_t v) {
    return v == core::kAnyVersion ? std::string("NULL") : std::to_string(v);
  };
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const core::OutboxEntry& e = batch[i];
    const char* comma = i ? "," : "";
    ids += comma + e.id;
    slots += comma + std::to_string(e.slot);
    bases += comma + version(e.base);
    made += comma + std::to_string(e.madeAt);
    programming += comma + std::string(e.kind == core::WriteKind::kProgramming ? "t" : "f");
    runs += comma + version(e.runBase);
    bulk += comma + std::string(e.kind == core::WriteKind::kBulk ? "t" : "f");
    datas.append(reinterpret_cast<const char*>(e.bytes.data()), core::kSlotSize);
  }
  // The sixth, the lock limit, is the caller's.
  return {{ids + "}"}, {slots + "}"},       {datas, true}, {bases + "}"}, {made + "}"},
          {},          {programming + "}"}, {runs + "}"},  {bulk + "}"}};
}

std::string Bytes(const core::OutboxEntry& e) {
  return std::string(reinterpret_cast<const char*>(e.bytes.data()), e.bytes.size());
}

// A change the server took; a programming result says which version the device got, and whether
// the result was made on that version and stayed there.
ServerLink::Outcome Written(const core::OutboxEntry& e, const WriteResult& written, bool moved) {
  ServerLink::Outcome o{e.id, e.slot, written, true};
  o.kind = e.kind;
  o.runBase = e.runBase;
  o.onRunBase = e.base == e.runBase;
  o.moved = moved;
  return o;
}

}  // namespace

WriteResult ReadOnlyWrite() {
  return WriteResult::Refused(WriteOutcome::kReadOnly,
                              {core::RefusalKind::kEditUnavailable, core::kTextReadOnlyEditing});
}

WriteResult DamagedWrite(int slot) {
  return WriteResult::Refused(WriteOutcome::kDamaged,
                              {core::RefusalKind::kDamaged, core::DamagedRecordText(slot + 1)});
}

ServerLink::Sent ServerLink::SendWaiting() {
  std::vector<core::OutboxEntry> batch =
      m_copy.Sendable(static_cast<std::size_t>(std::max(m_limits.batch, 1)));
  if (batch.empty() || !Online()) return {};
  Sent refused = RefuseDamaged(&batch);
  Sent sent = batch.empty() ? Sent() : SendBatch(batch);
  sent.outcomes.insert(sent.outcomes.begin(), refused.outcomes.begin(), refused.outcomes.end());
  return sent;
}

ServerLink::Sent ServerLink::RefuseDamaged(std::vector<core::OutboxEntry>* batch) {
  // A damaged row is never written over: its changes wait for the user.
  Sent sent;
  const auto damaged = std::stable_partition(batch->begin(), batch->end(), [this](const auto& e) {
    return !m_copy.ServerDamaged(e.slot);
  });
  for (auto it = damaged; it != batch->end(); ++it) {
    Sent one = Refuse({*it}, DamagedWrite(it->slot), core::ConflictKind::kRefused);
    sent.outcomes.insert(sent.outcomes.end(), one.outcomes.begin(), one.outcomes.end());
  }
  batch->erase(damaged, batch->end());
  return sent;
}

ServerLink::Sent ServerLink::SendBatch(const std::vector<core::OutboxEntry>& batch) {
  if (!m_mayWrite) return Refuse(batch, ReadOnlyWrite(), core::ConflictKind::kRefused);
  const std::int64_t sentAt = core::RealClock().SteadyMs();
  std::vector<Param> params = BatchParams(batch);
  params[5] = {std::to_string(Session().lockMs)};
  const Result r = m_connection.Exec(
      "SELECT out_id::text, outcome, out_version, out_holder, out_by, out_at, out_data"
      " FROM q7.apply_changes($1::uuid[], $2::integer[], $3, $4::bigint[], $5::bigint[],"
      " $6::integer, $7::boolean[], $8::bigint[], $9::boolean[])",
      params, m_limits.writeMs);
  if (!r.Ok()) return NotAnswered(batch, r, sentAt);
  Heard();
  // Committed here, but the server stopped waiting for its synchronous standby (it was cancelled
  // at the limit, or told to stop): a standby that takes over may not have it. Not told as
  // written: the copy keeps the changes and sends them again, and their ids settle it on the
  // server that writes by then.
  if (m_connection.Warned()) return Unconfirmed(batch, sentAt);
  return Answered(batch, r);
}

ServerLink::Sent ServerLink::Unconfirmed(const std::vector<core::OutboxEntry>& batch,
                                         std::int64_t sentAtMs) {
  if (!m_copy.Durable()) return Resolve(batch, sentAtMs);
  Sent sent;
  for (const core::OutboxEntry& e : batch)
    sent.outcomes.push_back({e.id, e.slot, WriteResult::Of(WriteOutcome::kQueued), false});
  return sent;
}

ServerLink::Sent ServerLink::NotAnswered(const std::vector<core::OutboxEntry>& batch,
                                         const Result& r, std::int64_t sentAtMs) {
  Sent sent;
  const auto lost = [this, &sent] {
    Lost(m_connection.Error());
    sent.lost = true;
    sent.why = Unreachable(m_connection.Error());
  };
  if (m_connection.OutcomeUnknown() || !m_connection.Connected()) {
    // The copy keeps the changes: sent again, the server answers those it has from its history.
    if (!m_copy.Durable()) return Resolve(batch, sentAtMs);
    lost();
    return sent;
  }
  const std::string state = r.SqlState();
  if (state == sqlstate::kReadOnlyTransaction) {
    // The server is a standby now (it was demoted, another took over): the changes wait for
    // the one that writes, or, with no copy to keep them, did not happen.
    lost();
    if (!m_copy.Durable()) {
      for (const core::OutboxEntry& e : batch)
        sent.outcomes.push_back({e.id, e.slot, WriteResult::Failed(sent.why), false});
    }
    return sent;
  }
  if (state == sqlstate::kInsufficientPrivilege) {
    m_mayWrite = false;
    return Refuse(batch, ReadOnlyWrite(), core::ConflictKind::kRefused);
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
    if (outcome == "written" && !r.IsNull(i, 6) && r.Bytes(i, 6) != Bytes(e)) {
      // A programming result that went onto a colleague's newer version: the row is those bytes
      // now, and the record's later changes, made without the colleague's, are not put on it.
      const std::string data = r.Bytes(i, 6);
      const bool damaged = data.size() != core::kSlotSize;
      const std::string bytes = damaged ? std::string(core::kSlotSize, '\0') : data;
      keep.DropEntry(e.id).Server(e.slot, r.Int(i, 2),
                                  reinterpret_cast<const std::uint8_t*>(bytes.data()), damaged);
      Known(e.slot, r.Int(i, 2));
      sent.rows.push_back({e.slot, bytes, r.Int(i, 2), damaged, {}, {}});
      WriteResult written = WriteResult::Of(WriteOutcome::kWritten);
      written.version = r.Int(i, 2);
      sent.outcomes.push_back(Written(e, written, true));
    } else if (outcome == "written") {
      keep.Applied(e.id, r.Int(i, 2));
      Known(e.slot, r.Int(i, 2));
      WriteResult written = WriteResult::Of(WriteOutcome::kWritten);
      written.version = r.Int(i, 2);
      sent.outcomes.push_back(Written(e, written, false));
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
  Known(e.slot, theirs.version);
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

bool ServerLink::Replicated() {
  const Result r = m_connection.Exec("SELECT pg_logical_emit_message(true, 'q7', 'looked up')", {},
                                     m_limits.writeMs);
  if (r.Ok()) return !m_connection.Warned();
  // A server that does not let its users write such a message is as sure as its own commits.
  const std::string state = r.SqlState();
  return m_connection.Connected() &&
         (state == sqlstate::kInsufficientPrivilege || state == sqlstate::kUndefinedFunction);
}

ServerLink::Sent ServerLink::Resolve(const std::vector<core::OutboxEntry>& batch,
                                     std::int64_t sentAtMs) {
  Sent sent;
  // The server ends any statement within its own limit, on the computer's clock as the server's:
  // once that has passed, what the history says about the changes is final.
  const std::int64_t settled = sentAtMs + m_limits.writeMs + 500;
  std::string why = m_connection.Error();
  // A server that is gone gets one connection's time after that, then the user is told.
  const std::int64_t giveUp = settled + m_limits.connectMs;
  std::string ids = "{";
  for (std::size_t i = 0; i < batch.size(); ++i) ids += (i ? "," : "") + batch[i].id;
  ids += "}";
  while (core::RealClock().SteadyMs() < giveUp && !Aborted()) {
    Pause(static_cast<int>(std::max<std::int64_t>(settled - core::RealClock().SteadyMs(), 0)));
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
    // What this server holds may not be on its synchronous standby yet: a message written now
    // commits once the standby has everything before it, or comes back with the warning.
    if (found.Rows() > 0 && !Replicated()) continue;
    std::map<std::string, std::int64_t> applied;
    for (int i = 0; i < found.Rows(); ++i) applied[found.Bytes(i, 0)] = found.Int(i, 1);
    core::CopyChange keep;
    for (const core::OutboxEntry& e : batch) {
      const auto it = applied.find(e.id);
      if (it != applied.end()) {
        keep.Applied(e.id, it->second);
        Known(e.slot, it->second);
        WriteResult written = WriteResult::Of(WriteOutcome::kWritten);
        written.version = it->second;
        sent.outcomes.push_back(Written(e, written, false));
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

}  // namespace q7::team
