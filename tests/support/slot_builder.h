// Builds 545-byte slots for window tests, field by field, through the record accessors.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "database/record_layout.h"

struct SlotBuilder {
  std::array<std::uint8_t, rec::kSlotSize> bytes{};

  SlotBuilder& Used(std::uint8_t v = 1) {
    rec::SetU8(bytes.data(), rec::Used, v);
    return *this;
  }
  SlotBuilder& Code(std::int32_t v) {
    rec::SetI32(bytes.data(), rec::CodeUO, v);
    return *this;
  }
  SlotBuilder& Text(rec::Field f, std::string_view text) {
    rec::WriteText(bytes.data(), f, text);
    return *this;
  }
  SlotBuilder& Fixed(rec::Field f, std::string_view text) {
    rec::WriteFixed(bytes.data(), f, text);
    return *this;
  }
  SlotBuilder& U8(rec::Field f, std::uint8_t v) {
    rec::SetU8(bytes.data(), f, v);
    return *this;
  }
  SlotBuilder& U16(rec::Field f, std::uint16_t v) {
    rec::SetU16(bytes.data(), f, v);
    return *this;
  }
  const std::uint8_t* data() const { return bytes.data(); }
};
