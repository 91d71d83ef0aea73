// The team store's bulk changes: many records changed at once go into this computer's copy in
// one step and reach the server from its outbox, a batch a round trip, each with the version it
// was made from and its change id, as changes made without the server do.
#include <ctime>

#include "server_link.h"
#include "team_store.h"
#include "team_texts.h"

namespace q7::team {

using core::WriteOutcome;
using core::WriteResult;

core::OutboxEntry TeamStore::EntryOf(const core::SlotChange& change, const std::string& id) {
  core::OutboxEntry entry;
  entry.id = id;
  entry.slot = change.index;
  entry.kind = change.kind;
  entry.base = change.expected;
  entry.runBase = change.base;
  entry.madeAt = static_cast<std::int64_t>(std::time(nullptr));
  entry.bytes = change.bytes;
  return entry;
}

void TeamStore::NoticeCopyLost() {
  if (!m_notify || m_copyNoticed) return;
  m_copyNoticed = true;
  m_notify({core::RefusalKind::kDatabase, CopyLostText(m_copy.Path())});
}

void TeamStore::SubmitBatch(const std::vector<core::SlotChange>& changes, const BatchDone& done) {
  if (!m_loaded || !m_copy.Durable()) {
    DeviceStore::SubmitBatch(changes, done);
    return;
  }
  std::vector<core::OutboxEntry> entries;
  std::vector<std::size_t> kept;  // the place in `changes` of each entry
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const core::SlotChange& change = changes[i];
    if (Slot(change.index) == nullptr) {
      done(i, WriteResult::Of(WriteOutcome::kNotWritten));
    } else if (const std::optional<WriteResult> refused = Refused(change)) {
      done(i, *refused);
    } else {
      entries.push_back(EntryOf(change, NewChangeId(m_random)));
      kept.push_back(i);
    }
  }
  if (entries.empty()) return;
  if (!m_copy.QueueAll(entries)) {
    // Kept in memory alone from here on: with the server there they are sent now, as a single
    // change would be; without it they did not happen.
    NoticeCopyLost();
    if (!m_reached) {
      core::CopyChange drop;
      for (const core::OutboxEntry& e : entries) drop.DropEntry(e.id);
      m_copy.Commit(drop);
      for (const std::size_t i : kept) done(i, WriteResult::Failed(CopyLostText(m_copy.Path())));
      return;
    }
  }
  for (const core::OutboxEntry& e : entries) {
    m_unsaved[static_cast<std::size_t>(e.slot)] = false;
    ShowSlot(e.slot);
  }
  m_news.outbox = true;
  Wake();
  for (const std::size_t i : kept) done(i, WriteResult::Of(WriteOutcome::kQueued));
  // The link sends them at once.
  if (m_reached) Post([] {});
}

}  // namespace q7::team
