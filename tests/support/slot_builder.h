// The one way tests build record slots: field by field, through the record accessors, chained.
// SlotBuilder holds its own 545 bytes (zero to begin with); InSlot(p) writes the same way into
// a slot that lives elsewhere, e.g. inside a database image.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "records/record_layout.h"

namespace q7::test {

// The chained field writers over the bytes that `Derived::data()` gives.
template <class Derived>
class SlotFields {
 public:
  Derived& Used(std::uint8_t v = 1) { return U8(core::Used, v); }
  Derived& Code(std::int32_t v) { return I32(core::CodeUO, v); }
  Derived& Text(core::Field f, std::string_view text) {
    core::WriteText(Bytes(), f, text);
    return Self();
  }
  Derived& Fixed(core::Field f, std::string_view text) {
    core::WriteFixed(Bytes(), f, text);
    return Self();
  }
  Derived& U8(core::Field f, std::uint8_t v) {
    core::SetU8(Bytes(), f, v);
    return Self();
  }
  Derived& U16(core::Field f, std::uint16_t v) {
    core::SetU16(Bytes(), f, v);
    return Self();
  }
  Derived& I32(core::Field f, std::int32_t v) {
    core::SetI32(Bytes(), f, v);
    return Self();
  }
  // The four octets of an address field (IPServ3, IPServ4), first octet first.
  Derived& Octets(core::Field f, const std::array<std::uint8_t, 4>& octets) {
    for (std::size_t i = 0; i < octets.size(); ++i) Bytes()[f.offset + i] = octets[i];
    return Self();
  }

 private:
  Derived& Self() { return static_cast<Derived&>(*this); }
  std::uint8_t* Bytes() { return Self().data(); }
};

struct SlotBuilder : SlotFields<SlotBuilder> {
  std::array<std::uint8_t, core::kSlotSize> bytes{};

  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }
};

// A used record with every required field filled and valid, all loops guarded: ready to save and
// to program.
inline std::array<std::uint8_t, core::kSlotSize> FilledRecord(std::int32_t code) {
  return SlotBuilder()
      .Used()
      .Code(code)
      .Text(core::CardPCN, "77")
      .Text(core::IPdns1, "10.0.0.1")
      .U16(core::PortServ1, 6000)
      .Text(core::PinSim1, "1234")
      .Text(core::AccessGPRS1, "internet")
      .Text(core::LoginGPRS1, "user")
      .Text(core::PassGPRS1, "pass")
      .U8(core::CordMaskA, 0x3F)
      .Text(core::IPdns2, "10.0.0.2")
      .U16(core::PortServ2, 6001)
      .Text(core::PinSim2, "4321")
      .Text(core::AccessGPRS2, "internet2")
      .Text(core::LoginGPRS2, "user2")
      .Text(core::PassGPRS2, "pass2")
      .bytes;
}

class InSlot : public SlotFields<InSlot> {
 public:
  explicit InSlot(std::uint8_t* slot) : m_slot(slot) {}
  std::uint8_t* data() { return m_slot; }

 private:
  std::uint8_t* m_slot;
};

}  // namespace q7::test
