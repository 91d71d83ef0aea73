#include "records/record_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace q7::core {

void WriteText(std::uint8_t* slot, Field f, std::string_view text) {
  const std::size_t n = std::min(text.size(), f.size - 1);
  std::memcpy(slot + f.offset, text.data(), n);
  slot[f.offset + n] = 0;
}

void WriteFixed(std::uint8_t* slot, Field f, std::string_view text) {
  std::memset(slot + f.offset, 0, f.size);
  std::memcpy(slot + f.offset, text.data(), std::min(text.size(), f.size));
}

LoopMasks MasksFromLoopTypes(const std::array<int, kLoopCount>& types) {
  LoopMasks m;
  for (int k = 0; k < kLoopCount; ++k) {
    const int t = types[k];
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << k);
    if (t == kLoopGuard || t == kLoopPanic) m.a |= bit;
    if (t == kLoopFire || t == kLoopPanic) m.b |= bit;
  }
  return m;
}

std::string ProgIdText(std::uint16_t id) {
  if (id == 0) return {};
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(id));
  return buf;
}

}  // namespace q7::core
