// The configuration image, the record checks before programming and the random tag.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>

#include "programming/config_image.h"
#include "records/record_layout.h"
#include "support/slot_builder.h"

using namespace q7;
using namespace q7::core;
using namespace q7::test;

namespace {

using Slot = std::array<std::uint8_t, core::kSlotSize>;

// A filled record with duplication and delay off.
Slot BasicRecord() {
  return SlotBuilder()
      .Used()
      .Code(0x00001234)
      .Text(core::CardPCN, "card")
      .Text(core::IPdns1, "10.0.0.1")
      .U16(core::PortServ1, 6000)
      .Text(core::PinSim1, "1234")
      .Text(core::AccessGPRS1, "internet.mts.ru")
      .Text(core::LoginGPRS1, "mts")
      .Text(core::PassGPRS1, "pass1")
      .U8(core::CordMaskA, 0x3F)
      .U8(core::CordMaskB, 0x30)
      .U8(core::ModeBits, 0x06)
      .Text(core::IPdns2, "gprs.example.ru")
      .U16(core::PortServ2, 65000)
      .Text(core::PinSim2, "9876")
      .Text(core::AccessGPRS2, "internet.beeline.ru")
      .Text(core::LoginGPRS2, "beeline")
      .Text(core::PassGPRS2, "beeline")
      .Text(core::Note, "not sent")
      .Text(core::ObjectName, "not sent either")
      .U16(core::ProgId, 0xBEEF)
      .bytes;
}

std::string TextAt(const core::ConfigImage& image, int offset, int width) {
  const char* p = reinterpret_cast<const char*>(image.bytes.data() + offset);
  return std::string(p, strnlen(p, static_cast<std::size_t>(width)));
}

// Every byte of [offset, offset + width) after the text and its NUL is zero.
void ExpectField(const core::ConfigImage& image, int offset, int width, const std::string& text) {
  ASSERT_LT(text.size(), static_cast<std::size_t>(width));
  EXPECT_EQ(TextAt(image, offset, width), text) << "at " << offset;
  for (int i = offset + static_cast<int>(text.size()); i < offset + width; ++i)
    EXPECT_EQ(image.bytes[i], 0) << "byte " << i;
}

TEST(ConfigImage, BasicFormByteForByte) {
  Slot s = BasicRecord();
  const core::ConfigImage image = core::BuildConfigImage(s.data(), 0xABCD);
  ASSERT_EQ(image.length, 203);

  std::array<std::uint8_t, 203> expected{};
  auto put = [&](int at, const char* text) {
    std::memcpy(expected.data() + at, text, strlen(text));
  };
  expected[0] = 0x34;
  expected[1] = 0x12;
  put(4, "10.0.0.1");
  put(20, "6000");
  put(26, "1234");
  put(31, "internet.mts.ru");
  put(71, "mts");
  put(86, "pass1");
  expected[101] = 0x3F;
  expected[102] = 0x30;
  expected[103] = 0x06;
  expected[104] = 0xCD;
  expected[105] = 0xAB;
  put(106, "gprs.example.ru");
  put(122, "65000");
  put(128, "9876");
  put(133, "internet.beeline.ru");
  put(173, "beeline");
  put(188, "beeline");
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.bytes.begin()));
  for (int i = 203; i < 250; ++i) ASSERT_EQ(image.bytes[i], 0);
  // The record itself is untouched.
  EXPECT_EQ(s, BasicRecord());
}

TEST(ConfigImage, BasicFormDiffersOnlyInTheTag) {
  Slot s = BasicRecord();
  const auto a = core::BuildConfigImage(s.data(), core::RandomTag(1000));
  const auto b = core::BuildConfigImage(s.data(), core::RandomTag(1001));
  ASSERT_NE(core::RandomTag(1000), core::RandomTag(1001));
  for (int i = 0; i < 203; ++i) {
    if (i != 104 && i != 105) {
      ASSERT_EQ(a.bytes[i], b.bytes[i]) << i;
    }
  }
  EXPECT_NE(std::memcmp(a.bytes.data() + 104, b.bytes.data() + 104, 2), 0);
}

TEST(ConfigImage, PortsAsDecimalText) {
  struct Case {
    std::uint16_t port;
    std::string text;
  };
  for (const Case& c : {Case{6000, "6000"}, Case{65000, "65000"}, Case{65535, "65535"},
                        Case{0, "0"}, Case{7, "7"}}) {
    Slot s = BasicRecord();
    InSlot(s.data()).U16(core::PortServ1, c.port).U16(core::PortServ2, c.port);
    const auto image = core::BuildConfigImage(s.data(), 0);
    ExpectField(image, 20, 6, c.text);
    ExpectField(image, 122, 6, c.text);
  }
}

TEST(ConfigImage, FifteenCharacterDnsNameFillsItsField) {
  Slot s = BasicRecord();
  core::WriteText(s.data(), core::IPdns1, "abcdefghij.klmn");
  const auto image = core::BuildConfigImage(s.data(), 0);
  EXPECT_EQ(TextAt(image, 4, 16), "abcdefghij.klmn");
  EXPECT_EQ(image.bytes[19], 0);
}

TEST(ConfigImage, DamagedTextsWithoutNulStayInsideTheirFields) {
  Slot s = BasicRecord();
  // Every text area full, no terminator: a slot written by something else or damaged.
  for (core::Field f :
       {core::IPdns1, core::PinSim1, core::AccessGPRS1, core::LoginGPRS1, core::PassGPRS1,
        core::IPdns2, core::PinSim2, core::AccessGPRS2, core::LoginGPRS2, core::PassGPRS2})
    std::memset(s.data() + f.offset, 'X', f.size);
  const auto image = core::BuildConfigImage(s.data(), 0x0102);
  struct F {
    int offset, width;
  };
  for (int shift : {0, 102})
    for (F f : {F{4, 16}, F{26, 5}, F{31, 40}, F{71, 15}, F{86, 15}}) {
      ExpectField(image, f.offset + shift, f.width, std::string(f.width - 1, 'X'));
    }
  // The neighbours of the texts keep their own values.
  EXPECT_EQ(TextAt(image, 20, 6), "6000");
  EXPECT_EQ(image.bytes[101], 0x3F);
  EXPECT_EQ(image.bytes[104], 0x02);
}

TEST(ConfigImage, DelayOnlyGivesExtendedFormWithUntouchedDuplicationFields) {
  Slot s = BasicRecord();
  InSlot(s.data())
      .U8(core::ModeBits, 0x80)
      .U8(core::DelayOn, 1)
      .U8(core::DelaySec, 120)
      .U8(core::PassMask, 0x06);
  const auto image = core::BuildConfigImage(s.data(), 0);
  ASSERT_EQ(image.length, 250);
  EXPECT_EQ(image.bytes[103], 0x80);
  ExpectField(image, 203, 16, "0.0.0.0");
  ExpectField(image, 219, 6, "0");
  ExpectField(image, 225, 16, "0.0.0.0");
  ExpectField(image, 241, 6, "0");
  EXPECT_EQ(image.bytes[247], 7);
  EXPECT_EQ(image.bytes[248], 120);
  EXPECT_EQ(image.bytes[249], 0x06);
}

TEST(ConfigImage, DuplicationTargetsAndAlarmMask) {
  struct Case {
    std::uint8_t storedMask;
    std::uint8_t imageMask;
  };
  for (const Case& c : {Case{0, 7}, Case{2, 2}, Case{5, 5}}) {
    Slot s = BasicRecord();
    std::uint8_t* p = s.data();
    InSlot(p)
        .U8(core::ModeBits, 0x01)
        .Octets(core::IPServ3, {10, 0, 0, 1})
        .Octets(core::IPServ4, {255, 255, 255, 255})
        .U16(core::PortServ3, 5001)
        .U16(core::PortServ4, 65535)
        .U8(core::DupAlarmMask, c.storedMask)
        .U8(core::DelaySec, 30)  // delay off: not sent
        .U8(core::PassMask, 0x04);
    const auto image = core::BuildConfigImage(p, 0);
    ASSERT_EQ(image.length, 250);
    ExpectField(image, 203, 16, "10.0.0.1");
    ExpectField(image, 219, 6, "5001");
    ExpectField(image, 225, 16, "255.255.255.255");
    ExpectField(image, 241, 6, "65535");
    EXPECT_EQ(image.bytes[247], c.imageMask);
    EXPECT_EQ(image.bytes[248], 0);
    EXPECT_EQ(image.bytes[249], 0);
    // The stored mask itself is not changed.
    EXPECT_EQ(core::GetU8(p, core::DupAlarmMask), c.storedMask);
  }
}

TEST(ConfigImage, DelayBitWithoutDelayOnIsClearedInImageAndRecord) {
  Slot s = BasicRecord();
  InSlot(s.data())
      .U8(core::ModeBits, 0x81)
      .U8(core::DelayOn, 0)
      .U8(core::DelaySec, 60)
      .U8(core::PassMask, 0x02);
  const auto image = core::BuildConfigImage(s.data(), 0);
  ASSERT_EQ(image.length, 250);
  EXPECT_EQ(image.bytes[103], 0x01);
  EXPECT_EQ(image.bytes[248], 0);
  EXPECT_EQ(image.bytes[249], 0);
  EXPECT_EQ(core::GetU8(s.data(), core::ModeBits), 0x01);
}

TEST(ConfigImage, BasicFormKeepsTheDelayBitAsStored) {
  Slot s = BasicRecord();
  core::SetU8(s.data(), core::ModeBits, 0x80);
  const auto image = core::BuildConfigImage(s.data(), 0);
  ASSERT_EQ(image.length, 203);
  EXPECT_EQ(image.bytes[103], 0x80);
  EXPECT_EQ(core::GetU8(s.data(), core::ModeBits), 0x80);
}

TEST(ConfigImage, DelayOnOtherThanOneSendsNoDelayBytes) {
  Slot s = BasicRecord();
  InSlot(s.data()).U8(core::ModeBits, 0x80).U8(core::DelayOn, 2).U8(core::DelaySec, 60);
  const auto image = core::BuildConfigImage(s.data(), 0);
  ASSERT_EQ(image.length, 250);
  EXPECT_EQ(image.bytes[103], 0x80);
  EXPECT_EQ(image.bytes[248], 0);
}

TEST(RandomTag, InRangeAndRenewedEverySecond) {
  std::set<std::uint16_t> seen;
  for (std::uint32_t t = 1'700'000'000; t < 1'700'000'000 + 2000; ++t) {
    const std::uint16_t tag = core::RandomTag(t);
    ASSERT_LE(tag, 65534);
    seen.insert(tag);
  }
  EXPECT_GT(seen.size(), 1900u);
  EXPECT_EQ(core::RandomTag(42), core::RandomTag(42));
  for (std::uint32_t t : {0u, 1u, 0xFFFFFFFFu}) EXPECT_LE(core::RandomTag(t), 65534);
}

// --- record checks before programming ---

const std::string kRequired =
    "Заполните все доступные для редактирования поля, отмеченные красным цветом, затем нажмите "
    "кнопку \"Сохранить\" и только после сохранения информации переходите к программированию "
    "устройства";
const std::string kEditing =
    "Перед началом программирования закончите редактирование полей и сохраните информацию, "
    "используя кнопку \"Сохранить\".";
const std::string kLoop1Off =
    "Вы указали задержку на вход/выход для 1-го охранного шлейфа, но тип 1-го шлейфа не является "
    "\"Охранным\"!! Установите правильно конфигурацию \"Охранных\" шлейфов или уберите отметку "
    "\"Вкл. задержку по 1-му шлейфу\"!";
const std::string kLoop1NotGuard =
    "Вы указали задержку на вход/выход для 1-го охранного шлейфа, но тип 1-го шлейфа не является "
    "\"Охранным\"! Установите правильно конфигурацию 1-го шлейфа или уберите отметку \"Вкл. "
    "задержку по 1-му шлейфу\"!";
std::string PassLoop(int n) {
  const std::string d = std::to_string(n);
  return "Вы указали, что " + d + "-й охранный шлейф является \"Проходным\", но тип " + d +
         "-го шлейфа не является \"Охранным\"! Установите " + d +
         "-й шлейф как \"Охранный\" или уберите отметку \"" + d + "-й шлейф является проходным\"!";
}

// Loop types 1..6 as masks; 'o' off, 'g' guard, 'f' fire, 'p' panic.
Slot WithLoops(const char* types, std::uint8_t delayOn, std::uint8_t passMask) {
  Slot s = BasicRecord();
  std::uint8_t a = 0, b = 0;
  for (int k = 0; k < 6; ++k) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << k);
    if (types[k] == 'g' || types[k] == 'p') a |= bit;
    if (types[k] == 'f' || types[k] == 'p') b |= bit;
  }
  InSlot(s.data())
      .U8(core::CordMaskA, a)
      .U8(core::CordMaskB, b)
      .U8(core::DelayOn, delayOn)
      .U8(core::PassMask, passMask);
  return s;
}

TEST(ProgrammingPreCheck, OrderAndMessages) {
  struct Case {
    const char* name;
    bool required;
    bool editing;
    Slot slot;
    std::optional<std::string> message;
  };
  const std::vector<Case> cases{
      {"all fine", false, false, WithLoops("gggggg", 1, 0x3E), std::nullopt},
      {"required wins over editing", true, true, WithLoops("oooooo", 1, 0), kRequired},
      {"editing", false, true, WithLoops("oooooo", 1, 0), kEditing},
      {"delay, loop 1 off", false, false, WithLoops("oggggg", 1, 0), kLoop1Off},
      {"delay, loop 1 fire", false, false, WithLoops("fggggg", 1, 0), kLoop1NotGuard},
      {"delay, loop 1 panic", false, false, WithLoops("pggggg", 1, 0), kLoop1NotGuard},
      {"loop 1 check before pass-through", false, false, WithLoops("fooooo", 1, 0x3E),
       kLoop1NotGuard},
      {"pass-through loop 3 panic", false, false, WithLoops("ggpggg", 1, 0x06), PassLoop(3)},
      {"pass-through loop 2 off", false, false, WithLoops("gopggg", 1, 0x06), PassLoop(2)},
      {"pass-through loop 6 fire", false, false, WithLoops("gggggf", 1, 0x20), PassLoop(6)},
      {"pass-through loop 4 off", false, false, WithLoops("gggogg", 1, 0x08), PassLoop(4)},
      {"pass-through loop 5 off", false, false, WithLoops("ggggog", 1, 0x10), PassLoop(5)},
      {"non-pass loops may be anything", false, false, WithLoops("gfpooo", 1, 0), std::nullopt},
      {"delay off skips the record checks", false, false, WithLoops("opfooo", 0, 0x06),
       std::nullopt},
      {"DelayOn 2 counts as on", false, false, WithLoops("oggggg", 2, 0), kLoop1Off},
  };
  // The refusal's text, or nothing; every refusal of these checks is the programming's.
  const auto text = [](const std::optional<core::Refusal>& r) -> std::optional<std::string> {
    if (!r) return std::nullopt;
    EXPECT_EQ(r->kind, core::RefusalKind::kProgrammingRefused);
    return r->text;
  };
  for (const Case& c : cases)
    EXPECT_EQ(text(core::ProgrammingPreCheck(c.required, c.editing, c.slot.data())), c.message)
        << c.name;
  EXPECT_EQ(text(core::ProgrammingPreCheck(false, false, nullptr)), std::nullopt);
  EXPECT_EQ(text(core::ProgrammingPreCheck(true, false, nullptr)), kRequired);
}

}  // namespace
