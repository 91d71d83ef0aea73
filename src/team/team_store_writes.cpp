// The team store's writes, on the window's side: a change goes into this computer's copy first,
// and is answered by the server when one is there to go to, or kept there to be sent; what the
// window is told of the outbox and its conflicts.
#include <cstring>

#include "server_rows.h"
#include "team_store.h"
#include "team_texts.h"

namespace q7::team {

using core::WriteOutcome;
using core::WriteResult;

std::optional<WriteResult> TeamStore::Refused(const core::SlotChange& change) {
  if (!m_mayWrite) return ReadOnlyWrite();
  if (m_copy.ServerDamaged(change.index)) return DamagedWrite(change.index);
  return std::nullopt;
}

std::optional<core::OutboxEntry> TeamStore::Queue(const core::SlotChange& change,
                                                  const std::string& id,
                                                  const core::WriteDone& done) {
  const bool kept = m_copy.Durable();
  const core::OutboxEntry entry = EntryOf(change, id);
  if (!m_copy.Queue(entry, change.replacesWaiting) && kept) {
    // What it was told lives in memory alone from here on.
    NoticeCopyLost();
    if (!m_reached) {
      m_copy.Commit(core::CopyChange().DropEntry(entry.id));
      ShowSlot(change.index);
      done(WriteResult::Failed(CopyLostText(m_copy.Path())));
      return std::nullopt;
    }
  }
  return entry;
}

void TeamStore::AwaitAnswer(const std::string& id, const core::SlotChange& change,
                            const core::WriteDone& done) {
  m_waiting[id] = {change, done};
  // The link sends it at once. Should it have lost the server before the window heard of it,
  // nothing would answer until the server is back: it tries the server now instead, and answers
  // when it is still gone.
  Post([this] {
    if (!m_link.Online()) TryServerOnLink();
  });
  if (!HasWake()) WaitUntil([this, id] { return m_waiting.count(id) == 0; });
}

void TeamStore::TryServerOnLink() {
  std::vector<SlotState> rows;
  std::string why;
  const bool back = m_link.ReconnectNow(&rows, &why);
  if (back) m_linkReached = true;
  if (!back) AnswerWaitingOnLink(m_link.Refused() ? why : NoLinkText(m_link.Location(), why));
  Reply([this, back, rows = std::move(rows)] {
    ApplyRows(rows);
    if (back) ApplyLinkChange(true, {});
  });
}

void TeamStore::Submit(const core::SlotChange& change, const core::WriteDone& done) {
  std::uint8_t* slot = Slot(change.index);
  if (slot == nullptr || !m_loaded) {
    // Nothing to write to: the change lives in memory only, as with no database file.
    if (slot) std::memcpy(slot, change.bytes.data(), core::kSlotSize);
    done(WriteResult::Of(WriteOutcome::kNotWritten));
    return;
  }
  if (const std::optional<WriteResult> refused = Refused(change)) {
    done(*refused);
    return;
  }
  // A change that goes first to a server that is there is answered by it; any other waits in
  // the copy, and the user goes on. The link knows which are answered before it can send them.
  const bool answered =
      !m_copy.Durable() || (m_reached && m_copy.Ahead(change.index, change.replacesWaiting) == 0);
  const std::string id = NewChangeId(m_random);
  if (answered) {
    std::lock_guard lock(m_mutex);
    m_answered.insert(id);
  }
  const std::optional<core::OutboxEntry> entry = Queue(change, id, done);
  if (!entry) {
    std::lock_guard lock(m_mutex);
    m_answered.erase(id);
    return;
  }
  if (!m_reached && !m_copy.Durable()) {
    // Nothing here keeps a change without the server: it goes to the server, tried again now
    // while the user waits, or it does not happen.
    AwaitAnswer(entry->id, change, done);
    return;
  }
  m_unsaved[static_cast<std::size_t>(change.index)] = false;
  ShowSlot(change.index);
  m_news.outbox = true;
  Wake();
  if (!answered) {
    done(WriteResult::Of(WriteOutcome::kQueued));
    if (m_reached) Post([] {});
    return;
  }
  AwaitAnswer(entry->id, change, done);
}

void TeamStore::ApplySent(const ServerLink::Sent& sent) {
  ApplyRows(sent.rows);
  for (const ServerLink::Outcome& o : sent.outcomes) {
    // The device holds the version a programming result made when the result was made on the
    // record the run sent and stayed there; otherwise the version the run sent, older than the
    // row's. An emptied record was programmed as no device.
    if (o.result.Written() && ValidSlot(o.slot)) {
      std::int64_t& programmed = m_programmed[static_cast<std::size_t>(o.slot)];
      if (o.kind == core::WriteKind::kProgramming)
        programmed = o.onRunBase && !o.moved ? o.result.version : o.runBase;
      else if (o.kind == core::WriteKind::kDeletion)
        programmed = kNotProgrammed;
    }
    const auto it = m_waiting.find(o.id);
    if (it == m_waiting.end()) {
      ShowSlot(o.slot);
      continue;
    }
    const WaitingWrite w = it->second;
    m_waiting.erase(it);
    // The user hears of this one now, and answers it in the window: it leaves the outbox, unless
    // it stays there to be sent again (a commit the server could not confirm).
    if (!o.result.Kept()) m_copy.Commit(core::CopyChange().DropEntry(o.id));
    ShowSlot(o.slot);
    // The record that holds a taken code is shown as the server holds it.
    if (o.result.codeHolder > 0) ShowSlot(o.result.codeHolder - 1);
    if (o.result.outcome == WriteOutcome::kWriteFailed) KeepInMemory(w.change);
    w.done(o.result);
  }
  if (sent.lost) ApplyLinkChange(false, sent.why);
  m_news.outbox = true;
}

void TeamStore::AnswerWaitingOnLink(const std::string& why) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(m_mutex);
    ids.assign(m_answered.begin(), m_answered.end());
    m_answered.clear();
  }
  if (ids.empty()) return;
  const bool kept = m_copy.Durable();
  if (!kept) {
    // Nothing here keeps them: they did not happen, and are not sent later behind the user's
    // back, so they leave the outbox before the link can send anything again.
    core::CopyChange drop;
    for (const std::string& id : ids) drop.DropEntry(id);
    m_copy.Commit(drop);
  }
  Reply([this, ids, why, kept] { AnswerWaitingWrites(ids, why, kept); });
}

void TeamStore::AnswerWaitingWrites(const std::vector<std::string>& ids, const std::string& why,
                                    bool kept) {
  for (const std::string& id : ids) {
    const auto it = m_waiting.find(id);
    if (it == m_waiting.end()) continue;
    const WaitingWrite w = it->second;
    m_waiting.erase(it);
    if (kept) {
      w.done(WriteResult::Of(WriteOutcome::kQueued));
      continue;
    }
    ShowSlot(w.change.index);
    KeepInMemory(w.change);
    w.done(WriteResult::Failed(why));
  }
  m_news.outbox = true;
}

void TeamStore::KeepInMemory(const core::SlotChange& change) {
  if (!change.keepOnFailure) return;
  std::memcpy(Slot(change.index), change.bytes.data(), core::kSlotSize);
  m_unsaved[static_cast<std::size_t>(change.index)] = true;
}

std::vector<int> TeamStore::UnsavedSlots() const {
  std::vector<int> slots;
  for (std::size_t i = 0; i < m_unsaved.size(); ++i) {
    if (m_unsaved[i]) slots.push_back(static_cast<int>(i));
  }
  return slots;
}

WriteResult TeamStore::Write(int index, core::WriteKind kind) {
  const std::uint8_t* slot = Slot(index);
  if (slot == nullptr) return WriteResult::Of(WriteOutcome::kNotWritten);
  core::SlotChange change;
  change.index = index;
  change.kind = kind;
  std::memcpy(change.bytes.data(), slot, core::kSlotSize);
  // The defaults are the values entered last, by whoever it was; a record is written only over
  // the version it was read at.
  change.expected = kind == core::WriteKind::kDefaults ? core::kAnyVersion : Version(index);
  change.base = change.expected;
  WriteResult result;
  bool answered = false;
  Submit(change, [&](const WriteResult& r) {
    result = r;
    answered = true;
  });
  WaitUntil([&answered] { return answered; });
  return result;
}

void TeamStore::RevertSlot(int index, const std::uint8_t* bytes) {
  // What the home holds is the copy's: others' changes that arrived during the write are in it,
  // and `bytes` (read before the write) may lack them.
  (void)bytes;
  if (Slot(index) == nullptr) return;
  m_unsaved[static_cast<std::size_t>(index)] = false;
  ShowSlot(index);
}

core::OutboxCount TeamStore::Waiting() const {
  // Changes of records: the defaults that a save sends along are no change the user counts.
  core::OutboxCount count;
  for (const int slot : m_copy.OutboxSlots()) count.changes += slot != core::kDefaultsSlot;
  count.conflicts = static_cast<int>(m_copy.Conflicts().size());
  return count;
}

core::SlotMark TeamStore::Mark(int index) const {
  if (m_copy.ConflictOf(index)) return core::SlotMark::kConflict;
  return m_copy.HasChanges(index) ? core::SlotMark::kWaiting : core::SlotMark::kNone;
}

std::vector<core::SlotMark> TeamStore::Marks() const {
  const std::vector<int> waiting = m_copy.OutboxSlots();
  if (waiting.empty()) return {};
  std::vector<core::SlotMark> marks(core::kRecordCount, core::SlotMark::kNone);
  for (const int slot : waiting) {
    if (slot < core::kRecordCount) marks[static_cast<std::size_t>(slot)] = core::SlotMark::kWaiting;
  }
  for (const auto& [slot, conflict] : m_copy.Conflicts()) {
    if (slot < core::kRecordCount)
      marks[static_cast<std::size_t>(slot)] = core::SlotMark::kConflict;
  }
  return marks;
}

core::ProgrammedAs TeamStore::ProgrammedOf(int index, const core::WriteKind* newestWaiting) const {
  const auto i = static_cast<std::size_t>(index);
  // A programming result kept in memory, or waiting to be sent: the device got what the record
  // shows (a run sends the record as shown). Any other waiting change is newer than any device.
  if (m_unsaved[i]) return core::ProgrammedAs::kCurrent;
  if (newestWaiting) {
    return *newestWaiting == core::WriteKind::kProgramming ? core::ProgrammedAs::kCurrent
                                                           : core::ProgrammedAs::kChanged;
  }
  // The history names no programming, or was not read (the copy's records, before the server
  // answers): the record's dates decide.
  if (m_programmed[i] < 0) return core::ProgrammedAs::kDates;
  return m_programmed[i] == m_versions[i] ? core::ProgrammedAs::kCurrent
                                          : core::ProgrammedAs::kChanged;
}

std::vector<core::ProgrammedAs> TeamStore::ProgrammedStates() const {
  if (!m_loaded) return {};
  const std::map<int, core::WriteKind> waiting = m_copy.NewestWaitingKinds();
  std::vector<core::ProgrammedAs> states(core::kRecordCount, core::ProgrammedAs::kDates);
  for (int index = 0; index < core::kRecordCount; ++index) {
    const auto it = waiting.find(index);
    states[static_cast<std::size_t>(index)] =
        ProgrammedOf(index, it == waiting.end() ? nullptr : &it->second);
  }
  return states;
}

core::ProgrammedAs TeamStore::Programmed(int index) const {
  if (!m_loaded || index < 0 || index >= core::kRecordCount) return core::ProgrammedAs::kDates;
  const std::map<int, core::WriteKind> waiting = m_copy.NewestWaitingKinds();
  const auto it = waiting.find(index);
  return ProgrammedOf(index, it == waiting.end() ? nullptr : &it->second);
}

core::HomeLink TeamStore::Link() const {
  core::HomeLink link;
  link.reached = m_reached;
  link.trying = m_loading;
  link.refused = !m_reached && m_refusedLogin;
  if (!m_reached) {
    link.copyFrom = m_copy.Loaded() ? LocalTime(m_copy.SyncedAt()) : std::string();
    link.why = m_offlineWhy;
  }
  return link;
}

std::vector<core::WaitingConflict> TeamStore::WaitingConflicts() const {
  std::vector<core::WaitingConflict> list;
  for (const auto& [slot, conflict] : m_copy.Conflicts()) {
    core::WaitingConflict c;
    c.slot = slot;
    c.conflict = conflict;
    // The change that met the home's version is the record's oldest one.
    for (const core::OutboxEntry& e : m_copy.Outbox()) {
      if (e.slot != slot) continue;
      c.programming = e.kind == core::WriteKind::kProgramming;
      break;
    }
    m_copy.ShownSlot(slot, c.mine.data());
    m_copy.ServerSlot(slot, c.theirs.data());
    list.push_back(std::move(c));
  }
  return list;
}

void TeamStore::TakeHomeVersion(int index) {
  if (Slot(index) == nullptr) return;
  // The record's changes give way to the home's version, but not the programming results made
  // after the change that met it: a device holds each of them, and they go onto the home's
  // version as every programming result does.
  core::CopyChange change;
  change.Drop(index);
  bool first = true;
  for (const core::OutboxEntry& e : m_copy.Outbox()) {
    if (e.slot != index) continue;
    if (!first && e.kind == core::WriteKind::kProgramming) change.Queue(e);
    first = false;
  }
  m_copy.Commit(change);
  m_unsaved[static_cast<std::size_t>(index)] = false;
  ShowSlot(index);
  m_news.outbox = true;
  Wake();
}

}  // namespace q7::team
