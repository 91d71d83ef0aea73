/*
 * Changes go through the image first: Submit puts the new bytes into the slot, calls the derived
 * class's Write, and undoes the change if the outcome says memory must not keep it. The slot
 * lookups here share one bounds-checked accessor, and the remaining methods are defaults for homes
 * without news or history.
 */
#include "database/device_store.h"

#include <cstring>

#include "text/store_texts.h"

namespace q7::core {

void DeviceStore::Submit(const SlotChange& change, const WriteDone& done) {
  std::uint8_t* slot = Slot(change.index);
  if (slot == nullptr) {
    done(WriteResult::Of(WriteOutcome::kNotWritten));
    return;
  }
  std::array<std::uint8_t, kSlotSize> before;
  // Write gets only an index, so the new bytes must already be in the image; this copy is what a
  // refused write is undone from.
  std::memcpy(before.data(), slot, kSlotSize);
  std::memcpy(slot, change.bytes.data(), kSlotSize);
  const WriteResult result = Write(change.index, change.kind);
  // Memory keeps the change where the home will hold it after all (no home: memory is all there
  // is; a pending write: the next start completes it) or holds another version now (a conflict).
  const bool memoryFollows =
      result.Written() || result.outcome == WriteOutcome::kNotWritten ||
      (change.keepOnFailure && result.outcome == WriteOutcome::kWriteFailed) ||
      result.outcome == WriteOutcome::kConflict ||
      (result.outcome == WriteOutcome::kPending && WritePending(change.index));
  if (!memoryFollows) RevertSlot(change.index, before.data());
  // Called after any revert, so the callback sees the slot's final bytes.
  done(result);
}

WriteResult WriteResult::Failed(std::string_view why) {
  return Refused(WriteOutcome::kWriteFailed, {RefusalKind::kDatabase, kTextWriteFailed, why});
}

std::vector<int> DeviceStore::TakeChangedSlots() {
  std::vector<int> slots;
  // Takes the news, so its load progress is dropped here.
  for (const ChangedSlot& c : TakeNews().changed) slots.push_back(c.slot);
  return slots;
}

void DeviceStore::ReadHistory(int index, const HistoryDone& done) {
  (void)index;
  // A default reply has ok false and no entries.
  done({});
}

int DeviceStore::FindCodeUO(std::int32_t code, int skipSlot) const {
  if (DbImage == nullptr) return 0;
  for (int i = 0; i < kRecordCount; ++i) {
    // skipSlot is 0-based, the result 1-based: a match in slot 4 returns 5.
    if (i == skipSlot) continue;
    const std::uint8_t* slot = DbImage + static_cast<std::size_t>(i) * kSlotSize;
    if (IsUsed(slot) && GetI32(slot, CodeUO) == code) return i + 1;
  }
  return 0;
}

std::uint8_t* DeviceStore::Slot(int index) {
  if (DbImage == nullptr || index < 0 || index >= static_cast<int>(kSlotCount)) return nullptr;
  return DbImage + static_cast<std::size_t>(index) * kSlotSize;
}

const std::uint8_t* DeviceStore::Slot(int index) const {
  return const_cast<DeviceStore*>(this)->Slot(index);
}

}  // namespace q7::core
