// The state of this computer's copy of a team database as its records build it (the server's
// side of every slot, the outbox, the conflicts), and the steps the records are made of: the one
// code that applies a change when it is made and when the copy is read back at the next open.
// For TeamCopy alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "database/record_layout.h"
#include "database/team_copy.h"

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
  // What the server made of the versions changes were made from, this run: a change made from
  // a record shown before the window heard of its own last change goes on the version that
  // change became. Not kept in the file: a change's step carries the base it was given.
  std::map<int, std::map<std::int64_t, std::int64_t>> becameOf;

  void SetServer(int slot, std::int64_t version, const std::uint8_t* bytes, bool isDamaged);
  void Applied(const std::string& id, std::int64_t version);
  void DropEntry(const std::string& id);
  void Drop(int slot);
  // The version a change of `slot` made from `base` goes onto.
  std::int64_t Rebased(int slot, std::int64_t base) const;
  // Applies the steps of one record; false when they do not read as steps.
  bool Apply(const std::uint8_t* steps, std::size_t size);
};

// `bytes` bytes of `value`, lowest first.
void PutLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes);

// The steps of a copy written whole: the snapshot of the server's side, the outbox, its conflicts.
std::vector<std::uint8_t> SnapshotSteps(const CopyState& state);

}  // namespace q7::core
