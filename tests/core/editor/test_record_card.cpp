// A record's card as groups of named values: every field under the name the main window gives it,
// grouped as the window groups them, the secrets (PINs, PUK codes, passwords) only when asked for.
// The expected card is written out here in full, in UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "editor/record_card.h"
#include "records/record_layout.h"
#include "support/slot_builder.h"
#include "support/system_codec.h"

using namespace q7;
using namespace q7::core;
using namespace q7::test;

namespace {

using Slot = std::array<std::uint8_t, core::kSlotSize>;
using Lines = std::vector<std::pair<std::string, std::string>>;
using Groups = std::vector<std::pair<std::string, Lines>>;

// Records hold CP1251 while the expected card is UTF-8, so comparing the two also covers the
// conversion behind DescribeCard.
std::string Cp1251(const std::string& utf8) {
  return SystemConvert("CP1251", "UTF-8", utf8);
}

Slot FullRecord() {
  // Several values sit on an edge: port 65000 does not fit a signed 16-bit number, NumSim1 has no
  // NUL to end it, and a PrevProgId of 0 is shown as an empty value while a ProgId of 0x3C reads
  // 003C. In PassMask bit n - 1 stands for loop n, so 0x14 (bits 2 and 4) is loops 3 and 5. In the
  // loop masks CordMaskA alone means guard, CordMaskB alone fire, both panic.
  return SlotBuilder()
      .Used()
      .Code(1234)
      .Text(core::CardPCN, "1773")
      .Text(core::ObjectName, Cp1251("Склад №2"))
      .Text(core::Note, Cp1251("ключ у охраны"))
      .Text(core::AccessGPRS1, "internet")
      .Text(core::LoginGPRS1, "gdata")
      .Text(core::PassGPRS1, "gpass")
      .Text(core::PinSim1, "1111")
      .Text(core::PhoneSim1, "+79001234567")
      .Text(core::PukSim1, "12345678")
      .Fixed(core::NumSim1, "89701012345678901234")  // 20 characters, no NUL
      .Text(core::AccessGPRS2, "apn2")
      .Text(core::LoginGPRS2, "log2")
      .Text(core::PassGPRS2, "pas2")
      .Text(core::PinSim2, "2222")
      .Text(core::PhoneSim2, "+79007654321")
      .Text(core::PukSim2, "87654321")
      .Fixed(core::NumSim2, "8970")
      .Text(core::IPdns1, "pcn.example.ru")
      .U16(core::PortServ1, 6100)
      .Text(core::IPdns2, "10.0.0.2")
      .U16(core::PortServ2, 65000)
      // Loop 1 guard, loop 2 fire, loop 3 panic, loops 4..6 off.
      .U8(core::CordMaskA, 0x05)
      .U8(core::CordMaskB, 0x06)
      // Duplication, the alarm outputs and the delay (counted: DelayOn is 1).
      .U8(core::ModeBits, 0x87)
      .Octets(core::IPServ3, {192, 168, 0, 7})
      .U16(core::PortServ3, 7000)
      .Octets(core::IPServ4, {10, 1, 2, 3})
      .U16(core::PortServ4, 7001)
      .U8(core::DupAlarmMask, 0x05)  // fire and panic
      .U8(core::DelayOn, 1)
      .U8(core::DelaySec, 30)
      .U8(core::PassMask, 0x14)  // loops 3 and 5
      .Text(core::EditDate, "01.02.2024 10:11:12")
      .Text(core::ProgDate, "02.02.2024 09:00:00")
      .U16(core::ProgId, 0x3C)
      .U16(core::PrevProgId, 0)
      .bytes;
}

// Turns the card into nested pairs, which EXPECT_EQ can compare as a whole. The strings are
// copies, so the card may be a temporary, as in several tests below. The secret flag is left out
// here and checked separately.
Groups Shown(const RecordCard& card) {
  Groups groups;
  for (const CardGroup& g : card.groups) {
    Lines lines;
    for (const CardLine& l : g.lines) lines.emplace_back(std::string(l.name), l.value);
    groups.emplace_back(std::string(g.title), lines);
  }
  return groups;
}

// The six secrets are parameters, so one text serves for the shown and the hidden card, and any
// other line that changed along with them would fail. Mind the order: PIN, PUK, password here,
// while the card lists the password first.
Groups Expected(const std::string& pin1, const std::string& puk1, const std::string& pass1,
                const std::string& pin2, const std::string& puk2, const std::string& pass2) {
  // Lines keep their place even with nothing to report: loops that are off are listed as off, and
  // a zero PrevProgId leaves its name with an empty value.
  return {
      {"Объект",
       {{"Код УО", "1234"},
        {"№ Карточки в базе ПЦН", "1773"},
        {"Наименование объекта", "Склад №2"},
        {"Примечание", "ключ у охраны"}}},
      {"SIM1",
       {{"Точка доступа (APN) SIM1", "internet"},
        {"Login SIM1", "gdata"},
        {"Пароль SIM1", pass1},
        {"PIN код SIM1", pin1},
        {"Номер телефона SIM1", "+79001234567"},
        {"PUK код SIM1", puk1},
        {"ID номер SIM1", "89701012345678901234"}}},
      {"SIM2",
       {{"Точка доступа (APN) SIM2", "apn2"},
        {"Login SIM2", "log2"},
        {"Пароль SIM2", pass2},
        {"PIN код SIM2", pin2},
        {"Номер телефона SIM2", "+79007654321"},
        {"PUK код SIM2", puk2},
        {"ID номер SIM2", "8970"}}},
      {"Серверы ПЦН",
       {{"IP адрес (WAN1) сервера", "pcn.example.ru"},
        {"Порт (WAN1) сервера", "6100"},
        {"IP адрес (WAN2) сервера", "10.0.0.2"},
        {"Порт (WAN2) сервера", "65000"}}},
      {"Параметры шлейфов УОО Q7",
       {{"1-й шлейф", "Охр."},
        {"2-й шлейф", "Пож."},
        {"3-й шлейф", "КТС"},
        {"4-й шлейф", "Выкл."},
        {"5-й шлейф", "Выкл."},
        {"6-й шлейф", "Выкл."}}},
      {"Режимы работы УОО Q7",
       {{"Выкл. индикацию на СТМ в режиме охраны", "нет"},
        {"Выключить контроль внутренней батареи", "нет"},
        {"Вкл. выходы сигнала оповещения о тревоге", "да"},
        {"Вкл. выходы сигнала оповещения о пожаре", "да"},
        {"Используется клавиатура 2-го рубежа", "нет"},
        {"Выход Out2 отображает постановку/снятие", "нет"},
        {"Вкл. дублирование на резервный ПЦН", "да"},
        {"Вкл. задержку по 1-му шлейфу (вход/выход)", "да"}}},
      {"Параметры дублирования тревог",
       {{"Резервный ПЦН: IP адрес 1", "192.168.0.7"},
        {"Резервный ПЦН: порт 1", "7000"},
        {"Резервный ПЦН: IP адрес 2", "10.1.2.3"},
        {"Резервный ПЦН: порт 2", "7001"},
        {"Резервный ПЦН: типы сработок", "Сработки пожарных шлейфов, Сработки тревожных шлейфов"}}},
      {"Параметры временной задержки",
       {{"Задержка по 1-му шлейфу", "вкл."},
        {"Задержка, секунд", "30"},
        {"Проходные шлейфы", "3, 5"}}},
      {"Даты и ID программирования",
       {{"Дата редактирования", "01.02.2024 10:11:12"},
        {"Дата программирования", "02.02.2024 09:00:00"},
        {"ID программирования", "003C"},
        {"Предыдущий ID программирования", ""}}},
  };
}

}  // namespace

TEST(RecordCard, EveryFieldUnderItsNameInTheWindowsGroups) {
  const Slot slot = FullRecord();
  // The number 17 comes from the caller and is handed through to the card; the slot's own code is
  // 1234.
  const RecordCard card = DescribeCard(17, slot.data(), true);
  EXPECT_EQ(card.record, 17);
  EXPECT_TRUE(card.filled);
  EXPECT_EQ(card.code, "1234");
  EXPECT_EQ(Shown(card), Expected("1111", "12345678", "gpass", "2222", "87654321", "pas2"));
}

// Without being asked for, no secret reaches the card, and an empty secret looks like a full one.
TEST(RecordCard, SecretsOnlyWhenAskedFor) {
  const std::string out = "не показан";
  Slot slot = FullRecord();
  const RecordCard hidden = DescribeCard(17, slot.data(), false);
  EXPECT_EQ(Shown(hidden), Expected(out, out, out, out, out, out));

  // Exactly the PINs, PUK codes and passwords are secrets, whether shown or not.
  for (bool withSecrets : {false, true}) {
    std::vector<std::string> secrets;
    // The range is a member of a temporary card. Binding to that member directly keeps the whole
    // card alive until the loop ends.
    for (const CardGroup& g : DescribeCard(17, slot.data(), withSecrets).groups)
      for (const CardLine& l : g.lines)
        if (l.secret) secrets.emplace_back(l.name);
    EXPECT_EQ(secrets, (std::vector<std::string>{"Пароль SIM1", "PIN код SIM1", "PUK код SIM1",
                                                 "Пароль SIM2", "PIN код SIM2", "PUK код SIM2"}))
        << withSecrets;
  }

  // The PIN is left empty here. Hidden, its line carries the same words as a PIN that is set, so
  // the card does not tell whether there is one; asked for, it shows an empty value. Index [1] is
  // the SIM1 group and [3] its PIN line.
  const Slot noSecrets = SlotBuilder().Used().Code(5).bytes;
  EXPECT_EQ(Shown(DescribeCard(5, noSecrets.data(), false))[1].second[3],
            (std::pair<std::string, std::string>{"PIN код SIM1", out}));
  EXPECT_EQ(Shown(DescribeCard(5, noSecrets.data(), true))[1].second[3],
            (std::pair<std::string, std::string>{"PIN код SIM1", ""}));
}

// The values that are more than a field's bytes: as the window shows them.
TEST(RecordCard, ModesDelayAndDuplicationAsTheWindowShowsThem) {
  // The delay needs both bit 0x80 in modeBits and delayOn at 1; the first and third rows lack one
  // of them, and both delay texts read as off. A passMask of 0x3E sets bits 1 to 5, so loops 2 to
  // 6, and an empty mask gives the word for "no" rather than an empty text. An alarms value of
  // 0x07 joins all three kinds, 0x02 gives guard alone.
  const struct {
    std::uint8_t modeBits, delayOn, passMask, alarms;
    const char* delayBox;  // the last mode line
    const char* delay;     // "Задержка по 1-му шлейфу"
    const char* passLoops;
    const char* alarmKinds;
  } cases[] = {
      // The delay box counts only with its switch on, as the window shows it.
      {0x80, 0, 0x00, 0x00, "нет", "выкл.", "нет", "нет"},
      {0x80, 1, 0x3E, 0x07, "да", "вкл.", "2, 3, 4, 5, 6",
       "Сработки пожарных шлейфов, Сработки охранных шлейфов, Сработки тревожных шлейфов"},
      {0x00, 1, 0x02, 0x02, "нет", "выкл.", "2", "Сработки охранных шлейфов"},
  };
  for (const auto& c : cases) {
    const Slot slot = SlotBuilder()
                          .Used()
                          .Code(9)
                          .U8(core::ModeBits, c.modeBits)
                          .U8(core::DelayOn, c.delayOn)
                          .U8(core::PassMask, c.passMask)
                          .U8(core::DupAlarmMask, c.alarms)
                          .bytes;
    const Groups g = Shown(DescribeCard(9, slot.data(), false));
    // Stops the test because the fixed indices below would run past a shorter list. They follow
    // the order in Expected: 5 is the modes, 6 the duplication, 7 the delay.
    ASSERT_EQ(g.size(), 9u);
    // Without the int casts the std::uint8_t values would be streamed as characters, not numbers.
    EXPECT_EQ(g[5].second[7].second, c.delayBox) << int(c.modeBits) << int(c.delayOn);
    EXPECT_EQ(g[7].second[0].second, c.delay);
    EXPECT_EQ(g[7].second[2].second, c.passLoops);
    EXPECT_EQ(g[6].second[4].second, c.alarmKinds);
  }
}

TEST(RecordCard, AnEmptyRecordHasNothingToShow) {
  // A deleted record can still hold its code and PIN in the slot. Even with secrets asked for,
  // neither may reach the card.
  const Slot deleted = SlotBuilder().Used(0).Code(77).Text(core::PinSim1, "1111").bytes;
  // The cast gives both entries one type; with a bare nullptr the type of the list could not be
  // deduced. A null slot must give the same empty card as a deleted record.
  for (const std::uint8_t* slot : {deleted.data(), static_cast<const std::uint8_t*>(nullptr)}) {
    const RecordCard card = DescribeCard(3, slot, true);
    EXPECT_EQ(card.record, 3);
    EXPECT_FALSE(card.filled);
    EXPECT_EQ(card.code, "");
    EXPECT_TRUE(card.groups.empty());
  }
}
