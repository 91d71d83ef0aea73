// The 545-byte record layout and its accessors.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "records/record_layout.h"

namespace {

// Offsets every reader of an existing database file depends on.
static_assert(q7::core::Used.offset == 0 && q7::core::CodeUO.offset == 1 &&
              q7::core::CardPCN.offset == 5);
static_assert(q7::core::NumSim1.offset == 115 && q7::core::NumSim1.size == 20);
static_assert(q7::core::CordMaskA.offset == 205 && q7::core::ModeBits.offset == 207);
static_assert(q7::core::NumSim2.offset == 237 && q7::core::IPdns2.offset == 345);
static_assert(q7::core::PortServ1.offset == 371 && q7::core::PortServ2.offset == 377);
static_assert(q7::core::IPServ3.offset == 379 && q7::core::DupAlarmMask.offset == 391);
static_assert(q7::core::EditDate.offset == 399 && q7::core::ProgDate.offset == 419);
static_assert(q7::core::ProgId.offset == 439 && q7::core::Note.offset == 441);
static_assert(q7::core::ObjectName.offset == 491 && q7::core::PrevProgId.offset == 541);
static_assert(q7::core::Reserved4.end() == q7::core::kSlotSize);

using Slot = std::array<std::uint8_t, q7::core::kSlotSize>;

TEST(RecordLayout, LoopTypesToMasks) {
  using T = std::array<int, q7::core::kLoopCount>;
  struct Case {
    T types;
    std::uint8_t a;
    std::uint8_t b;
  };
  const Case cases[] = {
      {{3, 0, 0, 0, 0, 2}, 0x01, 0x21},  // loop 1 КТС, loop 6 Пож.
      {{0, 3, 0, 0, 0, 0}, 0x02, 0x02},  // loop 1 off, loop 2 КТС
      {{1, 1, 1, 1, 1, 1}, 0x3F, 0x00},  // all Охр.
      {{2, 2, 2, 2, 2, 2}, 0x00, 0x3F},  {{3, 3, 3, 3, 3, 3}, 0x3F, 0x3F},
      {{0, 0, 0, 0, 0, 0}, 0x00, 0x00},  {{1, 2, 3, 0, 1, 2}, 0x15, 0x26},
      {{-1, 4, 3, 0, 0, 0}, 0x04, 0x04},  // no selection counts as off
  };
  for (const Case& c : cases) {
    const q7::core::LoopMasks m = q7::core::MasksFromLoopTypes(c.types);
    EXPECT_EQ(m.a, c.a) << c.types[0] << c.types[1];
    EXPECT_EQ(m.b, c.b) << c.types[0] << c.types[1];
  }
}

TEST(RecordLayout, MasksRoundTripToLoopTypes) {
  for (int code = 0; code < 4096; ++code) {
    std::array<int, q7::core::kLoopCount> types{};
    for (int k = 0; k < q7::core::kLoopCount; ++k) types[k] = (code >> (2 * k)) & 3;
    const q7::core::LoopMasks m = q7::core::MasksFromLoopTypes(types);
    EXPECT_EQ(m.a & 0xC0, 0);
    EXPECT_EQ(m.b & 0xC0, 0);
    for (int k = 0; k < q7::core::kLoopCount; ++k) {
      ASSERT_EQ(q7::core::LoopTypeOf(m.a, m.b, k), types[k]) << code << " loop " << k + 1;
    }
  }
}

TEST(RecordLayout, TextReadStopsAtTheAreaEnd) {
  struct Case {
    q7::core::Field field;
    std::string content;  // bytes placed at the start of the area
    std::string expected;
  };
  const Case cases[] = {
      {q7::core::PinSim1, std::string("1234\0", 5), "1234"},
      {q7::core::PinSim1, "12345", "12345"},  // no NUL: the whole area, not one byte more
      {q7::core::CardPCN, std::string(81, '\xC0'), std::string(81, '\xC0')},
      {q7::core::Note, std::string("\0abc", 4), ""},
      {q7::core::EditDate, std::string("01.02.2024 10:11:12\0", 20), "01.02.2024 10:11:12"},
  };
  for (const Case& c : cases) {
    // The buffer ends where the field ends, so reading past the area is an out-of-bounds read.
    std::vector<std::uint8_t> slot(c.field.end(), 'Z');
    std::memcpy(slot.data() + c.field.offset, c.content.data(), c.content.size());
    EXPECT_EQ(q7::core::ReadText(slot.data(), c.field), c.expected);
  }
}

TEST(RecordLayout, TextWriteKeepsTheRestOfTheAreaAndFitsItsNul) {
  Slot slot;
  slot.fill(0xEE);
  q7::core::WriteText(slot.data(), q7::core::PinSim1, "12");
  EXPECT_EQ(q7::core::ReadText(slot.data(), q7::core::PinSim1), "12");
  EXPECT_EQ(slot[q7::core::PinSim1.offset + 2], 0);
  EXPECT_EQ(slot[q7::core::PinSim1.offset + 3], 0xEE);  // bytes after the NUL are left alone
  q7::core::WriteText(slot.data(), q7::core::PinSim1, "123456789");
  EXPECT_EQ(q7::core::ReadText(slot.data(), q7::core::PinSim1), "1234");
  EXPECT_EQ(slot[q7::core::PukSim1.offset], 0xEE);  // the next field is untouched
}

TEST(RecordLayout, SimSerialIsAFixedTwentyByteField) {
  Slot slot;
  slot.fill(0xEE);
  const std::string full = "89701012345678901234";
  ASSERT_EQ(full.size(), 20u);
  q7::core::WriteFixed(slot.data(), q7::core::NumSim1, full);
  EXPECT_EQ(q7::core::ReadText(slot.data(), q7::core::NumSim1), full);
  EXPECT_EQ(slot[q7::core::AccessGPRS1.offset], 0xEE);

  q7::core::WriteFixed(slot.data(), q7::core::NumSim2, "8970");
  EXPECT_EQ(q7::core::ReadText(slot.data(), q7::core::NumSim2), "8970");
  for (std::size_t i = 4; i < 20; ++i) EXPECT_EQ(slot[q7::core::NumSim2.offset + i], 0) << i;

  q7::core::WriteFixed(slot.data(), q7::core::NumSim2, full + "56");
  EXPECT_EQ(q7::core::ReadText(slot.data(), q7::core::NumSim2), full);
  EXPECT_EQ(slot[q7::core::AccessGPRS2.offset], 0xEE);
}

TEST(RecordLayout, ProgIdText) {
  struct Case {
    std::uint16_t id;
    const char* text;
  };
  const Case cases[] = {
      {0xA5, "00A5"}, {0, ""}, {0xFFFF, "FFFF"}, {0x1234, "1234"}, {0x0ABC, "0ABC"}, {1, "0001"},
  };
  for (const Case& c : cases) EXPECT_EQ(q7::core::ProgIdText(c.id), c.text) << c.id;
}

TEST(RecordLayout, IntegersAreLittleEndian) {
  Slot slot{};
  q7::core::SetI32(slot.data(), q7::core::CodeUO, 0x01020304);
  EXPECT_EQ(slot[1], 0x04);
  EXPECT_EQ(slot[4], 0x01);
  q7::core::SetI32(slot.data(), q7::core::CodeUO, -2);
  EXPECT_EQ(q7::core::GetI32(slot.data(), q7::core::CodeUO), -2);
  EXPECT_EQ(slot[q7::core::CardPCN.offset], 0);
  q7::core::SetU16(slot.data(), q7::core::PortServ1, 65000);
  EXPECT_EQ(slot[371], 0xE8);
  EXPECT_EQ(slot[372], 0xFD);
  EXPECT_EQ(q7::core::GetU16(slot.data(), q7::core::PortServ1), 65000);
}

TEST(RecordLayout, UsedAndDelayFlags) {
  struct Case {
    std::uint8_t used, modeBits, delayOn;
    bool isUsed, delayShown;
  };
  const Case cases[] = {
      {1, 0x80, 1, true, true},     {2, 0x80, 0, false, false}, {0, 0x80, 2, false, false},
      {255, 0x7F, 1, false, false}, {1, 0xFF, 1, true, true},
  };
  for (const Case& c : cases) {
    Slot slot{};
    q7::core::SetU8(slot.data(), q7::core::Used, c.used);
    q7::core::SetU8(slot.data(), q7::core::ModeBits, c.modeBits);
    q7::core::SetU8(slot.data(), q7::core::DelayOn, c.delayOn);
    EXPECT_EQ(q7::core::IsUsed(slot.data()), c.isUsed) << int(c.used);
    EXPECT_EQ(q7::core::DelayShown(slot.data()), c.delayShown) << int(c.modeBits);
  }
}

}  // namespace
