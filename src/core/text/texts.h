// Every caption and message text of the utility that the core decides on, defined once, in
// UTF-8; the windows convert them at their boundary. The database store's own messages are in
// database/store_texts.h; the windows' own texts are in the application's header of texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace q7::core {

// --- captions shared by the windows and the core ---
inline constexpr std::string_view kCaptionAttention = "Внимание";
inline constexpr std::string_view kCaptionSaveRefused = "Отказ сохранения информации";
inline constexpr std::string_view kCaptionCodeTaken =
    "Отказ сохранения информации (нарушение уникальности)";
inline constexpr std::string_view kCaptionConfigRefused = "Отказ создания конфигурации";
inline constexpr std::string_view kCaptionRetry = "Повторите ввод";
inline constexpr std::string_view kCaptionProgrammingRefused = "Отказ операции программирования";

// --- the checks of a save, in their order ---
inline constexpr std::string_view kTextRequiredFields =
    "Заполните все доступные поля, помеченные красным цветом. Если провайдер сотовой связи не "
    "требует ввода Login и пароля, то введите любое слово латиницей или цифру, например, 1.";
inline constexpr std::string_view kTextDuplicationIncomplete =
    "Нажмите кнопку \"Параметры дублирования тревог\", в открывшемся окне заполните IP адреса, "
    "порты и типы сработок для дублирования тревог на резервный ПЦН после чего нажмите кнопку "
    "\"Установить\" или уберите отметку \"Вкл. дублирование в пожарную часть МЧС\".";
inline constexpr std::string_view kTextCodeRange =
    "Неверно указано значение кода УО. Это значение должно быть в диапазоне от 0 до 6399.";
// Formatted with the code and the record number holding it.
inline constexpr const char* kTextCodeTakenFormat =
    "Код УО: %i уже используется в базе утилиты!!! Возможно ранее прибор с таким кодом уже "
    "программировался в системе (смотрите номер записи: %i). Введите, пожалуйста, в поле \"Код "
    "УО\" другое значение для нового прибора или используйте имеющуюся в утилите строку записи "
    "для перепрограммирования действующего прибора с этим кодом!";
inline constexpr std::string_view kTextAddress1 =
    "Неверно указаны значения IP адреса 1-го сервера назначения. Строка IP адреса содержит 4 "
    "цифры, разделенные 3 точками или адрес DNS от 6 до 15 символов";
inline constexpr std::string_view kTextPort1 =
    "Неверное значение порта (1) сервера. Допустимый диапазон от 6000 до 65000.";
inline constexpr std::string_view kTextAddress2 =
    "Неверно указан IP адрес 2-го сервера назначения. Строка IP адреса содержит 4 цифры, "
    "разделенные 3 точками или адрес DNS от 6 до 15 символов";
inline constexpr std::string_view kTextPort2 =
    "Неверное значение порта (2) сервера. Допустимый диапазон от 6000 до 65000.";
// A number field of the main window whose text is not a whole number.
inline constexpr std::string_view kTextNotANumber =
    "Вы ввели недопустимый символ в одно из полей. Проверьте значения кода УО, IP адресов и "
    "портов сервера!";

// --- the record checks before programming, in their order ---
inline constexpr std::string_view kTextProgrammingRequiredFields =
    "Заполните все доступные для редактирования поля, отмеченные красным цветом, затем нажмите "
    "кнопку \"Сохранить\" и только после сохранения информации переходите к программированию "
    "устройства";
inline constexpr std::string_view kTextProgrammingWhileEditing =
    "Перед началом программирования закончите редактирование полей и сохраните информацию, "
    "используя кнопку \"Сохранить\".";
inline constexpr std::string_view kTextDelayLoopNotGuard =
    "Вы указали задержку на вход/выход для 1-го охранного шлейфа, но тип 1-го шлейфа не является "
    "\"Охранным\"!! Установите правильно конфигурацию \"Охранных\" шлейфов или уберите отметку "
    "\"Вкл. задержку по 1-му шлейфу\"!";
inline constexpr std::string_view kTextDelayLoopFire =
    "Вы указали задержку на вход/выход для 1-го охранного шлейфа, но тип 1-го шлейфа не является "
    "\"Охранным\"! Установите правильно конфигурацию 1-го шлейфа или уберите отметку \"Вкл. "
    "задержку по 1-му шлейфу\"!";
// Loop 2's wording; loops 3..6 take it with every digit 2 replaced by their number.
inline constexpr std::string_view kTextPassLoop2NotGuard =
    "Вы указали, что 2-й охранный шлейф является \"Проходным\", но тип 2-го шлейфа не является "
    "\"Охранным\"! Установите 2-й шлейф как \"Охранный\" или уберите отметку \"2-й шлейф "
    "является проходным\"!";
// A record that an older version or a damaged file left as no save would: it is shown as it is,
// and no device is programmed from it until it is saved again.
std::string CodeOutOfRangeText(int record, std::int32_t code);
std::string CodeHeldTwiceText(int record, std::int32_t code, int other);
inline constexpr std::string_view kTextDamagedRecordRemedy =
    "Включите редактирование, проверьте поля записи, укажите верный код УО и сохраните запись.";
inline constexpr std::string_view kTextCodeTwiceRemedy =
    "Укажите верный код УО в одной из этих записей и сохраните её.";

// --- the choice of cable ---
inline constexpr std::string_view kTextNoCable =
    "Ни один FTDI кабель в портах USB не обнаружен! Подключите/переподключите кабель "
    "программирования УО.";
inline constexpr std::string_view kTextCableNotConnected =
    "Указанный в настройках FTDI кабель не подключен к компьютеру. Подключите нужный FTDI кабель "
    "или с помощью кнопки \"FTDI кабель\" установите правильный ID номер кабеля.";
#ifdef _WIN32
inline constexpr std::string_view kTextCableUnreadable =
    "Обнаружен FTDI кабель, но его серийный номер не удалось прочитать: кабель занят другой "
    "программой. Закройте её и переподключите кабель.";
#else
inline constexpr std::string_view kTextCableUnreadable =
    "Обнаружен FTDI кабель, но его серийный номер не удалось прочитать: нет доступа к USB "
    "устройству. Установите правило udev (см. README) и переподключите кабель.";
#endif
inline constexpr std::string_view kTextCableDriverMissing =
    "Не найден драйвер FTDI кабеля (ftd2xx.dll). Установите драйвер кабеля и запустите программу "
    "снова.";
inline constexpr std::string_view kTextCableNoSerial =
    "Обнаружен FTDI кабель без серийного номера. Утилита выбирает и открывает кабель только по "
    "серийному номеру, поэтому этот кабель выбрать нельзя. Подключите другой FTDI кабель.";
// %1 stands for the serial.
inline constexpr std::string_view kTextCableSerialTooLong =
    "Серийный номер FTDI кабеля \"%1\" длиннее 29 символов, и утилита не может открыть этот "
    "кабель. Подключите другой FTDI кабель или выберите другой кабель с помощью кнопки \"FTDI "
    "кабель\".";

// --- a shared database: what other users did, and what this user may do (%1 the record number,
// %2 who changed it, %3 when) ---
inline constexpr std::string_view kCaptionDeleteRefused = "Отказ удаления записи";
inline constexpr std::string_view kTextSaveConflict =
    "Запись № %1 изменил другой пользователь (%2, %3), пока вы её редактировали. Ваши изменения "
    "не сохранены, введённые значения остались в полях. Сравните версии и выберите, какую "
    "оставить.";
inline constexpr std::string_view kTextDeleteConflict =
    "Запись № %1 изменил другой пользователь (%2, %3), пока вы её редактировали. Запись не "
    "удалена. Сравните версии и выберите: удалить запись всё равно или взять версию коллеги.";
inline constexpr std::string_view kTextReadOnlyEditing =
    "Ваша учётная запись может только просматривать записи этой базы, изменять их нельзя. "
    "Обратитесь к администратору базы.";
inline constexpr std::string_view kTextReadOnlyProgramming =
    "Ваша учётная запись может только просматривать записи этой базы: результат "
    "программирования нельзя сохранить, поэтому программирование недоступно.";
// kTextDamagedRecord with its record number.
std::string DamagedRecordText(int record);
inline constexpr std::string_view kTextDamagedRecord =
    "Запись № %1 в базе повреждена и не может быть перезаписана. Обратитесь к администратору "
    "базы.";

}  // namespace q7::core
