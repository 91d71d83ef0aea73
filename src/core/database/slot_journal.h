// The note that makes a slot write survive a killed process or a power cut.
//
// Before a slot is written, a note holding where the slot lies, its bytes before and after the
// write, and a fingerprint of the whole database before the write is written to
// "<database>-journal" and synced. If the write is cut short, the next open completes it from the
// note.
//
// A note names its database by content, not by where the file lives: the fingerprint of all 9000
// slots before the write, and the file's size. A disk that comes back under another device number
// or a folder moved to another disk keeps both, so the note still finds its file. Another
// database (or this one restored from a copy) differs in some slot, so the note is refused. The
// noted slot itself may be old, new, or torn between the two: it is counted as its old bytes,
// but only when each of its bytes is either the old or the new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/record_layout.h"

namespace q7::core {

struct JournalNote {
  std::uint64_t databaseSize = 0;  // the file's size before the write
  std::uint64_t fingerprint = 0;   // of the file's 9000 slots before the write
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> before;  // the slot's bytes before the write (zeros past the end)
  std::vector<std::uint8_t> data;    // the bytes the write puts there
};

inline constexpr std::size_t kJournalHeaderSize = 36;
inline constexpr std::size_t kJournalMaxNote = kJournalHeaderSize + 2 * kSlotSize + 4;

// The bytes of a note, checksum last.
std::vector<std::uint8_t> EncodeNote(const JournalNote& note);
// What retires a note whose write is done, written over its first bytes in place: the journal
// keeps its size, so the next note is written over it without growing the file, which costs its
// sync a change of the file's size. No damage of a note's mark reads as it.
std::vector<std::uint8_t> RetiredMark();

// What a journal's bytes hold.
enum class NoteState {
  kNone,     // empty, or not a complete note: the database write it announced never began
  kValid,    // a complete note that may be applied to the database as it is now
  kForeign,  // a complete note for another database file, or for this one as it was elsewhen
  kInvalid,  // a complete note whose target is no slot of the database
};

// Reads a note's bytes; kValid here only means complete and aimed at one whole slot.
NoteState DecodeNote(const std::uint8_t* bytes, std::size_t size, JournalNote* note);

// For bytes that DecodeNote finds no note in: whether they are a whole note's worth that damage
// made unreadable, so that its write may have been cut short with nothing left to complete it.
// A note is written in one write at the journal's start, over the note retired before it, and
// synced before its slot is touched, so a kill or a power cut leaves it whole, not there, or part
// of it over the older one: a full one that does not check, as damage leaves one. `slot` gets
// the slot its frame still names (its bytes before and after, as far as they are the note's, and
// the database's size and fingerprint before the write then in `note`), or -1 when the frame
// itself is damaged; a mark cut short is no damage of the frame. A note retired in place
// (RetiredMark) is done with: its write ended.
bool DamagedNote(const std::uint8_t* bytes, std::size_t size, JournalNote* note, int* slot);

// The database file as it is when a note is checked against it.
struct DatabaseNow {
  std::uint64_t size = 0;
  std::uint64_t fingerprint = 0;       // of its 9000 slots, the part past its end counted as zeros
  const std::uint8_t* slot = nullptr;  // the noted slot's bytes now (zeros past the end)
};

// kValid when `note` belongs to the database as it is now, kForeign otherwise.
NoteState CheckNote(const JournalNote& note, const DatabaseNow& now);

// A 64-bit hash of any bytes (XXH64), for checksums of records written beside the database.
std::uint64_t ContentHash(const std::uint8_t* bytes, std::size_t size, std::uint64_t seed);
// The hash of slot `index` holding `bytes` (kSlotSize of them).
std::uint64_t SlotHash(std::size_t index, const std::uint8_t* bytes);
// A whole image's fingerprint: the sum of its slots' hashes, so one slot's change updates it.
std::uint64_t Fingerprint(const std::uint8_t* image);
inline std::uint64_t Refingerprint(std::uint64_t fingerprint, std::size_t index,
                                   const std::uint8_t* before, const std::uint8_t* after) {
  return fingerprint - SlotHash(index, before) + SlotHash(index, after);
}

}  // namespace q7::core
