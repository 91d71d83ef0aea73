#include "copy/team_copy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "copy/team_copy_state.h"
#include "database/database_files.h"
#include "database/device_database.h"
#include "database/slot_journal.h"
#include "database/store_texts.h"

namespace q7::core {

namespace {

// The file: a header (magic, format, 8 bytes kept zero), then records, all little-endian.
//
// A record of format 2 is
//   steps length (u32), names length (u32), head check (u32),
//   names, names check (u64),
//   steps, steps check (u64),
// each check an XXH64 of its part seeded with the part, the head check the low half of one over
// the two lengths. The steps are what the record does; its names (see CopyState) are what of it
// the user would miss. One damaged byte costs as little as it can:
//   - a record after a damaged one is found again by its own bytes: the next offset whose head
//     check and steps check hold (96 bits: nothing else passes both). No check depends on where
//     the record lies, so bytes lost or added before it do not hide it either;
//   - a damaged head leaves the steps readable: the record ends where the next one begins, so
//     either length, whichever is whole, places them;
//   - damaged steps leave the names: the changes lost are named, the drops kept.
// Only the last record can be cut short by a kill or a power cut, since records are appended and
// synced one by one: it ends past the file's end by its own head, or its head lies in zeros (a
// page a power cut never wrote). Anything else that does not read is damage, and is said; so is
// a last record whose later page a power cut wrote and an earlier one not, which was never
// acknowledged: better said once too often than a loss unsaid. Only a file cut back to the very
// end of a record, which neither a kill nor a power cut does, leaves nothing to tell it by.
//
// A record of format 2 is framed the same way; its steps are all of today's but kSynced.
//
// A record of format 1, which copies were written in before and which is still read and
// appended to until the file is next written whole, is its length (u32), its steps and an XXH64
// of both seeded with its offset. After damage such a record is found again by its checksum at
// each offset, a damaged length by reading all up to the next record as the record, and the
// changes of a record that stays unread are named as far as its steps still read.
constexpr std::uint32_t kMagic = 0x43543751;  // "Q7TC"
constexpr std::uint32_t kFormat1 = 1;
// Format 2 is framed as today's and lacks only the steps that say at which snapshot of the server
// the copy was read (kSynced): such a copy loads whole from the server once, then is written anew.
constexpr std::uint32_t kFormat2 = 2;
constexpr std::uint32_t kFormat = 3;
// Formats from here on are a later program's: this one cannot read them, they are no damage.
constexpr std::uint32_t kLaterFormats = 4;
constexpr std::uint32_t kNoFormat = 256;
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kHead = 12;
constexpr std::size_t kFrame = kHead + 8 + 8;
constexpr std::size_t kFrame1 = 4 + 8;
constexpr std::size_t kMaxRecord = 64u << 20;
constexpr std::uint64_t kMaxFile = 256u << 20;
// Appended records beyond this are folded into a file written whole.
constexpr std::uint64_t kRewriteAfter = 4u << 20;

// The seeds of a record's checks, one per part.
constexpr std::uint64_t kHeadSeed = 0x51375448;   // "Q7TH"
constexpr std::uint64_t kNamesSeed = 0x5137544e;  // "Q7TN"
constexpr std::uint64_t kStepsSeed = 0x51375453;  // "Q7TS"

std::uint64_t Get64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t(p[i]) << (8 * i);
  return v;
}

std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t HeadCheck(const std::uint8_t* lengths) {
  return static_cast<std::uint32_t>(ContentHash(lengths, 8, kHeadSeed));
}

// A record of `steps` and `names` at `offset` of a file of `format`.
std::vector<std::uint8_t> Encoded(const std::vector<std::uint8_t>& steps,
                                  const std::vector<std::uint8_t>& names, std::uint64_t offset,
                                  std::uint32_t format) {
  std::vector<std::uint8_t> record;
  if (format == kFormat1) {
    record.reserve(steps.size() + kFrame1);
    PutLittleEndian(record, steps.size(), 4);
    record.insert(record.end(), steps.begin(), steps.end());
    PutLittleEndian(record, ContentHash(record.data(), record.size(), offset), 8);
    return record;
  }
  record.reserve(steps.size() + names.size() + kFrame);
  PutLittleEndian(record, steps.size(), 4);
  PutLittleEndian(record, names.size(), 4);
  PutLittleEndian(record, HeadCheck(record.data()), 4);
  record.insert(record.end(), names.begin(), names.end());
  PutLittleEndian(record, ContentHash(names.data(), names.size(), kNamesSeed), 8);
  record.insert(record.end(), steps.begin(), steps.end());
  PutLittleEndian(record, ContentHash(steps.data(), steps.size(), kStepsSeed), 8);
  return record;
}

// One record as its frame places it.
struct Record {
  std::size_t end = 0;  // where the next one begins
  const std::uint8_t* steps = nullptr;
  std::size_t stepsSize = 0;
  bool stepsHold = false;  // their check holds and they read as steps
  const std::uint8_t* names = nullptr;
  std::size_t namesSize = 0;
  bool namesHold = false;  // likewise, as names
};

}  // namespace

// What reading a copy's file found.
struct CopyRead {
  std::vector<std::uint8_t> bytes;
  std::uint32_t format = kFormat;
  std::unique_ptr<CopyState> state = std::make_unique<CopyState>();
  std::uint64_t end = 0;  // where the records that were read end: a cut-short one begins there
  std::uint64_t firstEnd = kHeaderSize;  // where the first record ends
  bool damaged = false;
  std::size_t unknown = 0;  // damaged places where not even a record's names could be read
};

namespace {

// The records of one file's bytes, in its format.
class Records {
 public:
  Records(const std::vector<std::uint8_t>& bytes, std::uint32_t format)
      : m_bytes(bytes), m_size(bytes.size()), m_format(format) {}

  // The record at `at` whose steps can be applied, if there is one.
  bool Whole(std::size_t at, Record* r) const { return Frame(at, r) && r->stepsHold; }

  // The record at `at` as its frame says, when the frame reads: in format 2 its head check
  // holds (its parts' own checks are then told in `r`), in format 1 its length fits.
  bool Frame(std::size_t at, Record* r) const {
    if (m_format == kFormat1) {
      if (m_size - at < kFrame1) return false;
      const std::size_t n = Get32(m_bytes.data() + at);
      if (n > kMaxRecord || n > m_size - at - kFrame1) return false;
      *r = Record{};
      r->end = at + n + kFrame1;
      r->steps = m_bytes.data() + at + 4;
      r->stepsSize = n;
      // The structure first: it costs a few reads where a checksum costs the whole length.
      r->stepsHold = CopyState::Reads(r->steps, n) &&
                     ContentHash(m_bytes.data() + at, 4 + n, at) == Get64(r->steps + n);
      return true;
    }
    if (!HeadHolds(at) || m_size - at < kFrame) return false;
    const std::size_t steps = Get32(m_bytes.data() + at);
    const std::size_t names = Get32(m_bytes.data() + at + 4);
    if (steps > kMaxRecord || names > kMaxRecord || steps + names > m_size - at - kFrame)
      return false;
    *r = Placed(at, steps, names);
    return true;
  }

  // The first offset from `from` on where a whole record lies; the file's end when none does.
  std::size_t NextWhole(std::size_t from) const {
    Record r;
    for (std::size_t at = from; at < m_size; ++at) {
      if (Whole(at, &r)) return at;
    }
    return m_size;
  }

  // Whether what lies from `at` to the end is a record that a kill or a power cut cut short.
  bool CutShort(std::size_t at) const {
    const std::size_t rest = m_size - at;
    if (m_format == kFormat1) {
      if (rest < 4) return true;
      const std::size_t n = Get32(m_bytes.data() + at);
      // A length made longer by damage would look the same: the rest read as the whole record
      // tells them apart.
      return n != 0 && n <= kMaxRecord && n + kFrame1 > rest && !Format1Whole(at, m_size);
    }
    if (rest < kHead) return true;
    const std::uint8_t* head = m_bytes.data() + at;
    if (std::all_of(head, head + kHead, [](std::uint8_t b) { return b == 0; })) return true;
    return HeadHolds(at) && std::uint64_t(Get32(head)) + Get32(head + 4) + kFrame > rest;
  }

  // Reads what can be read of the damaged bytes from `at` to `to`, where the next whole record
  // (or the file's end) lies, into `s`: records whose steps hold are applied, of the others the
  // names; places where neither reads are counted in `unknown`.
  void Salvage(std::size_t at, std::size_t to, CopyState& s, std::size_t* unknown) const {
    while (at < to) {
      Record r;
      if (m_format != kFormat1 && Frame(at, &r) && r.end <= to) {
        Take(r, s, unknown);
        at = r.end;
        continue;
      }
      // A damaged head. A record whose head reads may follow it before `to`: the damaged one
      // ends there.
      std::size_t next = at + 1;
      while (next < to && !(m_format != kFormat1 && Frame(next, &r) && r.end <= to)) ++next;
      Take(Guessed(at, next), s, unknown);
      at = next;
    }
  }

 private:
  bool HeadHolds(std::size_t at) const {
    if (m_size - at < kHead) return false;
    const std::uint8_t* head = m_bytes.data() + at;
    return Get32(head + 8) == HeadCheck(head);
  }

  // A format 2 record at `at` with the given lengths, its parts' checks told.
  Record Placed(std::size_t at, std::size_t steps, std::size_t names) const {
    Record r;
    const std::uint8_t* p = m_bytes.data() + at + kHead;
    r.names = p;
    r.namesSize = names;
    r.namesHold =
        ContentHash(p, names, kNamesSeed) == Get64(p + names) && CopyState::ReadsNames(p, names);
    p += names + 8;
    r.steps = p;
    r.stepsSize = steps;
    r.stepsHold =
        ContentHash(p, steps, kStepsSeed) == Get64(p + steps) && CopyState::Reads(p, steps);
    r.end = at + kFrame + names + steps;
    return r;
  }

  // Whether the bytes from `at` to `end` are one format 1 record whose length alone is damaged.
  bool Format1Whole(std::size_t at, std::size_t end, Record* r = nullptr) const {
    if (end - at < kFrame1 || end - at - kFrame1 > kMaxRecord) return false;
    const std::size_t n = end - at - kFrame1;
    std::vector<std::uint8_t> record(m_bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                     m_bytes.begin() + static_cast<std::ptrdiff_t>(end) - 8);
    for (int i = 0; i < 4; ++i) record[static_cast<std::size_t>(i)] = std::uint8_t(n >> (8 * i));
    if (ContentHash(record.data(), record.size(), at) != Get64(m_bytes.data() + end - 8) ||
        !CopyState::Reads(m_bytes.data() + at + 4, n))
      return false;
    if (r) {
      *r = Record{};
      r->end = end;
      r->steps = m_bytes.data() + at + 4;
      r->stepsSize = n;
      r->stepsHold = true;
    }
    return true;
  }

  // The damaged record from `at` to `end`, placed as best its bytes allow: by whichever of its
  // lengths is whole (format 2), or as a record whose length alone is damaged (format 1). A
  // format 1 record that stays unread is still searched for the changes it queued.
  Record Guessed(std::size_t at, std::size_t end) const {
    Record best;
    best.end = end;
    if (m_format == kFormat1) {
      if (!Format1Whole(at, end, &best) && end - at >= kFrame1) {
        best.steps = m_bytes.data() + at + 4;
        best.stepsSize = end - at - kFrame1;
      }
      return best;
    }
    if (end - at < kFrame) return best;
    const std::size_t room = end - at - kFrame;
    const std::size_t byLength[2] = {Get32(m_bytes.data() + at), Get32(m_bytes.data() + at + 4)};
    for (int trusted = 0; trusted < 2; ++trusted) {
      const std::size_t n = byLength[trusted];
      if (n > room) continue;
      const Record r = trusted == 0 ? Placed(at, n, room - n) : Placed(at, room - n, n);
      if (r.stepsHold) return r;
      if (r.namesHold && !best.namesHold) best = r;
    }
    return best;
  }

  void Take(const Record& r, CopyState& s, std::size_t* unknown) const {
    if (r.stepsHold) {
      s.Apply(r.steps, r.stepsSize);
    } else if (r.namesHold) {
      s.ApplyNames(r.names, r.namesSize);
    } else if (m_format == kFormat1 && r.steps) {
      // Format 1 has no names: the changes its steps seem to queue are named, none applied.
      CopyState guess;
      const bool whole = guess.Apply(r.steps, r.stepsSize);
      for (const OutboxEntry& e : guess.outbox) s.unread.emplace_back(e.id, e.slot);
      if (!whole) ++*unknown;
    } else {
      ++*unknown;
    }
  }

  const std::vector<std::uint8_t>& m_bytes;
  std::size_t m_size;
  std::uint32_t m_format;
};

// Reads every record from the header on into `read`, telling damage from a cut-short tail.
void ReadRecords(CopyRead& read) {
  const Records records(read.bytes, read.format);
  CopyState& state = *read.state;
  std::size_t at = kHeaderSize;
  const std::size_t size = read.bytes.size();
  Record r;
  while (at < size) {
    if (records.Whole(at, &r)) {
      // Whole steps under a damaged names check lose nothing, but the copy is damaged.
      if (read.format != kFormat1 && !r.namesHold) read.damaged = true;
      state.Apply(r.steps, r.stepsSize);
      if (at == kHeaderSize) read.firstEnd = r.end;
      at = r.end;
      continue;
    }
    const std::size_t next = records.NextWhole(at + 1);
    // The first record was written with the file, whole: it is never cut short.
    if (next == size && at > kHeaderSize && records.CutShort(at)) break;
    read.damaged = true;
    records.Salvage(at, next, state, &read.unknown);
    at = next;
  }
  // A file without a record was cut where none could cut it.
  if (size <= kHeaderSize) {
    read.damaged = true;
    ++read.unknown;
  }
  read.end = at;
}

// Reads the copy's file; false when it cannot be read at all, or is a later program's.
bool ReadCopyFile(IStoreIo& io, int file, CopyRead* read) {
  std::uint64_t size = 0;
  if (!io.FileSize(file, &size) || size > kMaxFile) return false;
  read->bytes.resize(static_cast<std::size_t>(size));
  if (ReadFully(io, file, read->bytes.data(), read->bytes.size()) != static_cast<long long>(size))
    return false;
  const std::vector<std::uint8_t>& bytes = read->bytes;
  const std::uint32_t magic = bytes.size() >= 8 ? Get32(bytes.data()) : 0;
  const std::uint32_t format = bytes.size() >= 8 ? Get32(bytes.data() + 4) : 0;
  if (magic == kMagic && format >= kLaterFormats && format < kNoFormat) return false;
  if (magic == kMagic && (format == kFormat || format == kFormat2 || format == kFormat1)) {
    read->format = format;
  } else {
    // A damaged header: the records say which format they are in.
    read->damaged = true;
    read->format = kFormat;
    if (bytes.size() > kHeaderSize &&
        Records(bytes, kFormat).NextWhole(kHeaderSize) == bytes.size() &&
        Records(bytes, kFormat1).NextWhole(kHeaderSize) < bytes.size())
      read->format = kFormat1;
  }
  if (bytes.size() < kHeaderSize) {
    read->damaged = true;
    ++read->unknown;
    return true;
  }
  ReadRecords(*read);
  return true;
}

std::string FreeDamagedName(IStoreIo& io, const std::string& path) {
  for (int n = 1; n <= 1000; ++n) {
    const std::string name = path + kDamagedSuffix + (n > 1 ? "-" + std::to_string(n) : "");
    if (!io.Exists(name)) return name;
  }
  return {};
}

// A copy of the damaged file's bytes under `name`, whole and durable before anything replaces it.
bool KeepAside(IStoreIo& io, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  OpenError error = OpenError::kNone;
  const int built = BuildFileBeside(io, name, bytes.data(), bytes.size(), &error);
  if (built < 0) return false;
  const bool kept = PutFileInPlace(io, name, built, false, &error);
  if (!kept) io.RemoveIfSame(name + kNewFileSuffix, built);
  io.Close(built);
  return kept;
}

}  // namespace

// --- the copy ---

TeamCopy::TeamCopy(IStoreIo& io, std::string path)
    : m_io(io),
      m_path(std::move(path)),
      m_rewriteAfter(kRewriteAfter),
      m_format(kFormat),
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
  CopyRead read;
  if (!ReadCopyFile(m_io, file, &read)) {
    // Not to be read at all (nor a later program's): kept aside for whoever looks into it, and
    // a new copy is made at the next load.
    const std::string keptAs = FreeDamagedName(m_io, m_path);
    const bool moved =
        !keptAs.empty() && m_io.Rename(m_path, keptAs, false) && m_io.SyncFolderOf(m_path);
    m_io.Close(file);
    *why = moved ? TextTeamCopySetAside(m_path, keptAs)
                 : TextTeamCopyOpenFailed(m_path, OpenError::kOther);
    return moved ? Opened::kMissing : Opened::kRefused;
  }
  if (read.damaged) return Recover(file, read, why);
  // A record cut short was never acknowledged: it goes, so the next one follows the last whole.
  std::uint64_t size = 0;
  if (m_io.FileSize(file, &size) && size > read.end &&
      (!m_io.Truncate(file, read.end) || !m_io.Sync(file))) {
    m_io.Close(file);
    *why = TextTeamCopyOpenFailed(m_path, OpenError::kOther);
    return Opened::kRefused;
  }
  CloseFile();
  m_file = file;
  m_format = read.format;
  m_end = read.end;
  // The records after the first, written whole with the file, are what a rewrite would fold.
  m_appended = read.end - std::min(read.end, read.firstEnd);
  m_state = std::move(read.state);
  // A copy that a damaged one left without the server's side holds waiting changes only.
  return m_state->loaded ? Opened::kOpened : Opened::kMissing;
}

TeamCopy::Opened TeamCopy::Recover(int file, CopyRead& read, std::string* why) {
  // Damaged where no kill or power cut could have cut it. What was read is what this run goes on
  // with, in a file written whole again; the damaged bytes are kept aside first, so that a power
  // cut at any moment leaves either the damaged file under the copy's name or the new one.
  std::unique_ptr<CopyState> state = std::move(read.state);
  std::vector<int> lost;
  for (const auto& [id, slot] : state->unread) lost.push_back(slot);
  state->unread.clear();
  const std::string keptAs = FreeDamagedName(m_io, m_path);
  const bool worthKeeping = state->loaded || !state->outbox.empty();
  if (!worthKeeping) {
    const bool moved =
        !keptAs.empty() && m_io.Rename(m_path, keptAs, false) && m_io.SyncFolderOf(m_path);
    m_io.Close(file);
    if (!moved) {
      *why = TextTeamCopyOpenFailed(m_path, OpenError::kOther);
      return Opened::kRefused;
    }
    *why = TextTeamCopyDamaged(m_path, keptAs, lost, read.unknown, 0, false, true);
    return Opened::kMissing;
  }
  m_io.Close(file);
  if (keptAs.empty() || !KeepAside(m_io, keptAs, read.bytes)) {
    // Nothing is changed: the next start reads the damaged copy again.
    *why = TextTeamCopyOpenFailed(m_path, OpenError::kOther);
    return Opened::kRefused;
  }
  CloseFile();
  m_state = std::move(state);
  std::optional<Refusal> unwritten;
  // Should this fail, the damaged copy stays under its name for the next start to read again,
  // and this run goes on in memory.
  const bool kept = WriteWhole(WholeRecords(*m_state), true, &unwritten);
  *why = TextTeamCopyDamaged(m_path, keptAs, lost, read.unknown, m_state->outbox.size(),
                             m_state->loaded, kept);
  return m_state->loaded ? Opened::kOpened : Opened::kMissing;
}

bool TeamCopy::WriteWhole(const std::vector<CopyChange>& records, bool replacing,
                          std::optional<Refusal>* why) {
  std::vector<std::uint8_t> file;
  PutLittleEndian(file, kMagic, 4);
  PutLittleEndian(file, kFormat, 4);
  PutLittleEndian(file, 0, 8);
  for (const CopyChange& r : records) {
    const std::vector<std::uint8_t> record = Encoded(r.m_steps, r.m_names, file.size(), kFormat);
    file.insert(file.end(), record.begin(), record.end());
  }
  OpenError error = OpenError::kNone;
  const int built = BuildFileBeside(m_io, m_path, file.data(), file.size(), &error);
  if (built < 0) {
    if (why) *why = Refusal{RefusalKind::kDatabase, TextTeamCopyWriteFailed(m_path, error)};
    return false;
  }
  const bool held = m_file >= 0;
  // Where a rename cannot replace a file held open, the old copy is let go first; should the
  // rename fail, it is taken again.
  if (held && !m_io.RenameReplacesHeld()) CloseFile();
  if (!PutFileInPlace(m_io, m_path, built, replacing, &error)) {
    m_io.RemoveIfSame(m_path + kNewFileSuffix, built);
    m_io.Close(built);
    if (held && m_file < 0) {
      OpenError again = OpenError::kNone;
      m_file = m_io.OpenOwned(m_path, &again);
    }
    if (why) *why = Refusal{RefusalKind::kDatabase, TextTeamCopyWriteFailed(m_path, error)};
    return false;
  }
  CloseFile();
  m_file = built;
  m_format = kFormat;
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
  state->mark = snapshot.mark;
  state->loaded = true;
  bool written = true;
  if (!m_path.empty() && !WriteWhole(WholeRecords(*state), m_file >= 0, why)) {
    // The file keeps what it held (its waiting changes too, which a later start sends: the
    // server knows their ids); this run goes on in memory and takes no change it cannot keep.
    CloseFile();
    written = false;
  }
  m_state = std::move(state);
  return written;
}

bool TeamCopy::WriteRecord(const CopyChange& change) {
  const std::vector<std::uint8_t> record = Encoded(change.m_steps, change.m_names, m_end, m_format);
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

void TeamCopy::RebaseLocked(OutboxEntry& entry) const {
  entry.base = m_state->Rebased(entry.slot, entry.base);
  // A run that began while a change of this computer waited sent the record as that change
  // made it: the device got the version the server gave that change.
  if (entry.kind == WriteKind::kProgramming)
    entry.runBase = m_state->Rebased(entry.slot, entry.runBase);
}

bool TeamCopy::Queue(OutboxEntry entry, bool replacing) {
  std::lock_guard lock(m_mutex);
  RebaseLocked(entry);
  CopyChange change;
  if (replacing) change.Drop(entry.slot);
  change.Queue(entry);
  return CommitLocked(change);
}

bool TeamCopy::QueueAll(std::vector<OutboxEntry> entries) {
  std::lock_guard lock(m_mutex);
  CopyChange change;
  for (OutboxEntry& entry : entries) {
    RebaseLocked(entry);
    change.Queue(entry);
  }
  return CommitLocked(change);
}

bool TeamCopy::CommitLocked(const CopyChange& change) {
  bool kept = true;
  if (m_file >= 0 && !WriteRecord(change)) {
    // The file keeps what it held, whole; this run goes on in memory only.
    CloseFile();
    kept = false;
  }
  m_state->Apply(change.m_steps.data(), change.m_steps.size());
  // A rewrite that fails leaves the file as it was, whole: the records go on after it.
  if (m_file >= 0 && m_appended > m_rewriteAfter) WriteWhole(WholeRecords(*m_state), true, nullptr);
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

std::string TeamCopy::Mark() const {
  std::lock_guard lock(m_mutex);
  return m_state->mark;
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

std::map<int, WriteKind> TeamCopy::NewestWaitingKinds() const {
  std::lock_guard lock(m_mutex);
  std::map<int, WriteKind> kinds;
  for (const OutboxEntry& e : m_state->outbox) kinds[e.slot] = e.kind;
  return kinds;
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
