#include "database/team_copy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "database/database_files.h"
#include "database/device_database.h"
#include "database/slot_journal.h"
#include "text/store_texts.h"

namespace q7::core {

namespace {

// The file: a header (magic, format, 8 bytes kept zero), then records. A record is its length
// (u32), its steps, and an XXH64 of both seeded with the record's offset in the file, all
// little-endian. The first record of a file written whole holds a snapshot of the server's side.
constexpr std::uint32_t kMagic = 0x43543751;  // "Q7TC"
constexpr std::uint32_t kFormat = 1;
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kRecordFrame = 4 + 8;
constexpr std::size_t kMaxRecord = 64u << 20;
constexpr std::uint64_t kMaxFile = 256u << 20;
// Appended records beyond this are folded into a file written whole.
constexpr std::uint64_t kRewriteAfter = 4u << 20;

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
};
constexpr std::uint8_t kDamagedFlag = 1;

void Put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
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

bool ValidKind(std::uint64_t kind) {
  return kind <= static_cast<std::uint64_t>(WriteKind::kProgramming);
}

bool ValidConflict(std::uint64_t kind) {
  return kind >= static_cast<std::uint64_t>(ConflictKind::kChanged) &&
         kind <= static_cast<std::uint64_t>(ConflictKind::kOtherDatabase);
}

std::uint64_t Get64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t(p[i]) << (8 * i);
  return v;
}

std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::vector<std::uint8_t> Framed(const std::vector<std::uint8_t>& steps, std::uint64_t offset) {
  std::vector<std::uint8_t> record;
  record.reserve(steps.size() + kRecordFrame);
  Put(record, steps.size(), 4);
  record.insert(record.end(), steps.begin(), steps.end());
  Put(record, ContentHash(record.data(), record.size(), offset), 8);
  return record;
}

// Whether a whole record with a right checksum lies at `at`.
bool RecordAt(const std::vector<std::uint8_t>& file, std::size_t at, std::size_t* length) {
  if (file.size() - at < kRecordFrame) return false;
  const std::size_t n = Get32(file.data() + at);
  if (n > kMaxRecord || n > file.size() - at - kRecordFrame) return false;
  if (ContentHash(file.data() + at, 4 + n, at) != Get64(file.data() + at + 4 + n)) return false;
  *length = n;
  return true;
}

}  // namespace

struct TeamCopy::State {
  std::vector<std::uint8_t> server = std::vector<std::uint8_t>(kImageSize, 0);
  std::vector<std::int64_t> versions = std::vector<std::int64_t>(kSlotCount, -1);
  std::vector<bool> damaged = std::vector<bool>(kSlotCount, false);
  std::vector<OutboxEntry> outbox;
  std::map<int, SlotConflict> conflicts;
  std::string databaseId;
  std::int64_t syncedAt = 0;
  bool loaded = false;
  bool mayWrite = false;
  std::string location;

  void SetServer(int slot, std::int64_t version, const std::uint8_t* bytes, bool isDamaged) {
    const auto i = static_cast<std::size_t>(slot);
    std::memcpy(server.data() + i * kSlotSize, bytes, kSlotSize);
    versions[i] = version;
    damaged[i] = isDamaged;
  }
  void Applied(const std::string& id, std::int64_t version) {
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
    // The record's later changes were made on top of this one.
    for (std::size_t k = position; k < outbox.size(); ++k) {
      if (outbox[k].slot == done.slot && outbox[k].base == done.base) outbox[k].base = version;
    }
  }
  void DropEntry(const std::string& id) {
    auto it = std::find_if(outbox.begin(), outbox.end(),
                           [&id](const OutboxEntry& e) { return e.id == id; });
    if (it == outbox.end()) return;
    const int slot = it->slot;
    outbox.erase(it);
    if (std::none_of(outbox.begin(), outbox.end(),
                     [slot](const OutboxEntry& e) { return e.slot == slot; }))
      conflicts.erase(slot);
  }
  void Drop(int slot) {
    outbox.erase(std::remove_if(outbox.begin(), outbox.end(),
                                [slot](const OutboxEntry& e) { return e.slot == slot; }),
                 outbox.end());
    conflicts.erase(slot);
  }
  // Applies the steps of one record; false when they do not read as steps.
  bool Apply(const std::uint8_t* steps, std::size_t size);
  bool ApplyOne(Reader& r);
};

bool TeamCopy::State::Apply(const std::uint8_t* steps, std::size_t size) {
  Reader r(steps, size);
  while (!r.Done()) {
    if (!ApplyOne(r) || r.Failed()) return false;
  }
  return true;
}

bool TeamCopy::State::ApplyOne(Reader& r) {
  switch (r.Get(1)) {
    case kSnapshot: {
      std::string id = r.GetText();
      std::string where = r.GetText();
      const std::int64_t at = r.GetI64();
      const bool writes = r.Get(1) != 0;
      for (std::size_t i = 0; i < kSlotCount && !r.Failed(); ++i) {
        const std::int64_t version = r.GetI64();
        const std::uint64_t flags = r.Get(1);
        const std::uint8_t* bytes = r.GetBytes(kSlotSize);
        if (bytes) SetServer(static_cast<int>(i), version, bytes, (flags & kDamagedFlag) != 0);
      }
      databaseId = std::move(id);
      syncedAt = at;
      mayWrite = writes;
      location = std::move(where);
      loaded = true;
      return true;
    }
    case kServer: {
      const int slot = r.GetSlot();
      const std::int64_t version = r.GetI64();
      const std::uint64_t flags = r.Get(1);
      const std::uint8_t* bytes = r.GetBytes(kSlotSize);
      if (r.Failed()) return false;
      SetServer(slot, version, bytes, (flags & kDamagedFlag) != 0);
      return true;
    }
    case kQueue: {
      OutboxEntry e;
      e.id = r.GetText();
      e.slot = r.GetSlot();
      const std::uint64_t kind = r.Get(1);
      e.base = r.GetI64();
      e.runBase = r.GetI64();
      e.madeAt = r.GetI64();
      const std::uint8_t* bytes = r.GetBytes(kSlotSize);
      if (r.Failed() || !ValidKind(kind) || e.id.empty()) return false;
      e.kind = static_cast<WriteKind>(kind);
      std::memcpy(e.bytes.data(), bytes, kSlotSize);
      outbox.push_back(std::move(e));
      return true;
    }
    case kApplied: {
      const std::string id = r.GetText();
      const std::int64_t version = r.GetI64();
      if (r.Failed()) return false;
      Applied(id, version);
      return true;
    }
    case kConflict: {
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
      conflicts[slot] = std::move(c);
      return true;
    }
    case kDrop: {
      const int slot = r.GetSlot();
      if (r.Failed()) return false;
      Drop(slot);
      return true;
    }
    case kDropEntry: {
      const std::string id = r.GetText();
      if (r.Failed()) return false;
      DropEntry(id);
      return true;
    }
    case kStamp:
      syncedAt = r.GetI64();
      return !r.Failed();
    case kDatabaseId:
      databaseId = r.GetText();
      return !r.Failed();
    default:
      return false;
  }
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
  Put(m_steps, kDrop, 1);
  Put(m_steps, static_cast<std::uint64_t>(slot), 2);
  return *this;
}

CopyChange& CopyChange::DropEntry(const std::string& id) {
  Put(m_steps, kDropEntry, 1);
  PutText(m_steps, id);
  return *this;
}

CopyChange& CopyChange::Stamp(std::int64_t syncedAt) {
  Put(m_steps, kStamp, 1);
  Put(m_steps, static_cast<std::uint64_t>(syncedAt), 8);
  return *this;
}

CopyChange& CopyChange::DatabaseId(const std::string& id) {
  Put(m_steps, kDatabaseId, 1);
  PutText(m_steps, id);
  return *this;
}

// --- the copy ---

TeamCopy::TeamCopy(IStoreIo& io, std::string path)
    : m_io(io),
      m_path(std::move(path)),
      m_rewriteAfter(kRewriteAfter),
      m_state(std::make_unique<State>()) {}

TeamCopy::~TeamCopy() {
  CloseFile();
}

void TeamCopy::CloseFile() {
  if (m_file >= 0) m_io.Close(m_file);
  m_file = -1;
}

void TeamCopy::Close() {
  std::lock_guard lock(m_mutex);
  CloseFile();
  m_state = std::make_unique<State>();
  m_end = m_appended = 0;
}

bool TeamCopy::Durable() const {
  std::lock_guard lock(m_mutex);
  return m_file >= 0;
}

TeamCopy::Opened TeamCopy::Open(std::string* why) {
  std::lock_guard lock(m_mutex);
  if (m_path.empty() || !m_io.Exists(m_path)) return Opened::kMissing;
  OpenError error = OpenError::kNone;
  const int file = m_io.OpenOwned(m_path, &error);
  if (file < 0) {
    *why = TextTeamCopyOpenFailed(m_path, error);
    return Opened::kRefused;
  }
  std::unique_ptr<State> state;
  std::uint64_t end = 0;
  if (!ReadCopy(file, &state, &end)) {
    // Damaged where no kill or power cut could have cut it: kept aside for whoever looks into
    // it, and a new copy is made at the next load.
    std::string keptAs;
    for (int n = 1; n <= 1000 && keptAs.empty(); ++n) {
      const std::string name = m_path + kDamagedSuffix + (n > 1 ? "-" + std::to_string(n) : "");
      if (!m_io.Exists(name)) keptAs = name;
    }
    const bool moved =
        !keptAs.empty() && m_io.Rename(m_path, keptAs, false) && m_io.SyncFolderOf(m_path);
    m_io.Close(file);
    *why = moved ? TextTeamCopySetAside(m_path, keptAs)
                 : TextTeamCopyOpenFailed(m_path, OpenError::kOther);
    return moved ? Opened::kMissing : Opened::kRefused;
  }
  // A record cut short was never acknowledged: it goes, so the next one follows the last whole.
  std::uint64_t size = 0;
  if (m_io.FileSize(file, &size) && size > end && (!m_io.Truncate(file, end) || !m_io.Sync(file))) {
    m_io.Close(file);
    *why = TextTeamCopyOpenFailed(m_path, OpenError::kOther);
    return Opened::kRefused;
  }
  CloseFile();
  m_file = file;
  m_end = end;
  m_appended = end - kHeaderSize;
  m_state = std::move(state);
  return Opened::kOpened;
}

bool TeamCopy::ReadCopy(int file, std::unique_ptr<State>* out, std::uint64_t* end) {
  std::uint64_t size = 0;
  if (!m_io.FileSize(file, &size) || size > kMaxFile) return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (ReadFully(m_io, file, bytes.data(), bytes.size()) != static_cast<long long>(size))
    return false;
  if (bytes.size() < kHeaderSize || Get32(bytes.data()) != kMagic ||
      Get32(bytes.data() + 4) != kFormat)
    return false;
  auto state = std::make_unique<State>();
  std::size_t at = kHeaderSize;
  std::size_t length = 0;
  while (at < bytes.size()) {
    if (!RecordAt(bytes, at, &length)) {
      // Only the last record may be cut short: one followed by a whole record was damaged.
      const std::size_t n = bytes.size() - at >= 4 ? Get32(bytes.data() + at) : 0;
      std::size_t next = 0;
      if (n <= kMaxRecord && bytes.size() - at >= n + kRecordFrame &&
          RecordAt(bytes, at + n + kRecordFrame, &next))
        return false;
      break;
    }
    if (!state->Apply(bytes.data() + at + 4, length)) return false;
    at += length + kRecordFrame;
  }
  // The first record, written with the file, holds the server's side: without it the file was
  // never a whole copy.
  if (!state->loaded) return false;
  *out = std::move(state);
  *end = at;
  return true;
}

std::vector<std::uint8_t> TeamCopy::WholeSteps(const State& s) const {
  std::vector<std::uint8_t> steps;
  steps.reserve(kSlotCount * (kSlotSize + 9) + s.outbox.size() * (kSlotSize + 80) + 64);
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
  CopyChange rest;
  for (const OutboxEntry& e : s.outbox) rest.Queue(e);
  for (const auto& [slot, c] : s.conflicts) rest.Conflict(slot, c);
  steps.insert(steps.end(), rest.m_steps.begin(), rest.m_steps.end());
  return steps;
}

bool TeamCopy::WriteWhole(const std::vector<std::uint8_t>& steps, std::optional<Refusal>* why) {
  std::vector<std::uint8_t> file;
  file.reserve(kHeaderSize + steps.size() + kRecordFrame);
  Put(file, kMagic, 4);
  Put(file, kFormat, 4);
  Put(file, 0, 8);
  const std::vector<std::uint8_t> record = Framed(steps, kHeaderSize);
  file.insert(file.end(), record.begin(), record.end());
  OpenError error = OpenError::kNone;
  const int built = BuildFileBeside(m_io, m_path, file.data(), file.size(), &error);
  if (built < 0) {
    if (why) *why = Refusal{RefusalKind::kDatabase, TextTeamCopyWriteFailed(m_path, error)};
    return false;
  }
  const bool existed = m_file >= 0;
  // Where a rename cannot replace a file held open, the old copy is let go first; should the
  // rename fail, it is taken again.
  if (existed && !m_io.RenameReplacesHeld()) CloseFile();
  if (!PutFileInPlace(m_io, m_path, built, existed, &error)) {
    m_io.RemoveIfSame(m_path + kNewFileSuffix, built);
    m_io.Close(built);
    if (existed && m_file < 0) {
      OpenError again = OpenError::kNone;
      m_file = m_io.OpenOwned(m_path, &again);
    }
    if (why) *why = Refusal{RefusalKind::kDatabase, TextTeamCopyWriteFailed(m_path, error)};
    return false;
  }
  CloseFile();
  m_file = built;
  m_end = file.size();
  m_appended = 0;
  return true;
}

bool TeamCopy::Replace(const CopySnapshot& snapshot, std::optional<Refusal>* why) {
  std::lock_guard lock(m_mutex);
  if (snapshot.image.size() != kImageSize || snapshot.versions.size() != kSlotCount ||
      snapshot.damaged.size() != kSlotCount)
    return false;
  auto state = std::make_unique<State>(*m_state);
  state->server = snapshot.image;
  state->versions = snapshot.versions;
  state->damaged = snapshot.damaged;
  state->databaseId = snapshot.databaseId;
  state->syncedAt = snapshot.syncedAt;
  state->mayWrite = snapshot.mayWrite;
  state->location = snapshot.location;
  state->loaded = true;
  bool written = true;
  if (!m_path.empty() && !WriteWhole(WholeSteps(*state), why)) {
    // The file keeps what it held (its waiting changes too, which a later start sends: the
    // server knows their ids); this run goes on in memory and takes no change it cannot keep.
    CloseFile();
    written = false;
  }
  m_state = std::move(state);
  return written;
}

bool TeamCopy::WriteRecord(const std::vector<std::uint8_t>& steps) {
  const std::vector<std::uint8_t> record = Framed(steps, m_end);
  if (!WriteFully(m_io, m_file, record.data(), record.size(), m_end) || !m_io.Sync(m_file)) {
    // What may have reached the file is no whole record; the next one goes in its place.
    m_io.Truncate(m_file, m_end);
    return false;
  }
  m_end += record.size();
  m_appended += record.size();
  return true;
}

bool TeamCopy::Commit(const CopyChange& change) {
  if (change.Empty()) return true;
  std::lock_guard lock(m_mutex);
  bool kept = true;
  if (m_file >= 0 && !WriteRecord(change.m_steps)) {
    // The file keeps what it held, whole; this run goes on in memory only.
    CloseFile();
    kept = false;
  }
  m_state->Apply(change.m_steps.data(), change.m_steps.size());
  // A rewrite that fails leaves the file as it was, whole: the records go on after it.
  if (m_file >= 0 && m_appended > m_rewriteAfter) WriteWhole(WholeSteps(*m_state), nullptr);
  return kept;
}

// --- what the copy knows ---

bool TeamCopy::Loaded() const {
  std::lock_guard lock(m_mutex);
  return m_state->loaded;
}

std::string TeamCopy::Location() const {
  std::lock_guard lock(m_mutex);
  return m_state->location;
}

bool TeamCopy::MayWrite() const {
  std::lock_guard lock(m_mutex);
  return m_state->mayWrite;
}

std::int64_t TeamCopy::SyncedAt() const {
  std::lock_guard lock(m_mutex);
  return m_state->syncedAt;
}

std::string TeamCopy::DatabaseId() const {
  std::lock_guard lock(m_mutex);
  return m_state->databaseId;
}

std::int64_t TeamCopy::ServerVersion(int slot) const {
  std::lock_guard lock(m_mutex);
  if (slot < 0 || slot >= static_cast<int>(kSlotCount)) return -1;
  return m_state->versions[static_cast<std::size_t>(slot)];
}

bool TeamCopy::ServerDamaged(int slot) const {
  std::lock_guard lock(m_mutex);
  if (slot < 0 || slot >= static_cast<int>(kSlotCount)) return false;
  return m_state->damaged[static_cast<std::size_t>(slot)];
}

void TeamCopy::ServerSlot(int slot, std::uint8_t* out) const {
  std::lock_guard lock(m_mutex);
  if (slot < 0 || slot >= static_cast<int>(kSlotCount)) return;
  std::memcpy(out, m_state->server.data() + static_cast<std::size_t>(slot) * kSlotSize, kSlotSize);
}

void TeamCopy::ShownSlot(int slot, std::uint8_t* out) const {
  std::lock_guard lock(m_mutex);
  if (slot < 0 || slot >= static_cast<int>(kSlotCount)) return;
  const auto& outbox = m_state->outbox;
  for (auto it = outbox.rbegin(); it != outbox.rend(); ++it) {
    if (it->slot == slot) {
      std::memcpy(out, it->bytes.data(), kSlotSize);
      return;
    }
  }
  std::memcpy(out, m_state->server.data() + static_cast<std::size_t>(slot) * kSlotSize, kSlotSize);
}

void TeamCopy::ShownImage(std::uint8_t* out) const {
  std::lock_guard lock(m_mutex);
  std::memcpy(out, m_state->server.data(), kImageSize);
  for (const OutboxEntry& e : m_state->outbox)
    std::memcpy(out + static_cast<std::size_t>(e.slot) * kSlotSize, e.bytes.data(), kSlotSize);
}

std::vector<OutboxEntry> TeamCopy::Outbox() const {
  std::lock_guard lock(m_mutex);
  return m_state->outbox;
}

std::size_t TeamCopy::OutboxSize() const {
  std::lock_guard lock(m_mutex);
  return m_state->outbox.size();
}

std::optional<OutboxEntry> TeamCopy::Entry(const std::string& id) const {
  std::lock_guard lock(m_mutex);
  for (const OutboxEntry& e : m_state->outbox) {
    if (e.id == id) return e;
  }
  return std::nullopt;
}

bool TeamCopy::HasChanges(int slot) const {
  std::lock_guard lock(m_mutex);
  return std::any_of(m_state->outbox.begin(), m_state->outbox.end(),
                     [slot](const OutboxEntry& e) { return e.slot == slot; });
}

std::optional<SlotConflict> TeamCopy::ConflictOf(int slot) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_state->conflicts.find(slot);
  if (it == m_state->conflicts.end()) return std::nullopt;
  return it->second;
}

std::map<int, SlotConflict> TeamCopy::Conflicts() const {
  std::lock_guard lock(m_mutex);
  return m_state->conflicts;
}

std::vector<OutboxEntry> TeamCopy::Sendable(std::size_t limit) const {
  std::lock_guard lock(m_mutex);
  std::vector<OutboxEntry> batch;
  std::set<int> seen;
  for (const OutboxEntry& e : m_state->outbox) {
    if (batch.size() >= limit) break;
    if (m_state->conflicts.count(e.slot)) continue;
    if (!seen.insert(e.slot).second) break;
    batch.push_back(e);
  }
  return batch;
}

std::string TeamCopyPath(const std::string& folder, const std::string& key) {
  const std::uint64_t hash =
      ContentHash(reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), 0x51374554);
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  std::string path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + name + kTeamCopySuffix;
}

}  // namespace q7::core
