// The checks of a save and the storing of an accepted save, over the record bytes.
//
// The window reads its controls into SaveInput (texts already in Windows-1251), CheckSave decides
// in the fixed order of the checks, and StoreRecord copies an accepted input into the record's
// slot and the defaults slot. Neither touches the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "database/device_database.h"
#include "database/record_layout.h"

namespace editor {

// The record controls of the main window as Windows-1251 bytes, the six loop radio groups and the
// eight mode boxes.
struct SaveInput {
  std::string codeUO, cardPCN, pinSim1, pukSim1, phoneSim1, numSim1, accessGPRS1, loginGPRS1,
      passGPRS1, pinSim2, pukSim2, phoneSim2, numSim2, accessGPRS2, loginGPRS2, passGPRS2, ipDns1,
      portServ1, ipDns2, portServ2, note, objectName;
  std::array<int, rec::kLoopCount> loops{};  // radio index 0..3, -1 = nothing selected
  std::array<bool, 8> modes{};               // CheckMode0..CheckMode7
};

// Which check refused the save; kAccepted when all passed.
enum class SaveStep : int {
  kAccepted = 0,
  kRequiredFields = 2,
  kDuplication = 3,
  kCodeRange = 4,
  kCodeUnique = 5,
  kAddress1 = 6,
  kPort1 = 7,
  kAddress2 = 8,
  kPort2 = 9,
  kConversion = 10,  // a number field that is not a whole number
};

// Icon values of the application's message box.
inline constexpr int kIconWarning = 0x30;
inline constexpr int kIconInformation = 0x40;

struct SaveCheck {
  SaveStep step = SaveStep::kAccepted;
  std::string caption;  // UTF-8, empty when accepted
  std::string text;     // UTF-8
  int icon = 0;
  // The converted numbers, valid when accepted.
  std::int32_t code = 0;
  std::uint16_t port1 = 0;
  std::uint16_t port2 = 0;

  bool Accepted() const { return step == SaveStep::kAccepted; }
};

// True when any of the fourteen required texts is empty (blanks count as content).
bool RequiredFieldsEmpty(const SaveInput& input);

// Duplication switched on but the record lacks one of its five parameters (first octet of
// IPServ3, PortServ3, first octet of IPServ4, PortServ4, DupAlarmMask).
bool DupParamsIncomplete(bool checkMode0, const std::uint8_t* slot);

// Runs the checks in their fixed order and stops at the first failure. `currentRecord` is the
// 1-based record being saved (1..8999); its own code does not count as taken.
SaveCheck CheckSave(const SaveInput& input, const TDeviceDatabase& database, int currentRecord);

// Copies an accepted input into `slot` and the network values into `defaults`. Fields the save
// does not own (duplication and delay parameters, programming history, reserved bytes) and the
// bytes behind each text's NUL keep their contents.
void StoreRecord(std::uint8_t* slot, std::uint8_t* defaults, const SaveInput& input,
                 std::int32_t code, std::uint16_t port1, std::uint16_t port2,
                 const std::string& dateText);

// What became of the file write of a save or a deletion.
enum class WriteOutcome {
  kWritten,      // the record's slot reached the file (a save also wrote the defaults slot)
  kWriteFailed,  // the record's slot write failed; a save then skips the defaults slot
  kNotWritten,   // no open database file, or no image: the change stayed in memory or nowhere
};

// An accepted save: stores the input (StoreRecord) into record `currentRecord` and the defaults
// slot, then writes the record's slot and, only when that succeeded, the defaults slot.
WriteOutcome CommitSave(TDeviceDatabase& database, int currentRecord, const SaveInput& input,
                        const SaveCheck& accepted, const std::string& dateText);

// Deletion: all 545 bytes of record `currentRecord` become zero, then its slot is written.
WriteOutcome ClearRecord(TDeviceDatabase& database, int currentRecord);

namespace savemsg {
inline constexpr const char* kRefusedCaption = "Отказ сохранения информации";
inline constexpr const char* kUniqueCaption =
    "Отказ сохранения информации (нарушение уникальности)";
inline constexpr const char* kPortCaption = "Отказ создания конфигурации";
inline constexpr const char* kGuardCaption = "Повторите ввод";
inline constexpr const char* kRequired =
    "Заполните все доступные поля, помеченные красным цветом. Если провайдер сотовой связи не "
    "требует ввода Login и пароля, то введите любое слово латиницей или цифру, например, 1.";
inline constexpr const char* kDuplication =
    "Нажмите кнопку \"Параметры дублирования тревог\", в открывшемся окне заполните IP адреса, "
    "порты и типы сработок для дублирования тревог на резервный ПЦН после чего нажмите кнопку "
    "\"Установить\" или уберите отметку \"Вкл. дублирование в пожарную часть МЧС\".";
inline constexpr const char* kCodeRange =
    "Неверно указано значение кода УО. Это значение должно быть в диапазоне от 0 до 6399.";
// Formatted with the code and the record number holding it.
inline constexpr const char* kCodeUniqueFormat =
    "Код УО: %i уже используется в базе утилиты!!! Возможно ранее прибор с таким кодом уже "
    "программировался в системе (смотрите номер записи: %i). Введите, пожалуйста, в поле \"Код "
    "УО\" другое значение для нового прибора или используйте имеющуюся в утилите строку записи "
    "для перепрограммирования действующего прибора с этим кодом!";
inline constexpr const char* kAddress1 =
    "Неверно указаны значения IP адреса 1-го сервера назначения. Строка IP адреса содержит 4 "
    "цифры, разделенные 3 точками или адрес DNS от 6 до 15 символов";
inline constexpr const char* kPort1 =
    "Неверное значение порта (1) сервера. Допустимый диапазон от 6000 до 65000.";
inline constexpr const char* kAddress2 =
    "Неверно указан IP адрес 2-го сервера назначения. Строка IP адреса содержит 4 цифры, "
    "разделенные 3 точками или адрес DNS от 6 до 15 символов";
inline constexpr const char* kPort2 =
    "Неверное значение порта (2) сервера. Допустимый диапазон от 6000 до 65000.";
inline constexpr const char* kWriteCaption = "Внимание";
inline constexpr const char* kWriteFailed = "Ошибка записи информации в базу утилиты";
inline constexpr const char* kGuard =
    "Вы ввели недопустимый символ в одно из полей. Проверьте значения кода УО, IP адресов и "
    "портов сервера!";
}  // namespace savemsg

}  // namespace editor
