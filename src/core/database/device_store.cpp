#include "database/device_store.h"

namespace q7::core {

int DeviceStore::FindCodeUO(std::int32_t code, int skipSlot) const {
  if (DbImage == nullptr) return 0;
  for (int i = 0; i < kRecordCount; ++i) {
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
