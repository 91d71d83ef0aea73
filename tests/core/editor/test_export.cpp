// The text export of a record, byte for byte. The expected texts are written in UTF-8 here and
// converted by the operating system's own converter, independently of the exporter's own label
// table.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "database/record_layout.h"
#include "editor/text_export.h"
#include "support/slot_builder.h"
#include "support/system_codec.h"

using namespace q7;
using namespace q7::core;
using namespace q7::test;

namespace {

std::string Cp1251(const std::string& utf8) {
  const std::string out = SystemConvert("CP1251", "UTF-8", utf8);
  EXPECT_TRUE(!out.empty() || utf8.empty()) << utf8;
  return out;
}

using Slot = std::array<std::uint8_t, core::kSlotSize>;

Slot FilledRecord() {
  return SlotBuilder()
      .Used()
      .Code(120)
      .Text(core::CardPCN, "1773")
      .Text(core::PinSim1, "1111")
      .Text(core::PukSim1, "12345678")
      .Text(core::PhoneSim1, "+79001234567")
      .Fixed(core::NumSim1, "89701012345678901234")  // 20 characters, no NUL
      .Text(core::AccessGPRS1, "internet")
      .Text(core::LoginGPRS1, "gdata")
      .Text(core::PassGPRS1, "gpass")
      .Text(core::PinSim2, "2222")
      .Text(core::PukSim2, "87654321")
      .Text(core::PhoneSim2, "+79007654321")
      .Fixed(core::NumSim2, "8970")
      .Text(core::AccessGPRS2, "apn2")
      .Text(core::LoginGPRS2, "log2")
      .Text(core::PassGPRS2, "pas2")
      // Loop 1 panic, loop 2 guard, loop 3 fire, loops 4..6 off.
      .U8(core::CordMaskA, 0x03)
      .U8(core::CordMaskB, 0x05)
      .U8(core::ModeBits, 0x08)  // battery control off
      .Text(core::EditDate, "01.02.2024 10:11:12")
      .Text(core::ObjectName, Cp1251("Склад №2"))
      .Text(core::Note, Cp1251("ключ у охраны"))
      .U16(core::PrevProgId, 0x1234)  // not exported
      .bytes;
}

}  // namespace

TEST(TextExport, FilledRecordGivesTheExactLines) {
  const Slot slot = FilledRecord();
  const std::string expected = Cp1251(
                                   "Код УО: 120\r\n"
                                   "N карточки в базе ПЦН: 1773\r\n"
                                   "Pin код Sim карты УОО Q7: 1111\r\n"
                                   "Puk код Sim карты УОО Q7: 12345678\r\n"
                                   "Номер телефона Sim карты 1 УОО Q7: +79001234567\r\n"
                                   "Серийный номер Sim карты 1 УОО Q7: 89701012345678901234\r\n"
                                   "APN точка 1 доступа к сети GPRS: internet\r\n"
                                   "Login 1 для входа в сеть GPRS: gdata\r\n"
                                   "Пароль 1 для входа в сеть GPRS: gpass\r\n"
                                   "Pin код Sim карты 2 УОО Q7: 2222\r\n"
                                   "Puk код Sim карты 2 УОО Q7: 87654321\r\n"
                                   "Номер телефона Sim карты 2 УОО Q7: +79007654321\r\n"
                                   "Серийный номер Sim карты 2 УОО Q7: 8970\r\n"
                                   "APN точка 2 доступа к сети GPRS: apn2\r\n"
                                   "Login 2 для входа в сеть GPRS: log2\r\n"
                                   "Пароль 2 для входа в сеть GPRS: pas2\r\n"
                                   "1-й шлейф запрограммирован как тревожная кнопка\r\n"
                                   "2-й шлейф запрограммирован как охранный\r\n"
                                   "3-й шлейф запрограммирован как пожарный\r\n"
                                   "Режим мигания индикации охраны на замковом устройстве включен\n"
                                   "Контроль внутренней аккумуляторной батареи выключен\n"
                                   "Дата редактирования информации: 01.02.2024 10:11:12\r\n"
                                   "Дата программирования информации: \r\n"
                                   "ID Программирования: 0x0000\r\n"
                                   "Наменование объекта: Склад №2\r\n"
                                   "Примечание: ключ у охраны\r\n") +
                               std::string(1, '\0');
  EXPECT_EQ(core::ExportText(slot.data()), expected);
}

TEST(TextExport, ModeLinesProgrammingIdAndLoopsFollowTheRecord) {
  Slot slot = FilledRecord();
  InSlot(slot.data())
      .U8(core::ModeBits, 0x20)  // blinking off, battery control on
      .U8(core::CordMaskA, 0x00)
      .U8(core::CordMaskB, 0x20)  // loop 6 fire only
      .U16(core::ProgId, 0x3C)
      .Text(core::ProgDate, "05.06.2024 07:08:09");
  const std::string text = core::ExportText(slot.data());
  const std::string middle = Cp1251(
      "Пароль 2 для входа в сеть GPRS: pas2\r\n"
      "6-й шлейф запрограммирован как пожарный\r\n"
      "Режим мигания индикации охраны на замковом устройстве выключен\n"
      "Контроль внутренней аккумуляторной батареи включен\n"
      "Дата редактирования информации: 01.02.2024 10:11:12\r\n"
      "Дата программирования информации: 05.06.2024 07:08:09\r\n"
      "ID Программирования: 0x003C\r\n");
  EXPECT_NE(text.find(middle), std::string::npos);
}

TEST(TextExport, EmptyRecordGivesOneZeroByte) {
  Slot slot{};
  EXPECT_EQ(core::ExportText(slot.data()), std::string(1, '\0'));
  Slot foreign = FilledRecord();
  core::SetU8(foreign.data(), core::Used, 2);
  EXPECT_EQ(core::ExportText(foreign.data()), std::string(1, '\0'));
}

TEST(TextExport, RandomSlotBytesStayWithinTheirAreas) {
  std::mt19937 rng(99);
  for (int i = 0; i < 2000; ++i) {
    // A heap copy of exactly 545 bytes, so a read past the slot is caught by the sanitizer.
    auto slot = std::make_unique<std::uint8_t[]>(core::kSlotSize);
    for (std::size_t k = 0; k < core::kSlotSize; ++k) slot[k] = static_cast<std::uint8_t>(rng());
    slot[0] = 1;
    const std::string text = core::ExportText(slot.get());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\0');
    EXPECT_LT(text.size(), 2000u);
  }
}
