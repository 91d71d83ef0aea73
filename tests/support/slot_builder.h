// Builds 545-byte slots for window tests, field by field, through the record accessors.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "database/record_layout.h"

namespace q7::test {

struct SlotBuilder {
  std::array<std::uint8_t, core::kSlotSize> bytes{};

  SlotBuilder& Used(std::uint8_t v = 1) {
    core::SetU8(bytes.data(), core::Used, v);
    return *this;
  }
  SlotBuilder& Code(std::int32_t v) {
    core::SetI32(bytes.data(), core::CodeUO, v);
    return *this;
  }
  SlotBuilder& Text(core::Field f, std::string_view text) {
    core::WriteText(bytes.data(), f, text);
    return *this;
  }
  SlotBuilder& Fixed(core::Field f, std::string_view text) {
    core::WriteFixed(bytes.data(), f, text);
    return *this;
  }
  SlotBuilder& U8(core::Field f, std::uint8_t v) {
    core::SetU8(bytes.data(), f, v);
    return *this;
  }
  SlotBuilder& U16(core::Field f, std::uint16_t v) {
    core::SetU16(bytes.data(), f, v);
    return *this;
  }
  const std::uint8_t* data() const { return bytes.data(); }
};

}  // namespace q7::test
