// The database store's messages (UTF-8): what the user is told when a database file cannot be
// allocated, opened, created, read, migrated or written, and about the journal beside it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/store_io.h"

namespace q7::core {

inline constexpr std::string_view kTextNoMemory = "Нет памяти для открытия базы данных утилиты";
inline constexpr std::string_view kTextNoMemoryOld =
    "Нет памяти для открытия предыдущей базы данных утилиты";
inline constexpr std::string_view kTextReadFailed =
    "Не удалось выполнить чтение из файла базы утилиты";
inline constexpr std::string_view kTextReadOldFailed =
    "Не удалось выполнить чтение из предыдущего файла базы утилиты";
inline constexpr std::string_view kTextCreateWriteFailed =
    "Не удалось выполнить создание файла базы утилиты";
inline constexpr std::string_view kTextWriteFailed = "Ошибка записи информации в базу утилиты";

// Why a database file could not be opened or created, as it reads after the file name.
inline constexpr std::string_view kTextReasonLocked =
    "файл занят другой копией утилиты или другой программой";
inline constexpr std::string_view kTextReasonAccessDenied = "нет прав доступа к файлу";
inline constexpr std::string_view kTextReasonCreateAccessDenied =
    "нет прав доступа к файлу или папке";
inline constexpr std::string_view kTextReasonOther = "файл недоступен";
inline constexpr std::string_view kTextChangesNotStored = "Изменения записей не будут сохранены.";
// The older file exists but its records could not be carried over this time (it is held, or no
// memory); the new file is not created.
inline constexpr std::string_view kTextMigrationPostponed =
    "Записи предыдущей базы утилиты не перенесены, поэтому файл базы утилиты не создан: перенос "
    "будет выполнен при следующем запуске. Изменения записей не будут сохранены.";

// Why a file could not be opened, as it reads after the file's name ("нет прав доступа к файлу").
std::string_view TextOpenReason(OpenError error);

// A file that is not a database file of the utility: "<path>: Файл не является файлом базы
// утилиты: его размер не 4905000 и не 545000 байт."
std::string TextNotADatabase(const std::string& path);
// A new file whose name is taken: "<path>: файл уже существует."
std::string TextFileExists(const std::string& path);

// --- the daily copies and restoring from one ---
inline constexpr std::string_view kTextChosenFolderMissing =
    "папка не найдена (выбранная папка резервных копий не создаётся заново: подключите диск с "
    "ней или выберите другую папку)";
inline constexpr std::string_view kTextRestoreNoBackup =
    "не удалось сохранить текущую базу перед заменой";
inline constexpr std::string_view kTextRecordOutOfRange = "Укажите номер записи от 1 до 8999.";
// "Не удалось сделать резервную копию базы утилиты в папке <folder>: <reason>. Утилита работает
// дальше; проверьте место на диске и права на папку."
std::string TextBackupFailed(const std::string& folder, std::string_view reason);
// A name of the day's copy that something else holds.
std::string TextNotOwnCopy(const std::string& path);
std::string TextCopyUnreadable(const std::string& path, OpenError error);
std::string TextCopyWrongSize(const std::string& path, std::uint64_t size);
// "Не удалось восстановить базу утилиты: <why>. База осталась прежней."
std::string TextRestoreFailed(std::string_view why);
// What a copy holds that the user should hear of before it replaces anything: records it cannot
// read, device codes held twice, damaged defaults (cleared by the restore). "" for none.
std::string TextCopyFindings(const std::vector<int>& unreadable,
                             const std::vector<std::array<int, 3>>& duplicates,
                             bool defaultsDamaged);
// The same findings in the database as it was opened (records it would not have saved so, shown
// as they are), for one message at start-up; "" for none.
std::string TextDatabaseFindings(const std::string& path, const std::vector<int>& unreadable,
                                 const std::vector<std::array<int, 3>>& duplicates,
                                 bool defaultsDamaged);
// "Файл базы утилиты <path> занят другой копией утилиты: закройте её и повторите
// восстановление."
std::string TextRestoreHeld(const std::string& path);

// A record's text export aimed at one of the program's own files (`own`, reached as `target`):
// "Файл <target> — это файл самой утилиты (...): ... Выберите для записи другой файл."
std::string TextExportOverOwnFile(const std::string& target, const std::string& own);
// The same for a record's card in PDF.
std::string TextCardsOverOwnFile(const std::string& target, const std::string& own);

// Where the records are, for the window: "файл <path>".
std::string TextFileLocation(const std::string& path);

// The database file exists but could not be opened (`path` as the user should find it):
// "Не удалось открыть файл базы утилиты <path>: <reason>. Изменения записей не будут сохранены."
std::string TextOpenFailed(const std::string& path, OpenError error);
// The database file could not be created:
// "Не удалось создать файл базы утилиты <path>: <reason>. Изменения записей не будут сохранены."
std::string TextCreateFailed(const std::string& path, OpenError error);
// A side file of the database (its journal) that must not be used, found at start-up:
// "Файл журнала базы утилиты <path>: <reason>. " + kChangesNotStored
std::string TextJournalRefused(const std::string& path, OpenError error);
// The journal could not be created or used for a write after start-up.
std::string TextJournalUnusable(const std::string& path, OpenError error);
// A failed write that could be neither completed nor undone: its note waits for the next start.
std::string TextRestartNeeded(const std::string& path);
// A journal note that is not applied: for another database file, or pointing outside the slots.
std::string TextNoteForeign(const std::string& journalPath);
std::string TextNoteInvalid(const std::string& journalPath);
// A damaged journal note, not applied: the write it announced, of `slot` (-1: not known), may
// have been cut short.
std::string TextNoteDamaged(const std::string& journalPath, int slot);
// A write that a journal note announced could not be completed.
std::string TextReplayFailed(const std::string& path);
// The database file holds fewer bytes than the 9000 slots (no older file to migrate from).
std::string TextShortFile(const std::string& path, std::uint64_t size);
// The database file is short while the older file exists: its migration did not finish, and it
// is kept as `keptAs` while the migration runs again.
std::string TextMigrationUnfinished(const std::string& path, const std::string& oldPath,
                                    const std::string& keptAs);
// The older database file exists but could not be opened for migration:
// "Не удалось открыть предыдущий файл базы утилиты <path>: <reason>. " followed by
// kMigrationPostponed when another program holds it, MigrationBlocked otherwise.
std::string TextOldOpenFailed(const std::string& path, OpenError error);
// The older file cannot be read: the records are not carried over, and what the user can do.
std::string TextMigrationBlocked(const std::string& oldPath);

// --- the named templates of settings, in their file beside the database ---
// "Файл шаблонов <path>: <reason>. Шаблоны недоступны, файл оставлен как есть."
std::string TextTemplatesRefused(const std::string& path, OpenError error);
// A file whose bytes are no list of templates (damaged, or another file under its name).
std::string TextTemplatesDamaged(const std::string& path);
// "Не удалось записать файл шаблонов <path>: <reason>. Шаблоны остались прежними."
std::string TextTemplatesWriteFailed(const std::string& path, OpenError error);

// --- this computer's copy of a team database ---
inline constexpr std::string_view kTextCopyNotKept =
    "Без связи с сервером изменения не принимаются, пока копия недоступна.";
// "Не удалось открыть копию общей базы <path>: <reason>. Без связи с сервером ..."
std::string TextTeamCopyOpenFailed(const std::string& path, OpenError error);
std::string TextTeamCopyWriteFailed(const std::string& path, OpenError error);
// A copy that cannot be read at all, kept aside as `keptAs`.
std::string TextTeamCopySetAside(const std::string& path, const std::string& keptAs);
// A copy damaged otherwise than a kill or a power cut leaves one, read as far as its records are
// whole and kept aside as `keptAs`: `lost` holds the slot of each waiting change that could not
// be read, `unknown` counts the damaged places of which not even that could be read, `waiting`
// the waiting changes read (which are sent), `serverRead` whether the server's records were
// read, `kept` whether what was read is in the copy's file again.
std::string TextTeamCopyDamaged(const std::string& path, const std::string& keptAs,
                                const std::vector<int>& lost, std::size_t unknown,
                                std::size_t waiting, bool serverRead, bool kept);

}  // namespace q7::core
