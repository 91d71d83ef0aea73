// The names of a record's fields and values as the user reads them outside the main window: the
// labels of the text export (converted to Windows-1251 once, when the export is made), the names
// of a comparison of two versions, of a record's history and of a record's card (UTF-8). A field
// the main window shows is named as the window's label names it.
#pragma once

#include <array>
#include <string_view>

namespace q7::core {

// --- the text export: a label, then the field's value ---
inline constexpr std::string_view kExportCode = "Код УО: ";
// These labels end with a colon and a space, so the value can be appended directly. They reach the
// export file in Windows-1251, where a character that code lacks comes out as '?', so new wording
// has to stay within its 256 characters.
inline constexpr std::string_view kExportCard = "N карточки в базе ПЦН: ";
inline constexpr std::string_view kExportPin1 = "Pin код Sim карты УОО Q7: ";
inline constexpr std::string_view kExportPuk1 = "Puk код Sim карты УОО Q7: ";
inline constexpr std::string_view kExportPhone1 = "Номер телефона Sim карты 1 УОО Q7: ";
inline constexpr std::string_view kExportSerial1 = "Серийный номер Sim карты 1 УОО Q7: ";
inline constexpr std::string_view kExportApn1 = "APN точка 1 доступа к сети GPRS: ";
inline constexpr std::string_view kExportLogin1 = "Login 1 для входа в сеть GPRS: ";
inline constexpr std::string_view kExportPass1 = "Пароль 1 для входа в сеть GPRS: ";
inline constexpr std::string_view kExportPin2 = "Pin код Sim карты 2 УОО Q7: ";
inline constexpr std::string_view kExportPuk2 = "Puk код Sim карты 2 УОО Q7: ";
inline constexpr std::string_view kExportPhone2 = "Номер телефона Sim карты 2 УОО Q7: ";
inline constexpr std::string_view kExportSerial2 = "Серийный номер Sim карты 2 УОО Q7: ";
inline constexpr std::string_view kExportApn2 = "APN точка 2 доступа к сети GPRS: ";
inline constexpr std::string_view kExportLogin2 = "Login 2 для входа в сеть GPRS: ";
inline constexpr std::string_view kExportPass2 = "Пароль 2 для входа в сеть GPRS: ";
// "<n>-й шлейф запрограммирован как ..."
inline constexpr std::string_view kExportLoopPanic =
    "-й шлейф запрограммирован как тревожная кнопка";
// The text starts with the ending of an ordinal, so the loop's number goes straight in front with
// no space: 3 gives "3-й шлейф запрограммирован как охранный". It is a whole statement, and no
// value follows it.
inline constexpr std::string_view kExportLoopGuard = "-й шлейф запрограммирован как охранный";
inline constexpr std::string_view kExportLoopFire = "-й шлейф запрограммирован как пожарный";
// Unlike the labels above, each state of the flag has a full sentence of its own, with no colon
// and nothing to append.
inline constexpr std::string_view kExportBlinkOn =
    "Режим мигания индикации охраны на замковом устройстве включен";
inline constexpr std::string_view kExportBlinkOff =
    "Режим мигания индикации охраны на замковом устройстве выключен";
// The mode box at index 3 of kFieldModes is worded the other way round: it switches the battery
// control off. A set box therefore matches kExportBatteryOff, and a clear one matches this text.
inline constexpr std::string_view kExportBatteryOn =
    "Контроль внутренней аккумуляторной батареи включен";
inline constexpr std::string_view kExportBatteryOff =
    "Контроль внутренней аккумуляторной батареи выключен";
// From here the texts are labels again, with the colon and space that the value follows.
inline constexpr std::string_view kExportEditDate = "Дата редактирования информации: ";
inline constexpr std::string_view kExportProgDate = "Дата программирования информации: ";
inline constexpr std::string_view kExportProgId = "ID Программирования: ";
inline constexpr std::string_view kExportObjectName = "Наменование объекта: ";
inline constexpr std::string_view kExportNote = "Примечание: ";

// --- two versions side by side, and a record's history: the fields' names ---
inline constexpr std::string_view kFieldUsed = "Запись заполнена";
inline constexpr std::string_view kFieldCode = "Код УО";
inline constexpr std::string_view kFieldCard = "№ Карточки в базе ПЦН";
inline constexpr std::string_view kFieldServer1 = "IP адрес (WAN1) сервера";
inline constexpr std::string_view kFieldApn1 = "Точка доступа (APN) SIM1";
inline constexpr std::string_view kFieldLogin1 = "Login SIM1";
inline constexpr std::string_view kFieldPass1 = "Пароль SIM1";
inline constexpr std::string_view kFieldPin1 = "PIN код SIM1";
inline constexpr std::string_view kFieldServer2 = "IP адрес (WAN2) сервера";
inline constexpr std::string_view kFieldApn2 = "Точка доступа (APN) SIM2";
inline constexpr std::string_view kFieldLogin2 = "Login SIM2";
inline constexpr std::string_view kFieldPass2 = "Пароль SIM2";
inline constexpr std::string_view kFieldPin2 = "PIN код SIM2";
inline constexpr std::string_view kFieldPhone1 = "Номер телефона SIM1";
inline constexpr std::string_view kFieldPuk1 = "PUK код SIM1";
inline constexpr std::string_view kFieldSerial1 = "ID номер SIM1";
inline constexpr std::string_view kFieldPhone2 = "Номер телефона SIM2";
inline constexpr std::string_view kFieldPuk2 = "PUK код SIM2";
inline constexpr std::string_view kFieldSerial2 = "ID номер SIM2";
inline constexpr std::string_view kFieldObjectName = "Наименование объекта";
inline constexpr std::string_view kFieldNote = "Примечание";
inline constexpr std::string_view kFieldEditDate = "Дата редактирования";
inline constexpr std::string_view kFieldPort1 = "Порт (WAN1) сервера";
inline constexpr std::string_view kFieldPort2 = "Порт (WAN2) сервера";
inline constexpr std::string_view kFieldStandbyAddress1 = "Резервный ПЦН: IP адрес 1";
inline constexpr std::string_view kFieldStandbyPort1 = "Резервный ПЦН: порт 1";
inline constexpr std::string_view kFieldStandbyAddress2 = "Резервный ПЦН: IP адрес 2";
inline constexpr std::string_view kFieldStandbyPort2 = "Резервный ПЦН: порт 2";
inline constexpr std::string_view kFieldStandbyAlarms = "Резервный ПЦН: типы сработок";
inline constexpr std::string_view kFieldDelayOn = "Задержка по 1-му шлейфу";
inline constexpr std::string_view kFieldDelaySec = "Задержка, секунд";
inline constexpr std::string_view kFieldPassMask = "Проходные шлейфы (маска)";
inline constexpr std::string_view kFieldProgDate = "Дата программирования";
inline constexpr std::string_view kFieldProgId = "ID программирования";
inline constexpr std::string_view kFieldPrevProgId = "Предыдущий ID программирования";
// The mode boxes by bit, as the window names them.
inline constexpr std::array<std::string_view, 8> kFieldModes{{
    "Вкл. дублирование на резервный ПЦН",
    "Вкл. выходы сигнала оповещения о тревоге",
    "Вкл. выходы сигнала оповещения о пожаре",
    "Выключить контроль внутренней батареи",
    "Используется клавиатура 2-го рубежа",
    "Выкл. индикацию на СТМ в режиме охраны",
    "Выход Out2 отображает постановку/снятие",
    "Вкл. задержку по 1-му шлейфу (вход/выход)",
}};
inline constexpr std::array<std::string_view, 6> kFieldLoops{
    {"1-й шлейф", "2-й шлейф", "3-й шлейф", "4-й шлейф", "5-й шлейф", "6-й шлейф"}};
inline constexpr std::array<std::string_view, 4> kLoopTypeNames{{"Выкл.", "Охр.", "Пож.", "КТС"}};
// The kinds of alarms sent on to the standby monitoring station, by bit of DupAlarmMask.
inline constexpr std::array<std::string_view, 3> kStandbyAlarmNames{
    {"Сработки пожарных шлейфов", "Сработки охранных шлейфов", "Сработки тревожных шлейфов"}};

// --- a record's card: its groups, as the main window groups the fields ---
inline constexpr std::string_view kCardGroupObject = "Объект";
inline constexpr std::string_view kCardGroupSim1 = "SIM1";
inline constexpr std::string_view kCardGroupSim2 = "SIM2";
inline constexpr std::string_view kCardGroupServers = "Серверы ПЦН";
inline constexpr std::string_view kCardGroupLoops = "Параметры шлейфов УОО Q7";
inline constexpr std::string_view kCardGroupModes = "Режимы работы УОО Q7";
inline constexpr std::string_view kCardGroupStandby = "Параметры дублирования тревог";
inline constexpr std::string_view kCardGroupDelay = "Параметры временной задержки";
inline constexpr std::string_view kCardGroupDates = "Даты и ID программирования";
inline constexpr std::string_view kCardPassLoops = "Проходные шлейфы";
// A PIN, a PUK code or a password left out of the card.
inline constexpr std::string_view kCardSecretLeftOut = "не показан";
// --- the record list: its own columns, and the programming state of a record ---
inline constexpr std::string_view kListNumber = "№ записи";
inline constexpr std::string_view kListState = "Программирование";
inline constexpr std::string_view kStateProgrammed = "Запрограммирована";
inline constexpr std::string_view kStateSavedSince = "Сохранена после программирования";
inline constexpr std::string_view kStateNever = "Не программировалась";
inline constexpr std::string_view kStateDateUnreadable = "Дата не читается";

inline constexpr std::string_view kValueYes = "да";
inline constexpr std::string_view kValueNo = "нет";
inline constexpr std::string_view kValueOn = "вкл.";
inline constexpr std::string_view kValueOff = "выкл.";

}  // namespace q7::core
