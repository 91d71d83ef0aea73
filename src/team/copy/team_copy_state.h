// The state of this computer's copy of a team database as its records build it (the server's
// side of every slot, the outbox, the conflicts), and the steps the records are made of: the one
// code that applies a change when it is made and when the copy is read back at the next open.
// A record also carries its names: in a few bytes, what of it the user would miss should its
// steps be lost (the changes it queued, the ones it dropped, the database it belongs to), so that
// a damaged copy still says which changes it lost and keeps the drops it was told.
// For TeamCopy alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "copy/team_copy.h"
#include "records/record_layout.h"

namespace q7::core {

struct CopyState {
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
  std::string mark;  // see CopyChange::Synced
  // What the server made of the versions changes were made from, this run: a change made from
  // a record shown before the window heard of its own last change goes on the version that
  // change became. Not kept in the file: a change's step carries the base it was given.
  std::map<int, std::map<std::int64_t, std::int64_t>> becameOf;
  // The changes queued by records whose steps could not be read (id, slot), as their names tell:
  // what reading a damaged copy must name, unless a later record settles one (the server took
  // it, the user dropped it, or a later change of its record, made on top of it, holds it too).
  // Empty but while a damaged copy is read.
  std::vector<std::pair<std::string, int>> unread;

  void SetServer(int slot, std::int64_t version, const std::uint8_t* bytes, bool isDamaged);
  void Applied(const std::string& id, std::int64_t version);
  void DropEntry(const std::string& id);
  void Drop(int slot);
  // The version a change of `slot` made from `base` goes onto.
  std::int64_t Rebased(int slot, std::int64_t base) const;
  // Applies the steps of one record; false when they do not read as steps.
  bool Apply(const std::uint8_t* steps, std::size_t size);
  // Whether `steps` read as steps, applying nothing.
  static bool Reads(const std::uint8_t* steps, std::size_t size);
  // Applies a record's names in place of its steps, which could not be read: its drops and its
  // database; the changes it queued become unread. False when they do not read as names.
  bool ApplyNames(const std::uint8_t* names, std::size_t size);
  static bool ReadsNames(const std::uint8_t* names, std::size_t size);
};

// `bytes` bytes of `value`, lowest first.
void PutLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes);

// The records of a copy written whole: the snapshot of the server's side (none when it is not
// known), each waiting change in a record of its own, then the conflicts; so that a damaged byte
// costs one change at most, or the server's side, which the next load brings back.
std::vector<CopyChange> WholeRecords(const CopyState& state);

}  // namespace q7::core
