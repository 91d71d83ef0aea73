// The note that makes a slot write survive a killed process or a power cut.
//
// Before a slot is written, a note holding the slot's new bytes, where they go and which database
// file they belong to is written to "<database>-journal" and synced. If the write is cut short,
// the next open completes it from the note. A note is trusted only when its checksum holds, it
// names this very database file (device, inode, and a size the noted write can explain) and it
// covers at most one whole slot inside the database's extent; a stale note from another file, a
// backup put in place, or a forged one is never applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "database/record_layout.h"
#include "database/store_io.h"

namespace db {

struct JournalNote {
  FileIdentity database;  // the database file before the write
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> data;
};

inline constexpr std::size_t kJournalHeaderSize = 44;
inline constexpr std::size_t kJournalMaxNote = kJournalHeaderSize + rec::kSlotSize + 4;

// The bytes of a note, checksum last.
std::vector<std::uint8_t> EncodeNote(const JournalNote& note);

// What a journal's bytes hold.
enum class NoteState {
  kNone,     // empty, or not a complete note: the database write it announced never began
  kValid,    // a complete note that may be applied to `current`
  kForeign,  // a complete note for another database file
  kInvalid,  // a complete note whose target is no slot of the database
};

// Reads a note and checks it against the database file as it is now.
NoteState DecodeNote(const std::uint8_t* bytes, std::size_t size, const FileIdentity& current,
                     JournalNote* note);

}  // namespace db
