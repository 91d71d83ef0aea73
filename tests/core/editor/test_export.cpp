// The text export of a record, byte for byte. The expected texts are written in UTF-8 here and
// converted with the C library's iconv, independently of the exporter's own label table.
#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <random>
#include <string>

#include "database/record_layout.h"
#include "editor/text_export.h"

using namespace q7;
using namespace q7::core;

namespace {

std::string Cp1251(const std::string& utf8) {
  iconv_t cd = iconv_open("CP1251", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* o = out.data();
  std::size_t outLeft = out.size();
  const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  EXPECT_NE(r, static_cast<std::size_t>(-1)) << utf8;
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

using Slot = std::array<std::uint8_t, core::kSlotSize>;

Slot FilledRecord() {
  Slot slot{};
  std::uint8_t* s = slot.data();
  core::SetU8(s, core::Used, 1);
  core::SetI32(s, core::CodeUO, 120);
  core::WriteText(s, core::CardPCN, "1773");
  core::WriteText(s, core::PinSim1, "1111");
  core::WriteText(s, core::PukSim1, "12345678");
  core::WriteText(s, core::PhoneSim1, "+79001234567");
  core::WriteFixed(s, core::NumSim1, "89701012345678901234");  // 20 characters, no NUL
  core::WriteText(s, core::AccessGPRS1, "internet");
  core::WriteText(s, core::LoginGPRS1, "gdata");
  core::WriteText(s, core::PassGPRS1, "gpass");
  core::WriteText(s, core::PinSim2, "2222");
  core::WriteText(s, core::PukSim2, "87654321");
  core::WriteText(s, core::PhoneSim2, "+79007654321");
  core::WriteFixed(s, core::NumSim2, "8970");
  core::WriteText(s, core::AccessGPRS2, "apn2");
  core::WriteText(s, core::LoginGPRS2, "log2");
  core::WriteText(s, core::PassGPRS2, "pas2");
  // Loop 1 panic, loop 2 guard, loop 3 fire, loops 4..6 off.
  core::SetU8(s, core::CordMaskA, 0x03);
  core::SetU8(s, core::CordMaskB, 0x05);
  core::SetU8(s, core::ModeBits, 0x08);  // battery control off
  core::WriteText(s, core::EditDate, "01.02.2024 10:11:12");
  core::WriteText(s, core::ObjectName, Cp1251("Склад №2"));
  core::WriteText(s, core::Note, Cp1251("ключ у охраны"));
  core::SetU16(s, core::PrevProgId, 0x1234);  // not exported
  return slot;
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
  core::SetU8(slot.data(), core::ModeBits, 0x20);  // blinking off, battery control on
  core::SetU8(slot.data(), core::CordMaskA, 0x00);
  core::SetU8(slot.data(), core::CordMaskB, 0x20);  // loop 6 fire only
  core::SetU16(slot.data(), core::ProgId, 0x3C);
  core::WriteText(slot.data(), core::ProgDate, "05.06.2024 07:08:09");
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
