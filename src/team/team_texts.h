// What the team store says to the user (UTF-8): the fixed texts, and functions that put a
// sentence together from its parts. A message of the server itself (libpq's, in the server's
// language) is shown after these texts where it tells more. No secret of a connection string is
// ever part of a text: places are named by the string without its secrets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace q7::team {

// --- where the records are: "общая база q7 на сервере db.example.org:5432, пользователь alice" ---
inline constexpr std::string_view kTextDatabaseWord = "общая база";
inline constexpr std::string_view kTextUserWord = "пользователь";
inline constexpr std::string_view kTextOnServer = "на сервере";
inline constexpr std::string_view kTextOnThisComputer = "на этом компьютере";
inline constexpr std::string_view kTextNotEncrypted = "соединение не зашифровано";

// --- the connection ---
inline constexpr std::string_view kTextBadConnectionString = "неверная строка подключения";
inline constexpr std::string_view kTextUnreadableConnectionString =
    "строка подключения, которую не удалось разобрать";
inline constexpr std::string_view kTextNoMemoryForConnection = "нет памяти для подключения";
inline constexpr std::string_view kTextConnectTimeout = "сервер не ответил вовремя";
inline constexpr std::string_view kTextServerTimeout =
    "сервер не ответил вовремя, соединение разорвано";
inline constexpr std::string_view kTextNotConnected = "нет соединения с сервером";
inline constexpr std::string_view kTextCancelled = "подключение отменено";
inline constexpr std::string_view kTextRecordsNotLoaded =
    "Записи не загружены, изменения не будут сохранены.";
inline constexpr std::string_view kTextTryAgain =
    "Изменение не сохранено. Проверьте сеть и повторите действие: утилита подключится заново.";
// A row another write held longer than the save could wait: another installer's, or an earlier
// one of this computer's that the server has not finished (waiting for its standby, say).
inline constexpr std::string_view kTextBusyTryAgain =
    "Запись не дождалась своей строки в общей базе: её держала другая, ещё не завершённая "
    "запись (другого пользователя или прежняя, которую сервер ещё не подтвердил). Изменение "
    "не сохранено, повторите действие.";

// --- the server's identity ---
inline constexpr std::string_view kTextNoCertificate =
    "сервер не предъявил сертификат, соединение без проверки сервера не используется";
inline constexpr std::string_view kTextServerNotTrusted =
    "сертификат сервера не подтверждён, подключение отменено";

// --- the schema ---
inline constexpr std::string_view kTextNoSchema =
    "В общей базе нет таблиц утилиты. Администратор базы создаёт их командой "
    "\"ProgramQ7Twin --database ... --create-schema\".";
inline constexpr std::string_view kTextOldSchema =
    "Таблицы общей базы созданы прежней версией утилиты. Администратор базы обновляет их командой "
    "\"ProgramQ7Twin --database ... --create-schema\".";
inline constexpr std::string_view kTextNewerSchema =
    "Таблицы общей базы созданы более новой версией утилиты. Установите новую версию утилиты.";
inline constexpr std::string_view kTextSchemaFailed = "Не удалось создать таблицы утилиты";

// --- moving records ---
inline constexpr std::string_view kTextImportNotEmpty =
    "Общая база уже содержит записи: загрузка файла возможна только в пустую базу.";
inline constexpr std::string_view kTextImportDefaultsDamaged =
    "настройки по умолчанию в файле повреждены (текст без конца строки или порт вне допустимых "
    "значений): ничего не загружено.";
inline constexpr std::string_view kTextExportExists = "файл уже существует";
inline constexpr std::string_view kTextImportBusy =
    "общая база занята записью или другой загрузкой; повторите загрузку позже";

// --- the people of the database: their kinds, and why a name or a password is refused ---
inline constexpr std::string_view kTextInstaller = "монтажник";
inline constexpr std::string_view kTextViewer = "наблюдатель";
inline constexpr std::string_view kTextLoginNameEmpty = "Введите имя пользователя.";
inline constexpr std::string_view kTextLoginNameTooLong =
    "Имя пользователя должно быть не длиннее 63 символов.";
inline constexpr std::string_view kTextLoginNameLetters =
    "Имя пользователя может состоять только из строчных латинских букв, цифр и знака \"_\" и не "
    "может начинаться с цифры.";
inline constexpr std::string_view kTextLoginNameReserved =
    "Такие имена сервер PostgreSQL оставляет за собой (имена, начинающиеся с \"pg_\", а также "
    "public, none, current_user, session_user, current_role).";
inline constexpr std::string_view kTextPasswordEmpty = "Введите пароль.";
inline constexpr std::string_view kTextPasswordShort = "Пароль должен быть не короче 8 символов.";
inline constexpr std::string_view kTextPasswordControl =
    "Пароль не может содержать управляющие символы.";

// "общая база q7 на сервере host:5432"; `server` empty: "общая база q7 на этом компьютере".
std::string DatabaseText(const std::string& name, const std::string& server);
// "общая база q7 на сервере host:5432, пользователь alice" and, for a connection to another
// computer without TLS, " (соединение не зашифровано)".
std::string LocationText(const std::string& database, const std::string& user, bool unencrypted);
// A place named by a connection string without its secrets; one that could not be read is not
// quoted.
std::string PlaceText(const std::string& withoutSecrets);

// "Не удалось подключиться к общей базе <where>: <why>. Записи не загружены, ..."
std::string ConnectFailedText(const std::string& where, const std::string& why);
// Tables missing, older or newer than this utility's (`why`, a whole sentence).
std::string SchemaRefusedText(const std::string& where, const std::string& why);
// A write that could not reach the server: "Нет связи с общей базой (<where>): <why>. ..."
std::string NoLinkText(const std::string& where, const std::string& why);
// What libpq or the server said (`raw`, its SQLSTATE when it came from the server) in the user's
// words: connection refused, name not found, password wrong, no access, server shut down,
// connection lost, time limit, standby that refuses writes, a row another session holds. A text
// of the utility's own is kept as it is.
std::string ServerErrorText(const std::string& raw, const std::string& sqlstate);
// The server refused the login at `where`: its code `sqlstate` in the user's words, that the
// changes kept here wait, and what to do.
std::string LoginRefusedText(const std::string& where, const std::string& sqlstate);
std::string ServerRefusedText(const std::string& error);
// A write whose answer was lost, read back afterwards: it did not happen.
std::string NotSavedText(const std::string& where);
// A write whose answer was lost and whose outcome could not be read back.
std::string OutcomeUnknownText(const std::string& where, const std::string& why);
// The copy on this computer held changes made in another database than the one the server has
// now under that name: they wait for the user.
std::string OtherDatabaseText(const std::string& where);
// The copy's file failed: changes are taken only while the server is there.
std::string CopyLostText(const std::string& path);
// Records (1-based) whose rows are damaged: "Запись № 5 (база ...) повреждена ...".
std::string DamagedRowsText(const std::vector<int>& records, const std::string& where);

// The server's certificate: asked on first use, refused when it changed.
std::string FirstCertificateText(const std::string& server, const std::string& fingerprint);
std::string ChangedCertificateText(const std::string& server, const std::string& pinned,
                                   const std::string& fingerprint);

// --- the command line's operations ---
std::string SchemaReadyText(const std::string& where, const std::string& installerRole,
                            const std::string& viewerRole);
std::string SchemaFailedText(const std::string& where, const std::string& error);
std::string ImportDoneText(int records, const std::string& file, const std::string& where);
std::string ImportRefusedText(const std::string& file, const std::string& why);
std::string ImportNotEmptyText(const std::string& where);
// A file whose records the utility would not open as a database: a damaged record, a device
// code twice.
std::string ImportDamagedText(int record);
std::string ImportDuplicateText(std::int32_t code, int record, int other);
std::string ExportDoneText(int records, const std::string& where, const std::string& file);
// An export that wrote records of damaged rows as empty ones.
std::string ExportDamagedText(const std::vector<int>& records);
std::string ExportExistsText(const std::string& file);
std::string TransferFailedText(const std::string& where, const std::string& why);

// --- the people of the database (`name` a login, `database` the database's name) ---
// This login (`login`, or "" for the one at work) may not manage the people of the database;
// `why` the server's own words, if any.
std::string NoUsersRightText(const std::string& login, const std::string& why);
std::string UsersReadFailedText(const std::string& where, const std::string& why);
std::string UsersFailedText(const std::string& where, const std::string& why);
std::string UserIsGroupRoleText(const std::string& name);
std::string UserNotPlainLoginText(const std::string& name);
std::string UserAlreadyHereText(const std::string& name, const std::string& database);
std::string UserNotHereText(const std::string& name, const std::string& database);
std::string UserIsSelfText(const std::string& name);
std::string UserExistsText(const std::string& name);
std::string UserAddedText(const std::string& name, bool installer, const std::string& database,
                          bool created);
std::string UserKindText(const std::string& name, bool installer, const std::string& database);
std::string UserPasswordText(const std::string& name);
std::string UserRemovedText(const std::string& name, const std::string& database, bool dropped);

// --- the team's templates of settings ---
inline constexpr std::string_view kTextTemplatesInstallersOnly =
    "Шаблоны общей базы меняют только установщики: у вашего входа есть право только на чтение.";
// "Не удалось обратиться к шаблонам общей базы: <why>"
std::string TemplatesFailedText(const std::string& why);

}  // namespace q7::team
