#include "database/team_copy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "database/database_files.h"
#include "database/device_database.h"
#include "database/slot_journal.h"
#include "database/team_copy_state.h"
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
  PutLittleEndian(record, steps.size(), 4);
  record.insert(record.end(), steps.begin(), steps.end());
  PutLittleEndian(record, ContentHash(record.data(), record.size(), offset), 8);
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

// --- the copy ---

TeamCopy::TeamCopy(IStoreIo& io, std::string path)
    : m_io(io),
      m_path(std::move(path)),
      m_rewriteAfter(kRewriteAfter),
      m_state(std::make_unique<CopyState>()) {}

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
  m_state = std::make_unique<CopyState>();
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
  std::unique_ptr<CopyState> state;
  std::uint64_t end = 0, firstEnd = 0;
  if (!ReadCopy(file, &state, &end, &firstEnd)) {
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
  // The first record was written whole with the file; what follows it is what a rewrite folds.
  m_appended = end - firstEnd;
  m_state = std::move(state);
  return Opened::kOpened;
}

bool TeamCopy::ReadCopy(int file, std::unique_ptr<CopyState>* out, std::uint64_t* end,
                        std::uint64_t* firstEnd) {
  std::uint64_t size = 0;
  if (!m_io.FileSize(file, &size) || size > kMaxFile) return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (ReadFully(m_io, file, bytes.data(), bytes.size()) != static_cast<long long>(size))
    return false;
  if (bytes.size() < kHeaderSize || Get32(bytes.data()) != kMagic ||
      Get32(bytes.data() + 4) != kFormat)
    return false;
  auto state = std::make_unique<CopyState>();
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
    if (*firstEnd == 0) *firstEnd = at;
  }
  // The first record, written with the file, holds the server's side: without it the file was
  // never a whole copy.
  if (!state->loaded) return false;
  *out = std::move(state);
  *end = at;
  return true;
}

bool TeamCopy::WriteWhole(const std::vector<std::uint8_t>& steps, std::optional<Refusal>* why) {
  std::vector<std::uint8_t> file;
  file.reserve(kHeaderSize + steps.size() + kRecordFrame);
  PutLittleEndian(file, kMagic, 4);
  PutLittleEndian(file, kFormat, 4);
  PutLittleEndian(file, 0, 8);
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
  auto state = std::make_unique<CopyState>(*m_state);
  state->server = snapshot.image;
  state->versions = snapshot.versions;
  state->damaged = snapshot.damaged;
  state->databaseId = snapshot.databaseId;
  state->syncedAt = snapshot.syncedAt;
  state->mayWrite = snapshot.mayWrite;
  state->location = snapshot.location;
  state->loaded = true;
  bool written = true;
  if (!m_path.empty() && !WriteWhole(SnapshotSteps(*state), why)) {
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
  return CommitLocked(change);
}

bool TeamCopy::Queue(OutboxEntry entry, bool replacing) {
  std::lock_guard lock(m_mutex);
  entry.base = m_state->Rebased(entry.slot, entry.base);
  CopyChange change;
  if (replacing) change.Drop(entry.slot);
  change.Queue(entry);
  return CommitLocked(change);
}

bool TeamCopy::CommitLocked(const CopyChange& change) {
  bool kept = true;
  if (m_file >= 0 && !WriteRecord(change.m_steps)) {
    // The file keeps what it held, whole; this run goes on in memory only.
    CloseFile();
    kept = false;
  }
  m_state->Apply(change.m_steps.data(), change.m_steps.size());
  // A rewrite that fails leaves the file as it was, whole: the records go on after it.
  if (m_file >= 0 && m_appended > m_rewriteAfter) WriteWhole(SnapshotSteps(*m_state), nullptr);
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

std::int64_t TeamCopy::ShownSlot(int slot, std::uint8_t* out) const {
  std::lock_guard lock(m_mutex);
  if (slot < 0 || slot >= static_cast<int>(kSlotCount)) return -1;
  const std::int64_t version = m_state->versions[static_cast<std::size_t>(slot)];
  const auto& outbox = m_state->outbox;
  for (auto it = outbox.rbegin(); it != outbox.rend(); ++it) {
    if (it->slot == slot) {
      std::memcpy(out, it->bytes.data(), kSlotSize);
      return version;
    }
  }
  std::memcpy(out, m_state->server.data() + static_cast<std::size_t>(slot) * kSlotSize, kSlotSize);
  return version;
}

void TeamCopy::ShownImage(std::uint8_t* out, std::vector<std::int64_t>* versions) const {
  std::lock_guard lock(m_mutex);
  std::memcpy(out, m_state->server.data(), kImageSize);
  for (const OutboxEntry& e : m_state->outbox)
    std::memcpy(out + static_cast<std::size_t>(e.slot) * kSlotSize, e.bytes.data(), kSlotSize);
  if (versions) *versions = m_state->versions;
}

std::vector<OutboxEntry> TeamCopy::Outbox() const {
  std::lock_guard lock(m_mutex);
  return m_state->outbox;
}

std::size_t TeamCopy::OutboxSize() const {
  std::lock_guard lock(m_mutex);
  return m_state->outbox.size();
}

std::vector<int> TeamCopy::OutboxSlots() const {
  std::lock_guard lock(m_mutex);
  std::vector<int> slots;
  slots.reserve(m_state->outbox.size());
  for (const OutboxEntry& e : m_state->outbox) slots.push_back(e.slot);
  return slots;
}

std::size_t TeamCopy::Ahead(int slot, bool replacing) const {
  std::lock_guard lock(m_mutex);
  const auto& outbox = m_state->outbox;
  if (!replacing) return outbox.size();
  return static_cast<std::size_t>(std::count_if(
      outbox.begin(), outbox.end(), [slot](const OutboxEntry& e) { return e.slot != slot; }));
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
