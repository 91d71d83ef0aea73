#include "database/slot_journal.h"

#include <algorithm>

namespace db {
namespace {

// Layout, little-endian: magic u32, format u32, device u64, inode u64, size u64, offset u64,
// length u32, data, FNV-1a u32 over everything before it.
constexpr std::uint32_t kMagic = 0x4A4E3751;  // "Q7NJ"
constexpr std::uint32_t kFormat = 1;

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

}  // namespace

std::vector<std::uint8_t> EncodeNote(const JournalNote& note) {
  std::vector<std::uint8_t> out;
  out.reserve(kJournalHeaderSize + note.data.size() + 4);
  Put(out, kMagic, 4);
  Put(out, kFormat, 4);
  Put(out, note.database.device, 8);
  Put(out, note.database.inode, 8);
  Put(out, note.database.size, 8);
  Put(out, note.offset, 8);
  Put(out, note.data.size(), 4);
  out.insert(out.end(), note.data.begin(), note.data.end());
  Put(out, Fnv1a(out.data(), out.size()), 4);
  return out;
}

NoteState DecodeNote(const std::uint8_t* bytes, std::size_t size, const FileIdentity& current,
                     JournalNote* note) {
  if (size < kJournalHeaderSize + 4 || Get(bytes, 4) != kMagic || Get(bytes + 4, 4) != kFormat) {
    return NoteState::kNone;
  }
  const std::uint64_t length = Get(bytes + 40, 4);
  if (length > size - kJournalHeaderSize - 4) return NoteState::kNone;  // torn
  const std::size_t end = kJournalHeaderSize + static_cast<std::size_t>(length);
  if (Get(bytes + end, 4) != Fnv1a(bytes, end)) return NoteState::kNone;

  JournalNote n;
  n.database = {Get(bytes + 8, 8), Get(bytes + 16, 8), Get(bytes + 24, 8)};
  n.offset = Get(bytes + 32, 8);
  n.data.assign(bytes + kJournalHeaderSize, bytes + end);

  if (length == 0 || length > rec::kSlotSize || n.offset % rec::kSlotSize != 0 ||
      n.offset > rec::kImageSize - length) {
    return NoteState::kInvalid;
  }
  // The noted write may have grown the file up to its own end, and no further.
  const std::uint64_t grownTo = std::max<std::uint64_t>(n.database.size, n.offset + length);
  if (n.database.device != current.device || n.database.inode != current.inode ||
      current.size < n.database.size || current.size > grownTo) {
    return NoteState::kForeign;
  }
  if (note) *note = std::move(n);
  return NoteState::kValid;
}

}  // namespace db
