// What the team store says to the user (UTF-8). A message of the server itself (libpq's, in the
// server's language) is shown after these texts where it tells more.
#pragma once

#include <string_view>

namespace q7::team {

// --- where the records are: "общая база q7 на сервере db.example.org:5432, пользователь alice" ---
inline constexpr std::string_view kTextDatabaseWord = "общая база";
inline constexpr std::string_view kTextUserWord = "пользователь";
inline constexpr std::string_view kTextOnServer = "на сервере";
inline constexpr std::string_view kTextOnThisComputer = "на этом компьютере";

// --- the connection ---
inline constexpr std::string_view kTextBadConnectionString = "неверная строка подключения";
inline constexpr std::string_view kTextNoMemoryForConnection = "нет памяти для подключения";
inline constexpr std::string_view kTextConnectTimeout = "сервер не ответил вовремя";
inline constexpr std::string_view kTextServerTimeout =
    "сервер не ответил вовремя, соединение разорвано";
inline constexpr std::string_view kTextNotConnected = "нет соединения с сервером";
// "Не удалось подключиться к общей базе <conninfo>: <why>." + kTextChangesNotStored
inline constexpr std::string_view kTextConnectFailed = "Не удалось подключиться к общей базе";
inline constexpr std::string_view kTextRecordsNotLoaded =
    "Записи не загружены, изменения не будут сохранены.";
// A write that could not reach the server: "Нет связи с общей базой (<where>): <why>."
inline constexpr std::string_view kTextNoLink = "Нет связи с общей базой";
inline constexpr std::string_view kTextTryAgain =
    "Изменение не сохранено. Проверьте сеть и повторите действие: утилита подключится заново.";

inline constexpr std::string_view kTextBusyTryAgain =
    "Общая база была занята записями других пользователей. Повторите действие.";
inline constexpr std::string_view kTextServerRefused = "Сервер общей базы отказал в записи";

// --- the schema ---
inline constexpr std::string_view kTextNoSchema =
    "В общей базе нет таблиц утилиты. Администратор базы создаёт их командой "
    "\"ProgramQ7Twin --database ... --create-schema\".";
inline constexpr std::string_view kTextOldSchema =
    "Таблицы общей базы созданы прежней версией утилиты. Администратор базы обновляет их командой "
    "\"ProgramQ7Twin --database ... --create-schema\".";
inline constexpr std::string_view kTextNewerSchema =
    "Таблицы общей базы созданы более новой версией утилиты. Установите новую версию утилиты.";
inline constexpr std::string_view kTextSchemaReady = "Таблицы утилиты в общей базе готовы";
inline constexpr std::string_view kTextSchemaFailed = "Не удалось создать таблицы утилиты";

// --- damaged rows ("Записи № 5, 9 (база ...) повреждены ...") ---
inline constexpr std::string_view kTextRecordNumber = "Запись № ";
inline constexpr std::string_view kTextRecordNumbers = "Записи № ";
inline constexpr std::string_view kTextDamagedRow =
    "повреждена (неверная длина записи, код УО не совпадает с записью или записи нет): она "
    "показана пустой и не будет перезаписана. Обратитесь к администратору базы.";
inline constexpr std::string_view kTextDamagedRows =
    "повреждены (неверная длина записи, код УО не совпадает с записью или записи нет): они "
    "показаны пустыми и не будут перезаписаны. Обратитесь к администратору базы.";

// --- moving records ---
inline constexpr std::string_view kTextImportNotEmpty =
    "Общая база уже содержит записи: загрузка файла возможна только в пустую базу.";
inline constexpr std::string_view kTextImportBadSize =
    "Файл не является файлом базы утилиты: его размер не 4905000 и не 545000 байт.";
inline constexpr std::string_view kTextImportDone = "Загружено записей";
inline constexpr std::string_view kTextExportDone = "Выгружено записей";
inline constexpr std::string_view kTextExportExists = "файл уже существует";

}  // namespace q7::team
