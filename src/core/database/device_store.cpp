/*
 * Applies slot changes to the in-memory image and finds which record holds a device code. Submit
 * puts a change into the image first, passes it to the home through the virtual Write, and rolls
 * it back when the outcome calls for that. Writable access through Slot queues a record, and the
 * next FindCodeUO has Refresh read the queued records again, so the code index catches up lazily
 * and changes even inside const lookups.
 */
#include "database/device_store.h"

#include <algorithm>
#include <cstring>

#include "database/store_texts.h"

namespace q7::core {

void DeviceStore::Submit(const SlotChange& change, const WriteDone& done) {
  std::uint8_t* slot = Slot(change.index);
  if (slot == nullptr) {
    done(WriteResult::Of(WriteOutcome::kNotWritten));
    return;
  }
  // Write gets just an index and a kind, so the new bytes must be in the image before the call;
  // the old ones are kept here for RevertSlot.
  std::array<std::uint8_t, kSlotSize> before;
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
  done(result);
}

void DeviceStore::SubmitBatch(const std::vector<SlotChange>& changes, const BatchDone& done) {
  for (std::size_t i = 0; i < changes.size(); ++i)
    Submit(changes[i], [done, i](const WriteResult& result) { done(i, result); });
}

WriteResult WriteResult::Failed(std::string_view why) {
  return Refused(WriteOutcome::kWriteFailed, {RefusalKind::kDatabase, kTextWriteFailed, why});
}

std::vector<int> DeviceStore::TakeChangedSlots() {
  std::vector<int> slots;
  for (const ChangedSlot& c : TakeNews().changed) slots.push_back(c.slot);
  return slots;
}

void DeviceStore::ReadHistory(int index, const HistoryDone& done) {
  (void)index;
  done({});
}

// Holder lists are ascending and 0-based, so the first one not skipped is the lowest: with holders
// 4 and 10, skipSlot 4 gives 11 and skipSlot 10 gives 5.
int DeviceStore::FindCodeUO(std::int32_t code, int skipSlot) const {
  if (DbImage == nullptr) return 0;
  Refresh();
  const auto it = m_codes.holders.find(code);
  if (it == m_codes.holders.end()) return 0;
  for (const int record : it->second) {
    if (record != skipSlot) return record + 1;
  }
  return 0;
}

void DeviceStore::Changed(int index) const {
  // While `all` is set, isChanged may still be empty, so this test must come before the indexing
  // below; the rebuild reads every record anyway.
  if (m_codes.all || index < 0 || index >= kRecordCount) return;
  const auto i = static_cast<std::size_t>(index);
  if (m_codes.isChanged[i]) return;
  m_codes.isChanged[i] = true;
  m_codes.changed.push_back(index);
}

void DeviceStore::Place(int record, std::int64_t code) const {
  std::int64_t& had = m_codes.codeOf[static_cast<std::size_t>(record)];
  if (had == code) return;
  if (had != kNoCode) {
    const auto it = m_codes.holders.find(static_cast<std::int32_t>(had));
    std::vector<int>& records = it->second;
    // codeOf and holders are updated together, so the record is in this list, and its sorted order
    // lets lower_bound find it.
    records.erase(std::lower_bound(records.begin(), records.end(), record));
    if (records.empty()) m_codes.holders.erase(it);
  }
  had = code;
  if (code == kNoCode) return;
  std::vector<int>& records = m_codes.holders[static_cast<std::int32_t>(code)];
  records.insert(std::lower_bound(records.begin(), records.end(), record), record);
}

void DeviceStore::Refresh() const {
  const auto codeAt = [this](int record) {
    const std::uint8_t* slot = DbImage + static_cast<std::size_t>(record) * kSlotSize;
    // kNoCode lies outside the 32-bit range, so no stored code, zero or negative, can pass for an
    // empty slot.
    return IsUsed(slot) ? std::int64_t{GetI32(slot, CodeUO)} : kNoCode;
  };
  if (m_codes.all || m_codes.image != DbImage) {
    m_codes.holders.clear();
    m_codes.holders.reserve(kRecordCount);
    // Reset along with holders: a stale code here would send Place to a list already cleared.
    m_codes.codeOf.assign(kRecordCount, kNoCode);
    for (int record = 0; record < kRecordCount; ++record) Place(record, codeAt(record));
    m_codes.isChanged.assign(kRecordCount, false);
    m_codes.changed.clear();
    m_codes.image = DbImage;
    m_codes.all = false;
    return;
  }
  for (const int record : m_codes.changed) {
    // Clearing the flag lets a later write queue the record again.
    m_codes.isChanged[static_cast<std::size_t>(record)] = false;
    Place(record, codeAt(record));
  }
  m_codes.changed.clear();
}

std::uint8_t* DeviceStore::Slot(int index) {
  if (DbImage == nullptr || index < 0 || index >= static_cast<int>(kSlotCount)) return nullptr;
  Changed(index);
  return DbImage + static_cast<std::size_t>(index) * kSlotSize;
}

const std::uint8_t* DeviceStore::Slot(int index) const {
  if (DbImage == nullptr || index < 0 || index >= static_cast<int>(kSlotCount)) return nullptr;
  return DbImage + static_cast<std::size_t>(index) * kSlotSize;
}

}  // namespace q7::core
