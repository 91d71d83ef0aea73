#include "server_rows.h"

#include <ctime>

#include "records/record_layout.h"

namespace q7::team {

std::optional<std::int32_t> CodeOf(int slot, const std::string& data) {
  if (slot >= core::kRecordCount || data.size() != core::kSlotSize) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  if (!core::IsUsed(bytes)) return std::nullopt;
  return core::GetI32(bytes, core::CodeUO);
}

std::string LocalTime(std::int64_t epochSeconds) {
  const std::time_t t = static_cast<std::time_t>(epochSeconds);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char text[32] = {};
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
  return text;
}

std::string SlotList(const std::vector<int>& slots) {
  std::string list = "{";
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i) list += ',';
    list += std::to_string(slots[i]);
  }
  return list + "}";
}

core::WriteKind KindOf(const std::string& action) {
  if (action == "deletion") return core::WriteKind::kDeletion;
  if (action == "programming") return core::WriteKind::kProgramming;
  if (action == "defaults") return core::WriteKind::kDefaults;
  if (action == "bulk") return core::WriteKind::kBulk;
  return core::WriteKind::kSave;
}

bool ValidSlot(std::int64_t slot) {
  return slot >= 0 && slot < static_cast<std::int64_t>(core::kSlotCount);
}

}  // namespace q7::team
