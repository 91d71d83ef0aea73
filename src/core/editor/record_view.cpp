#include "editor/record_view.h"

#include <array>
#include <cstdio>

#include "database/record_layout.h"
#include "text/cp1251.h"

namespace q7::core {

namespace {

struct TextField {
  std::string_view name;
  Field field;
};

// In the order of the window.
constexpr std::array<TextField, 20> kTexts{{
    {"№ карточки в базе ПЦН", CardPCN},
    {"IP адрес (WAN1) сервера", IPdns1},
    {"Точка доступа (APN) SIM1", AccessGPRS1},
    {"Login SIM1", LoginGPRS1},
    {"Пароль SIM1", PassGPRS1},
    {"PIN код SIM1", PinSim1},
    {"IP адрес (WAN2) сервера", IPdns2},
    {"Точка доступа (APN) SIM2", AccessGPRS2},
    {"Login SIM2", LoginGPRS2},
    {"Пароль SIM2", PassGPRS2},
    {"PIN код SIM2", PinSim2},
    {"Телефон SIM1", PhoneSim1},
    {"PUK код SIM1", PukSim1},
    {"Серийный номер SIM1", NumSim1},
    {"Телефон SIM2", PhoneSim2},
    {"PUK код SIM2", PukSim2},
    {"Серийный номер SIM2", NumSim2},
    {"Наименование объекта", ObjectName},
    {"Примечание", Note},
    {"Дата редактирования", EditDate},
}};

// The mode boxes by bit, as the window names them.
constexpr std::array<std::string_view, 8> kModes{{
    "Вкл. дублирование на резервный ПЦН",
    "Вкл. выходы сигнала оповещения о тревоге",
    "Вкл. выходы сигнала оповещения о пожаре",
    "Выключить контроль внутренней батареи",
    "Используется клавиатура 2-го рубежа",
    "Выкл. индикацию на СТМ в режиме охраны",
    "Выход Out2 отображает постановку/снятие",
    "Вкл. задержку по 1-му шлейфу (вход/выход)",
}};
constexpr std::array<std::string_view, 6> kLoops{
    {"1-й шлейф", "2-й шлейф", "3-й шлейф", "4-й шлейф", "5-й шлейф", "6-й шлейф"}};
constexpr std::array<std::string_view, 4> kLoopTypes{{"Выкл.", "Охр.", "Пож.", "КТС"}};

std::string Number(long long n) {
  return std::to_string(n);
}

std::string Address(const std::uint8_t* slot, Field f) {
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", slot[f.offset], slot[f.offset + 1],
                slot[f.offset + 2], slot[f.offset + 3]);
  return text;
}

std::string OnOff(bool on) {
  return on ? "вкл." : "выкл.";
}

}  // namespace

std::vector<FieldLine> DescribeRecord(const std::uint8_t* slot) {
  std::vector<FieldLine> lines;
  const bool used = IsUsed(slot);
  lines.push_back({"Запись заполнена", used ? "да" : "нет"});
  lines.push_back({"Код УО", used ? Number(GetI32(slot, CodeUO)) : std::string()});
  for (const TextField& t : kTexts) lines.push_back({t.name, Cp1251ToUtf8(ReadText(slot, t.field))});
  lines.push_back({"Порт (WAN1) сервера", Number(GetU16(slot, PortServ1))});
  lines.push_back({"Порт (WAN2) сервера", Number(GetU16(slot, PortServ2))});
  for (int k = 0; k < kLoopCount; ++k) {
    const LoopType type = LoopTypeOf(GetU8(slot, CordMaskA), GetU8(slot, CordMaskB), k);
    lines.push_back({kLoops[static_cast<std::size_t>(k)], std::string(kLoopTypes[type])});
  }
  for (int bit = 0; bit < 8; ++bit)
    lines.push_back({kModes[static_cast<std::size_t>(bit)], OnOff((GetU8(slot, ModeBits) >> bit) & 1)});
  lines.push_back({"Резервный ПЦН: IP адрес 1", Address(slot, IPServ3)});
  lines.push_back({"Резервный ПЦН: порт 1", Number(GetU16(slot, PortServ3))});
  lines.push_back({"Резервный ПЦН: IP адрес 2", Address(slot, IPServ4)});
  lines.push_back({"Резервный ПЦН: порт 2", Number(GetU16(slot, PortServ4))});
  lines.push_back({"Резервный ПЦН: типы сработок", Number(GetU8(slot, DupAlarmMask))});
  lines.push_back({"Задержка по 1-му шлейфу", OnOff(GetU8(slot, DelayOn) == 1)});
  lines.push_back({"Задержка, секунд", Number(GetU8(slot, DelaySec))});
  lines.push_back({"Проходные шлейфы (маска)", Number(GetU8(slot, PassMask))});
  lines.push_back({"Дата программирования", Cp1251ToUtf8(ReadText(slot, ProgDate))});
  lines.push_back({"ID программирования", ProgIdText(GetU16(slot, ProgId))});
  lines.push_back({"Предыдущий ID программирования", ProgIdText(GetU16(slot, PrevProgId))});
  return lines;
}

std::vector<FieldChange> CompareRecords(const std::uint8_t* before, const std::uint8_t* after,
                                        bool changedOnly) {
  const std::vector<FieldLine> a = DescribeRecord(before);
  const std::vector<FieldLine> b = DescribeRecord(after);
  std::vector<FieldChange> rows;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool differs = a[i].value != b[i].value;
    if (changedOnly && !differs) continue;
    rows.push_back({a[i].name, a[i].value, b[i].value, differs});
  }
  return rows;
}

}  // namespace q7::core
