#include "copy/team_copy_state.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace q7::core {

namespace {

// A record's steps: a kind (one byte), then its fields, little-endian; a text is its length
// (two bytes) and its bytes.
enum Step : std::uint8_t {
  kSnapshot = 1,
  kServer,
  kQueue,
  kApplied,
  kConflict,
  kDrop,
  kDropEntry,
  kStamp,
  kDatabaseId,
  kQueued,  // in names only
  kSynced,  // from format 3 on
};
constexpr std::uint8_t kDamagedFlag = 1;

void Put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  PutLittleEndian(out, v, bytes);
}
void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
  const std::size_t n = std::min<std::size_t>(text.size(), 0xffff);
  Put(out, n, 2);
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}
void PutBytes(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t n) {
  out.insert(out.end(), bytes, bytes + n);
}

// Reads steps back; every read is bounded, and a step that does not fit makes the reader fail.
class Reader {
 public:
  Reader(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(n) {}
  bool Done() const { return m_at == m_n; }
  bool Failed() const { return m_failed; }
  std::uint64_t Get(int bytes) {
    if (!Has(static_cast<std::size_t>(bytes))) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t(m_p[m_at + i]) << (8 * i);
    m_at += static_cast<std::size_t>(bytes);
    return v;
  }
  std::int64_t GetI64() { return static_cast<std::int64_t>(Get(8)); }
  std::string GetText() {
    const std::size_t n = static_cast<std::size_t>(Get(2));
    if (!Has(n)) return {};
    std::string text(reinterpret_cast<const char*>(m_p + m_at), n);
    m_at += n;
    return text;
  }
  const std::uint8_t* GetBytes(std::size_t n) {
    if (!Has(n)) return nullptr;
    const std::uint8_t* at = m_p + m_at;
    m_at += n;
    return at;
  }
  int GetSlot() {
    const auto slot = static_cast<int>(Get(2));
    if (slot >= static_cast<int>(kSlotCount)) m_failed = true;
    return slot;
  }

 private:
  bool Has(std::size_t n) {
    if (m_failed || m_n - m_at < n) {
      m_failed = true;
      return false;
    }
    return true;
  }
  const std::uint8_t* m_p;
  std::size_t m_n;
  std::size_t m_at = 0;
  bool m_failed = false;
};

using Unread = std::pair<std::string, int>;

template <typename Match>
void Settle(std::vector<Unread>& unread, Match match) {
  unread.erase(std::remove_if(unread.begin(), unread.end(), match), unread.end());
}

bool ValidKind(std::uint64_t kind) {
  return kind <= static_cast<std::uint64_t>(WriteKind::kBulk);
}

bool ValidConflict(std::uint64_t kind) {
  return kind >= static_cast<std::uint64_t>(ConflictKind::kChanged) &&
         kind <= static_cast<std::uint64_t>(ConflictKind::kOtherDatabase);
}

// Each step is read whole before it is applied; without a state (`s` null) it is only read.
bool ApplySnapshot(CopyState* s, Reader& r) {
  std::string id = r.GetText();
  std::string where = r.GetText();
  const std::int64_t at = r.GetI64();
  const bool writes = r.Get(1) != 0;
  for (std::size_t i = 0; i < kSlotCount && !r.Failed(); ++i) {
    const std::int64_t version = r.GetI64();
    const std::uint64_t flags = r.Get(1);
    const std::uint8_t* bytes = r.GetBytes(kSlotSize);
    if (bytes && s) s->SetServer(static_cast<int>(i), version, bytes, (flags & kDamagedFlag) != 0);
  }
  if (r.Failed()) return false;
  if (!s) return true;
  s->databaseId = std::move(id);
  s->syncedAt = at;
  s->mayWrite = writes;
  s->location = std::move(where);
  s->loaded = true;
  return true;
}

bool ApplyServer(CopyState* s, Reader& r) {
  const int slot = r.GetSlot();
  const std::int64_t version = r.GetI64();
  const std::uint64_t flags = r.Get(1);
  const std::uint8_t* bytes = r.GetBytes(kSlotSize);
  if (r.Failed()) return false;
  if (s) s->SetServer(slot, version, bytes, (flags & kDamagedFlag) != 0);
  return true;
}

bool ApplyQueue(CopyState* s, Reader& r) {
  OutboxEntry e;
  e.id = r.GetText();
  e.slot = r.GetSlot();
  const std::uint64_t kind = r.Get(1);
  e.base = r.GetI64();
  e.runBase = r.GetI64();
  e.madeAt = r.GetI64();
  const std::uint8_t* bytes = r.GetBytes(kSlotSize);
  if (r.Failed() || !ValidKind(kind) || e.id.empty()) return false;
  if (!s) return true;
  e.kind = static_cast<WriteKind>(kind);
  std::memcpy(e.bytes.data(), bytes, kSlotSize);
  // A change is made from the record as shown, so it holds every unread one of its record too.
  Settle(s->unread, [slot = e.slot](const Unread& u) { return u.second == slot; });
  s->outbox.push_back(std::move(e));
  return true;
}

bool ApplyConflict(CopyState* s, Reader& r) {
  const int slot = r.GetSlot();
  const std::uint64_t kind = r.Get(1);
  SlotConflict c;
  c.serverVersion = r.GetI64();
  c.holder = static_cast<int>(r.Get(4));
  c.by = r.GetText();
  c.at = r.GetText();
  c.text = r.GetText();
  if (r.Failed() || !ValidConflict(kind)) return false;
  c.kind = static_cast<ConflictKind>(kind);
  if (s) s->conflicts[slot] = std::move(c);
  return true;
}

bool ApplyDrop(CopyState* s, Reader& r) {
  const int slot = r.GetSlot();
  if (!r.Failed() && s) s->Drop(slot);
  return !r.Failed();
}

bool ApplyDropEntry(CopyState* s, Reader& r) {
  const std::string id = r.GetText();
  if (!r.Failed() && s) s->DropEntry(id);
  return !r.Failed();
}

bool ApplyDatabaseId(CopyState* s, Reader& r) {
  std::string id = r.GetText();
  if (!r.Failed() && s) s->databaseId = std::move(id);
  return !r.Failed();
}

bool ApplySynced(CopyState* s, Reader& r) {
  std::string mark = r.GetText();
  const bool writes = r.Get(1) != 0;
  std::string where = r.GetText();
  if (r.Failed()) return false;
  if (!s) return true;
  s->mark = std::move(mark);
  s->mayWrite = writes;
  s->location = std::move(where);
  return true;
}

bool ApplyOne(CopyState* s, Reader& r) {
  switch (r.Get(1)) {
    case kSnapshot:
      return ApplySnapshot(s, r);
    case kServer:
      return ApplyServer(s, r);
    case kQueue:
      return ApplyQueue(s, r);
    case kApplied: {
      const std::string id = r.GetText();
      const std::int64_t version = r.GetI64();
      if (!r.Failed() && s) s->Applied(id, version);
      return !r.Failed();
    }
    case kConflict:
      return ApplyConflict(s, r);
    case kDrop:
      return ApplyDrop(s, r);
    case kDropEntry:
      return ApplyDropEntry(s, r);
    case kStamp: {
      const std::int64_t at = r.GetI64();
      if (!r.Failed() && s) s->syncedAt = at;
      return !r.Failed();
    }
    case kDatabaseId:
      return ApplyDatabaseId(s, r);
    case kSynced:
      return ApplySynced(s, r);
    default:
      return false;
  }
}

// A record's names: its drops and its database as the steps have them, and for each change it
// queues a kQueued name, the change's id and slot.
bool ApplyName(CopyState* s, Reader& r) {
  switch (r.Get(1)) {
    case kQueued: {
      std::string id = r.GetText();
      const int slot = r.GetSlot();
      if (r.Failed() || id.empty()) return false;
      if (s) s->unread.emplace_back(std::move(id), slot);
      return true;
    }
    case kDrop:
      return ApplyDrop(s, r);
    case kDropEntry:
      return ApplyDropEntry(s, r);
    case kDatabaseId:
      return ApplyDatabaseId(s, r);
    default:
      return false;
  }
}

template <typename Step>
bool ApplyAll(CopyState* s, const std::uint8_t* bytes, std::size_t size, Step step) {
  Reader r(bytes, size);
  while (!r.Done()) {
    if (!step(s, r) || r.Failed()) return false;
  }
  return true;
}

}  // namespace

void PutLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void CopyState::SetServer(int slot, std::int64_t version, const std::uint8_t* bytes,
                          bool isDamaged) {
  const auto i = static_cast<std::size_t>(slot);
  std::memcpy(server.data() + i * kSlotSize, bytes, kSlotSize);
  versions[i] = version;
  damaged[i] = isDamaged;
}

void CopyState::Applied(const std::string& id, std::int64_t version) {
  Settle(unread, [&id](const Unread& u) { return u.first == id; });
  auto it = std::find_if(outbox.begin(), outbox.end(),
                         [&id](const OutboxEntry& e) { return e.id == id; });
  if (it == outbox.end()) return;
  const OutboxEntry done = *it;
  const std::size_t position = static_cast<std::size_t>(it - outbox.begin());
  outbox.erase(it);
  // A newer version read meanwhile stays: it is what the server holds.
  if (versions[static_cast<std::size_t>(done.slot)] <= version)
    SetServer(done.slot, version, done.bytes.data(), false);
  if (done.base == kAnyVersion) return;
  becameOf[done.slot][done.base] = version;
  // The record's later changes were made on top of this one, and a device programmed with the
  // record as this change left it got this version.
  for (std::size_t k = position; k < outbox.size(); ++k) {
    OutboxEntry& later = outbox[k];
    if (later.slot != done.slot) continue;
    if (later.base == done.base) later.base = version;
    if (later.kind == WriteKind::kProgramming && later.runBase == done.base)
      later.runBase = version;
  }
}

std::int64_t CopyState::Rebased(int slot, std::int64_t base) const {
  const auto it = becameOf.find(slot);
  if (base == kAnyVersion || it == becameOf.end()) return base;
  // Each step of the chain is a later version: the walk ends.
  for (auto step = it->second.find(base); step != it->second.end(); step = it->second.find(base))
    base = step->second;
  return base;
}

void CopyState::DropEntry(const std::string& id) {
  Settle(unread, [&id](const Unread& u) { return u.first == id; });
  auto it = std::find_if(outbox.begin(), outbox.end(),
                         [&id](const OutboxEntry& e) { return e.id == id; });
  if (it == outbox.end()) return;
  const int slot = it->slot;
  outbox.erase(it);
  if (std::none_of(outbox.begin(), outbox.end(),
                   [slot](const OutboxEntry& e) { return e.slot == slot; }))
    conflicts.erase(slot);
}

void CopyState::Drop(int slot) {
  Settle(unread, [slot](const Unread& u) { return u.second == slot; });
  outbox.erase(std::remove_if(outbox.begin(), outbox.end(),
                              [slot](const OutboxEntry& e) { return e.slot == slot; }),
               outbox.end());
  conflicts.erase(slot);
}

bool CopyState::Apply(const std::uint8_t* steps, std::size_t size) {
  return ApplyAll(this, steps, size, ApplyOne);
}

bool CopyState::Reads(const std::uint8_t* steps, std::size_t size) {
  return ApplyAll(nullptr, steps, size, ApplyOne);
}

bool CopyState::ApplyNames(const std::uint8_t* names, std::size_t size) {
  // Read whole first: names half applied would drop changes on the word of damaged bytes.
  return ReadsNames(names, size) && ApplyAll(this, names, size, ApplyName);
}

bool CopyState::ReadsNames(const std::uint8_t* names, std::size_t size) {
  return ApplyAll(nullptr, names, size, ApplyName);
}

std::vector<CopyChange> WholeRecords(const CopyState& s) {
  std::vector<CopyChange> records;
  if (s.loaded) {
    CopyChange snapshot;
    std::vector<std::uint8_t>& steps = snapshot.m_steps;
    steps.reserve(kSlotCount * (kSlotSize + 9) + 64);
    Put(steps, kSnapshot, 1);
    PutText(steps, s.databaseId);
    PutText(steps, s.location);
    Put(steps, static_cast<std::uint64_t>(s.syncedAt), 8);
    Put(steps, s.mayWrite ? 1 : 0, 1);
    for (std::size_t i = 0; i < kSlotCount; ++i) {
      Put(steps, static_cast<std::uint64_t>(s.versions[i]), 8);
      Put(steps, s.damaged[i] ? kDamagedFlag : 0, 1);
      PutBytes(steps, s.server.data() + i * kSlotSize, kSlotSize);
    }
    if (!s.mark.empty()) {
      Put(steps, kSynced, 1);
      PutText(steps, s.mark);
      Put(steps, s.mayWrite ? 1 : 0, 1);
      PutText(steps, s.location);
    }
    // Should the server's side be lost, the database its changes belong to is still known.
    Put(snapshot.m_names, kDatabaseId, 1);
    PutText(snapshot.m_names, s.databaseId);
    records.push_back(std::move(snapshot));
  } else if (!s.databaseId.empty()) {
    records.push_back(std::move(CopyChange().DatabaseId(s.databaseId)));
  }
  for (const OutboxEntry& e : s.outbox) records.push_back(std::move(CopyChange().Queue(e)));
  if (!s.conflicts.empty()) {
    CopyChange conflicts;
    for (const auto& [slot, c] : s.conflicts) conflicts.Conflict(slot, c);
    records.push_back(std::move(conflicts));
  }
  return records;
}

// --- the steps of a change ---

CopyChange& CopyChange::Server(int slot, std::int64_t version, const std::uint8_t* bytes,
                               bool damaged) {
  Put(m_steps, kServer, 1);
  Put(m_steps, static_cast<std::uint64_t>(slot), 2);
  Put(m_steps, static_cast<std::uint64_t>(version), 8);
  Put(m_steps, damaged ? kDamagedFlag : 0, 1);
  PutBytes(m_steps, bytes, kSlotSize);
  return *this;
}

CopyChange& CopyChange::Queue(const OutboxEntry& e) {
  Put(m_steps, kQueue, 1);
  PutText(m_steps, e.id);
  Put(m_steps, static_cast<std::uint64_t>(e.slot), 2);
  Put(m_steps, static_cast<std::uint64_t>(e.kind), 1);
  Put(m_steps, static_cast<std::uint64_t>(e.base), 8);
  Put(m_steps, static_cast<std::uint64_t>(e.runBase), 8);
  Put(m_steps, static_cast<std::uint64_t>(e.madeAt), 8);
  PutBytes(m_steps, e.bytes.data(), kSlotSize);
  Put(m_names, kQueued, 1);
  PutText(m_names, e.id);
  Put(m_names, static_cast<std::uint64_t>(e.slot), 2);
  return *this;
}

CopyChange& CopyChange::Applied(const std::string& id, std::int64_t version) {
  Put(m_steps, kApplied, 1);
  PutText(m_steps, id);
  Put(m_steps, static_cast<std::uint64_t>(version), 8);
  return *this;
}

CopyChange& CopyChange::Conflict(int slot, const SlotConflict& c) {
  Put(m_steps, kConflict, 1);
  Put(m_steps, static_cast<std::uint64_t>(slot), 2);
  Put(m_steps, static_cast<std::uint64_t>(c.kind), 1);
  Put(m_steps, static_cast<std::uint64_t>(c.serverVersion), 8);
  Put(m_steps, static_cast<std::uint64_t>(c.holder), 4);
  PutText(m_steps, c.by);
  PutText(m_steps, c.at);
  PutText(m_steps, c.text);
  return *this;
}

CopyChange& CopyChange::Drop(int slot) {
  for (std::vector<std::uint8_t>* out : {&m_steps, &m_names}) {
    Put(*out, kDrop, 1);
    Put(*out, static_cast<std::uint64_t>(slot), 2);
  }
  return *this;
}

CopyChange& CopyChange::DropEntry(const std::string& id) {
  for (std::vector<std::uint8_t>* out : {&m_steps, &m_names}) {
    Put(*out, kDropEntry, 1);
    PutText(*out, id);
  }
  return *this;
}

CopyChange& CopyChange::Stamp(std::int64_t syncedAt) {
  Put(m_steps, kStamp, 1);
  Put(m_steps, static_cast<std::uint64_t>(syncedAt), 8);
  return *this;
}

CopyChange& CopyChange::Synced(const std::string& mark, bool mayWrite,
                               const std::string& location) {
  Put(m_steps, kSynced, 1);
  PutText(m_steps, mark);
  Put(m_steps, mayWrite ? 1 : 0, 1);
  PutText(m_steps, location);
  return *this;
}

CopyChange& CopyChange::DatabaseId(const std::string& id) {
  for (std::vector<std::uint8_t>* out : {&m_steps, &m_names}) {
    Put(*out, kDatabaseId, 1);
    PutText(*out, id);
  }
  return *this;
}

}  // namespace q7::core
