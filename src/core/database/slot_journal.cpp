#include "database/slot_journal.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace q7::core {
namespace {

// Layout, little-endian: magic u32, format u32, database size u64, fingerprint u64, offset u64,
// length u32, the slot's bytes before (length), its bytes after (length), FNV-1a u32 over
// everything before it.
constexpr std::uint32_t kMagic = 0x4A4E3751;  // "Q7NJ"
// Every bit of the mark turned: one flipped bit, or a few, never make it.
constexpr std::uint32_t kRetired = ~kMagic;
// DecodeNote turns away any other number, so a changed layout needs a new one.
constexpr std::uint32_t kFormat = 2;

std::uint32_t Fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

void Put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t Get(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t(p[i]) << (8 * i);
  return v;
}

// The slot hash is the well-known XXH64 construction: four lanes over 32-byte stripes, then the
// tail, then a final mix. Fast enough to fingerprint the whole image at every start.
constexpr std::uint64_t kP1 = 11400714785074694791ull;
constexpr std::uint64_t kP2 = 14029467366897019727ull;
constexpr std::uint64_t kP3 = 1609587929392839161ull;
constexpr std::uint64_t kP4 = 9650029242287828579ull;
constexpr std::uint64_t kP5 = 2870177450012600261ull;

constexpr std::uint64_t Rotl(std::uint64_t x, int r) {
  return (x << r) | (x >> (64 - r));
}

// The copy allows an unaligned p; big-endian hosts reassemble the bytes so that the hash is the
// same everywhere.
std::uint64_t Read64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = Get(p, 8);
  return v;
}

constexpr std::uint64_t Round(std::uint64_t acc, std::uint64_t input) {
  return Rotl(acc + input * kP2, 31) * kP1;
}

constexpr std::uint64_t Merge(std::uint64_t acc, std::uint64_t lane) {
  return (acc ^ Round(0, lane)) * kP1 + kP4;
}

std::uint64_t Hash64(const std::uint8_t* p, std::size_t n, std::uint64_t seed) {
  const std::uint8_t* const end = p + n;
  std::uint64_t h;
  if (n >= 32) {
    std::uint64_t v1 = seed + kP1 + kP2, v2 = seed + kP2, v3 = seed, v4 = seed - kP1;
    for (; end - p >= 32; p += 32) {
      v1 = Round(v1, Read64(p));
      v2 = Round(v2, Read64(p + 8));
      v3 = Round(v3, Read64(p + 16));
      v4 = Round(v4, Read64(p + 24));
    }
    h = Rotl(v1, 1) + Rotl(v2, 7) + Rotl(v3, 12) + Rotl(v4, 18);
    h = Merge(Merge(Merge(Merge(h, v1), v2), v3), v4);
  } else {
    h = seed + kP5;
  }
  h += n;
  // A 545-byte slot leaves one byte after 17 stripes (544 bytes), so it skips the 8- and 4-byte
  // steps and ends in the bytewise loop.
  for (; end - p >= 8; p += 8) h = Rotl(h ^ Round(0, Read64(p)), 27) * kP1 + kP4;
  if (end - p >= 4) {
    h = Rotl(h ^ (Get(p, 4) * kP1), 23) * kP2 + kP3;
    p += 4;
  }
  for (; p < end; ++p) h = Rotl(h ^ (*p * kP5), 11) * kP1;
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return h;
}

}  // namespace

std::uint64_t ContentHash(const std::uint8_t* bytes, std::size_t size, std::uint64_t seed) {
  return Hash64(bytes, size, seed);
}

// The index is the seed, so equal bytes in different slots hash differently and two swapped slots
// change the fingerprint.
std::uint64_t SlotHash(std::size_t index, const std::uint8_t* bytes) {
  return Hash64(bytes, kSlotSize, index);
}

std::uint64_t Fingerprint(const std::uint8_t* image) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kSlotCount; ++i) sum += SlotHash(i, image + i * kSlotSize);
  return sum;
}

std::vector<std::uint8_t> EncodeNote(const JournalNote& note) {
  std::vector<std::uint8_t> out;
  out.reserve(kJournalHeaderSize + 2 * note.data.size() + 4);
  Put(out, kMagic, 4);
  Put(out, kFormat, 4);
  Put(out, note.databaseSize, 8);
  Put(out, note.fingerprint, 8);
  Put(out, note.offset, 8);
  Put(out, note.data.size(), 4);
  std::vector<std::uint8_t> before = note.before;
  // The header holds one length for both copies, so the old bytes are zero-padded or cut to match
  // the new ones.
  before.resize(note.data.size(), 0);
  out.insert(out.end(), before.begin(), before.end());
  out.insert(out.end(), note.data.begin(), note.data.end());
  Put(out, Fnv1a(out.data(), out.size()), 4);
  return out;
}

NoteState DecodeNote(const std::uint8_t* bytes, std::size_t size, JournalNote* note) {
  if (size < kJournalHeaderSize + 4 || Get(bytes, 4) != kMagic || Get(bytes + 4, 4) != kFormat) {
    return NoteState::kNone;
  }
  const std::uint64_t length = Get(bytes + 32, 4);
  // Dividing the space left avoids overflow from doubling an unchecked length. A one-slot note of
  // 36 + 2 * 545 + 4 = 1130 bytes allows exactly 545.
  if (length > (size - kJournalHeaderSize - 4) / 2) return NoteState::kNone;  // torn
  const std::size_t end = kJournalHeaderSize + 2 * static_cast<std::size_t>(length);
  if (Get(bytes + end, 4) != Fnv1a(bytes, end)) return NoteState::kNone;

  JournalNote n;
  n.databaseSize = Get(bytes + 8, 8);
  n.fingerprint = Get(bytes + 16, 8);
  n.offset = Get(bytes + 24, 8);
  const std::uint8_t* before = bytes + kJournalHeaderSize;
  n.before.assign(before, before + length);
  n.data.assign(before + length, before + 2 * length);

  // One whole slot: the fingerprint counts whole slots, and nothing else is ever noted.
  if (length != kSlotSize || n.offset % kSlotSize != 0 || n.offset > kImageSize - length) {
    // The checksum matched here, so this is an intact note with unusable contents, unlike kNone;
    // *note stays untouched in both cases.
    return NoteState::kInvalid;
  }
  if (note) *note = std::move(n);
  return NoteState::kValid;
}

std::vector<std::uint8_t> RetiredMark() {
  std::vector<std::uint8_t> out;
  Put(out, kRetired, 4);
  return out;
}

bool DamagedNote(const std::uint8_t* bytes, std::size_t size, JournalNote* note, int* slot) {
  *slot = -1;
  if (size < kJournalMaxNote ||
      std::all_of(bytes, bytes + kJournalMaxNote, [](std::uint8_t b) { return b == 0; }))
    return false;
  if (Get(bytes, 4) == kRetired) return false;
  const std::uint64_t offset = Get(bytes + 24, 8);
  // The mark may be the part a write cut short: the frame's other fields still say what it is.
  if (Get(bytes + 4, 4) == kFormat && Get(bytes + 32, 4) == kSlotSize && offset % kSlotSize == 0 &&
      offset <= kImageSize - kSlotSize) {
    *slot = static_cast<int>(offset / kSlotSize);
    const std::uint8_t* before = bytes + kJournalHeaderSize;
    note->offset = offset;
    note->databaseSize = Get(bytes + 8, 8);
    note->fingerprint = Get(bytes + 16, 8);
    note->before.assign(before, before + kSlotSize);
    note->data.assign(before + kSlotSize, before + 2 * kSlotSize);
  }
  return true;
}

NoteState CheckNote(const JournalNote& note, const DatabaseNow& now) {
  // The noted write may have grown the file up to its own end, and no further.
  const std::uint64_t grownTo =
      std::max<std::uint64_t>(note.databaseSize, note.offset + note.data.size());
  // With a noted size of 545,000 and offset 545,000, sizes from 545,000 to 545,545 pass.
  if (now.size < note.databaseSize || now.size > grownTo) return NoteState::kForeign;
  for (std::size_t i = 0; i < kSlotSize; ++i) {
    // An interrupted write can leave old and new bytes mixed, so each byte may match either copy;
    // a third value means something else wrote here.
    if (now.slot[i] != note.before[i] && now.slot[i] != note.data[i]) return NoteState::kForeign;
  }
  const std::size_t index = static_cast<std::size_t>(note.offset / kSlotSize);
  // Exchanging the slot's present bytes for the old ones gives the fingerprint from before the
  // write, however much of it landed. A mismatch then points to a change in another slot.
  const std::uint64_t before = Refingerprint(now.fingerprint, index, now.slot, note.before.data());
  return before == note.fingerprint ? NoteState::kValid : NoteState::kForeign;
}

}  // namespace q7::core
