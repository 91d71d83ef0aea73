// Every caption, message, button and console text that only the application shows (its windows,
// its command line and its team commands' console), and the application's title, defined once, in
// UTF-8. The texts the core decides on are in core/text, the team's in team/team_texts.h; the
// controls' own captions and hints are in the windows' layout files.
#pragma once

#include <QString>
#include <string_view>

#include "generated/version.h"

namespace q7::app {

// A UTF-8 text of either header as the windows show it.
inline QString Utf8(std::string_view text) {
  // The length is passed on, so the view needs no closing zero and a zero inside it would not cut
  // the text. It counts bytes, not letters: "&Да" is 5 bytes and becomes a QString of 3
  // characters. The cast is there because size() is unsigned and qsizetype is signed. An empty
  // view gives an empty QString. The result owns its characters and does not depend on the view
  // afterwards.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// --- message box buttons ---
inline constexpr std::string_view kButtonYes = "&Да";
// In a Qt button the ampersand is not shown: it marks the next letter as the Alt shortcut, here Н,
// while kButtonYes uses Д. Two buttons of one box need different letters, and an ampersand that
// should be seen has to be written twice.
inline constexpr std::string_view kButtonNo = "&Нет";
inline constexpr std::string_view kButtonOk = "ОК";

// --- process entry ---
inline constexpr std::string_view kApplicationTitle = kTitle;
inline constexpr std::string_view kCaptionStartRefused = "Внимание!";
inline constexpr std::string_view kTextPlatformUnsupported =
    "Данная утилита работает только под Windows XP, Windows Vista и Windows 7!";
inline constexpr std::string_view kTextAlreadyRunning =
    "Данная утилита уже запущена на вашем компьютере!";
inline constexpr std::string_view kTextUnknownError = "Неизвестная ошибка";

// --- the command line (%1 the option or the folder) ---
inline constexpr std::string_view kCaptionCommandLine = "Параметры запуска";
// The value put in place of %1 is what the user typed, so it may hold a percent sign and a digit
// itself. QString::arg does not look again at what it has just inserted, but a second arg() call
// on the result would, so this text is filled in one call.
inline constexpr std::string_view kTextUnknownOption = "Неизвестный параметр запуска: %1";
inline constexpr std::string_view kTextOptionNeedsValue = "Для параметра %1 не указано значение.";
// Descriptions start at the 26th character: two spaces, the option, then padding, as in 2 + 13 +
// 10 for --data-folder. Count characters when padding, not bytes, since a Cyrillic letter takes
// two bytes in UTF-8. Adjacent literals are joined with nothing between them, so a line without
// its \n runs into the next one. --data-folder may stand alone, so its folder is attached with
// "="; --database, --import and the like show their value as the next word.
inline constexpr std::string_view kTextUsage =
    "Параметры запуска:\n"
    "  --data-folder          хранить базу в своей папке данных пользователя\n"
    "  --data-folder=ПАПКА    хранить базу в указанной папке\n"
    "  --database СТРОКА      работать с общей базой PostgreSQL (строка подключения libpq,\n"
    "                         например \"postgresql://сервер/q7\"); --database file: снова с\n"
    "                         файлом базы. Выбор запоминается; Q7_DATABASE действует так же\n"
    "  --create-schema        создать или обновить таблицы утилиты в общей базе\n"
    "  --import ФАЙЛ          загрузить файл базы (InfoProgram.Rxd или ProgramInfo.Rxd)\n"
    "                         в пустую общую базу\n"
    "  --export ФАЙЛ          выгрузить общую базу в новый файл базы\n"
    "  --backup-dir ПАПКА     класть ежедневные резервные копии базы в эту папку (запоминается;\n"
    "                         --backup-dir default: снова в папку Backup рядом с базой)\n"
    "  --restore ФАЙЛ         заменить базу проверенной резервной копией\n"
    "  --version              показать версию утилиты\n"
    "  --help                 показать этот список\n"
    "Без параметров база хранится в папке, из которой запущена утилита.";
// The options are spelled out here, in kTextUsage, in kTextOperationNeedsDatabase and in
// kTextRestoreTeam. Renaming one, or adding another operation that excludes the rest, means
// changing each text that names it.
inline constexpr std::string_view kTextOneOperation =
    "Укажите только один из параметров --create-schema, --import, --export и --restore.";
// --restore is in the list of operations above but not in this one, because it replaces the
// database file. For a team database kTextRestoreTeam points to --import instead.
inline constexpr std::string_view kTextOperationNeedsDatabase =
    "Для параметров --create-schema, --import и --export нужна общая база: укажите --database.";
inline constexpr std::string_view kTextTransferProgress = "Записей: %1 из %2";
// A path that exists but is something other than a folder has its own text, because creating it
// again cannot help: the user has to choose another path. kTextDataFolderNotCreated covers a
// creation that was tried and failed.
inline constexpr std::string_view kTextDataFolderNotAFolder =
    "Папка данных %1 не может быть использована: это не папка.";
inline constexpr std::string_view kTextDataFolderNotCreated = "Не удалось создать папку данных %1.";

// --- where the records are: "Записи: файл ..." or "Записи: общая база ..." ---
inline constexpr std::string_view kDatabaseLabelPrefix = "Записи: ";

// --- the team database's password ---
inline constexpr std::string_view kCaptionPassword = "Пароль общей базы";
inline constexpr std::string_view kTextPasswordFor = "Пароль для подключения к общей базе:";
// Repeats the whole question after saying that the last password did not fit, so it replaces
// kTextPasswordFor on later attempts and is not appended to it.
inline constexpr std::string_view kTextPasswordAgain =
    "Пароль не подошёл. Пароль для подключения к общей базе:";
inline constexpr std::string_view kButtonCancel = "Отмена";
inline constexpr std::string_view kButtonClose = "Закрыть";
inline constexpr std::string_view kCaptionLoading = "Загрузка записей";
inline constexpr std::string_view kTextLoading = "Загрузка записей из общей базы...";
// %APPDATA% is a Windows variable that the user should see as written. QString::arg ignores it
// because no digit follows the percent sign, but a printf-style function would take %A for a
// conversion. Each doubled backslash is one in the text. The pieces are joined as they stand, so
// the space at the end of a piece is what separates the words.
inline constexpr std::string_view kTextPasswordOnCommandLine =
    "Внимание: пароль из командной строки видят другие пользователи этого компьютера (в списке "
    "процессов). Храните его в файле паролей (~/.pgpass, в Windows "
    "%APPDATA%\\postgresql\\pgpass.conf) и не указывайте в командной строке.";
inline constexpr std::string_view kCaptionServerCertificate = "Сертификат сервера общей базы";
// Ends with a space because the answer is typed on the same line. The two words in the brackets
// are what the user will type back, so whatever reads the answer has to accept "да" and "нет" as
// they are written here.
inline constexpr std::string_view kTextTrustOnConsole = "Доверять этому серверу? (да/нет): ";

// --- the team database while the window works: a write on its way, others' changes, a
// conflict between two versions, a record's history (%1 the record, %2 who, %3 when) ---
inline constexpr std::string_view kTextSaving = "Запись изменения в общую базу...";
// "Запись" means a record here, but the act of writing in kTextSaving above. With record 12, user
// ivanov and the time 14:05 the text begins "Запись № 12 изменил другой пользователь (ivanov,
// 14:05)".
inline constexpr std::string_view kTextEditedElsewhere =
    "Запись № %1 изменил другой пользователь (%2, %3). При сохранении вы сможете сравнить версии.";
inline constexpr std::string_view kButtonCompare = "Сравнить версии";
inline constexpr std::string_view kButtonKeepMine = "Записать мою версию";
// The counterpart of kButtonKeepMine when the user's own change is a deletion: there is no version
// of the record to write, so the caption names the removal instead.
inline constexpr std::string_view kButtonDeleteAnyway = "Удалить запись всё равно";
inline constexpr std::string_view kButtonTakeTheirs = "Взять версию коллеги";
inline constexpr std::string_view kCompareField = "Поле";
inline constexpr std::string_view kCompareMine = "Ваша версия";
inline constexpr std::string_view kCompareTheirs = "Версия коллеги";
inline constexpr std::string_view kCompareDiffers = "отличается";
inline constexpr std::string_view kActionHistory = "История изменений записи...";
inline constexpr std::string_view kCaptionHistory = "История записи № %1";
inline constexpr std::string_view kTextHistoryLoading = "Загрузка истории записи...";
// Says that the record has no changes, which can be known only where a history is kept. A database
// file keeps none, so kTextHistoryLocal explains that instead of claiming the record was never
// changed.
inline constexpr std::string_view kTextHistoryEmpty = "Запись не изменялась.";
inline constexpr std::string_view kTextHistoryLocal =
    "История изменений ведётся только в общей базе: записи этой утилиты хранятся в файле на "
    "этом компьютере.";
inline constexpr std::string_view kHistoryWhen = "Когда";
inline constexpr std::string_view kHistoryWho = "Кто";
inline constexpr std::string_view kHistoryWhat = "Что";
inline constexpr std::string_view kHistoryField = "Поле";
inline constexpr std::string_view kHistoryBefore = "Было";
inline constexpr std::string_view kHistoryAfter = "Стало";
inline constexpr std::string_view kHistorySave = "Сохранение";
inline constexpr std::string_view kHistoryDeletion = "Удаление";
inline constexpr std::string_view kHistoryBulk = "Изменение нескольких записей";
inline constexpr std::string_view kHistoryProgramming = "Программирование";
// The longer form of kHistoryProgramming, for when the version the device received can be named.
// Without a version the plain form has to be used, or the brackets would show an empty place or a
// bare %1.
inline constexpr std::string_view kHistoryProgrammedFrom =
    "Программирование (прибор получил версию %1)";
inline constexpr std::string_view kHistoryDefaults = "Значения по умолчанию";
// A change made without the server and sent later: when it reached the server, and when made.
inline constexpr std::string_view kHistoryMadeAt = "%1 (сделано %2)";
inline constexpr std::string_view kShowSecrets = "Показать PIN, PUK и пароли";
// Six bullets whatever they replace, so a hidden value does not show how long it is. A bullet
// takes three bytes in UTF-8: size() is 18 here, while the QString made by Utf8 has 6 characters.
inline constexpr std::string_view kHiddenSecret = "••••••";
// Takes the same two values in the same order as kHistoryMadeAt, so the choice between the two
// texts depends only on whether the computer's date can be believed, and the arguments stay the
// same.
inline constexpr std::string_view kHistoryMadeDoubtful =
    "%1 (сделано %2 — так показывали часы компьютера; эта дата сомнительна)";

// --- the people of a team database: its logins, installers and viewers (%1 a login or a
// role, %2 the database or a role); the team layer says what was done or refused ---
inline constexpr std::string_view kActionUsers = "Пользователи общей базы...";
inline constexpr std::string_view kCaptionUsers = "Пользователи общей базы";
// Names the database in %1; kCaptionUsers is the form without a marker for when there is no name
// to give. An arg() call on that one would replace nothing and make Qt print a warning.
inline constexpr std::string_view kCaptionUsersOf = "Пользователи общей базы %1";
inline constexpr std::string_view kTextUsersLoading = "Загрузка списка пользователей...";
inline constexpr std::string_view kTextUsersWorking = "Выполняется на сервере...";
// The order of the two roles matters: %1 is the role that may write and %2 the one that may only
// read. Swapped, the text would promise each group the other's rights.
inline constexpr std::string_view kTextUsersRoles =
    "Монтажники (роль %1) читают и изменяют записи, наблюдатели (роль %2) только читают записи "
    "и их историю. Пользователи входят под своими учётными записями сервера PostgreSQL.";
inline constexpr std::string_view kTextUsersEmpty = "В общей базе пока нет пользователей.";
inline constexpr std::string_view kUsersName = "Пользователь";
inline constexpr std::string_view kUsersKind = "Права";
// A user ivanov looking at the list sees "ivanov (это вы)". The shown text is then no longer the
// login itself, so a command for the server has to take the name from the data and not from the
// cell.
inline constexpr std::string_view kUsersYou = "%1 (это вы)";
inline constexpr std::string_view kButtonAddUser = "Добавить...";
inline constexpr std::string_view kButtonMakeViewer = "Сделать наблюдателем";
inline constexpr std::string_view kButtonMakeInstaller = "Сделать монтажником";
inline constexpr std::string_view kButtonChangePassword = "Сменить пароль...";
inline constexpr std::string_view kButtonRemoveUser = "Убрать из базы...";
inline constexpr std::string_view kButtonRefresh = "Обновить";
inline constexpr std::string_view kCaptionAddUser = "Новый пользователь общей базы";
inline constexpr std::string_view kCaptionNewPassword = "Новый пароль пользователя %1";
// The letters marked in the texts for a new user are И here, then М, Н, С, З, П and Е, and they
// differ on purpose of use: when two controls of one window share a letter, Qt moves between them
// instead of activating one. A new marked caption needs a letter outside this set.
inline constexpr std::string_view kLabelUserName = "&Имя для входа:";
// Logins in PostgreSQL belong to the whole server and not to one database, which is how a login
// can exist before it is added here and why its password is left alone. Lower case matters because
// PostgreSQL folds unquoted names to lower case.
inline constexpr std::string_view kTextUserNameHint =
    "Строчные латинские буквы, цифры и \"_\", например ivanov. Если такая учётная запись уже "
    "есть на сервере, она получит права в этой базе, а её пароль останется прежним.";
inline constexpr std::string_view kLabelUserKind = "Права в общей базе:";
inline constexpr std::string_view kRadioInstaller = "&Монтажник: читает и изменяет записи";
inline constexpr std::string_view kRadioViewer = "&Наблюдатель: только читает записи и историю";
inline constexpr std::string_view kLabelUserPassword = "Пароль для входа:";
inline constexpr std::string_view kRadioPasswordGenerated =
    "&Создать пароль (он будет показан один раз)";
inline constexpr std::string_view kRadioPasswordTyped = "&Задать пароль самому";
inline constexpr std::string_view kLabelPassword = "&Пароль:";
inline constexpr std::string_view kLabelPasswordAgain = "Пароль &ещё раз:";
inline constexpr std::string_view kTextPasswordsDiffer = "Пароли не совпадают.";
// The question states both the target and the rights, and differs from kTextAskAddViewer in the
// right to write. %1 is the login and %2 the database: "Добавить пользователя «ivanov» в общую
// базу q7 как монтажника (чтение и запись)?"
inline constexpr std::string_view kTextAskAddInstaller =
    "Добавить пользователя «%1» в общую базу %2 как монтажника (чтение и запись)?";
inline constexpr std::string_view kTextAskAddViewer =
    "Добавить пользователя «%1» в общую базу %2 как наблюдателя (только чтение)?";
inline constexpr std::string_view kTextAskMakeInstaller =
    "Сделать пользователя «%1» монтажником общей базы %2? Он сможет изменять записи.";
inline constexpr std::string_view kTextAskMakeViewer =
    "Сделать пользователя «%1» наблюдателем общей базы %2? Изменять записи он больше не сможет.";
// Has no %2, unlike the questions around it: a password belongs to the login on the server, so the
// change also applies to other databases that this login enters.
inline constexpr std::string_view kTextAskPassword =
    "Сменить пароль пользователя «%1»? Прежний пароль перестанет действовать.";
// The removal of the login is promised conditionally. PostgreSQL refuses to drop a role that still
// owns objects or holds rights in some database of the server, so losing access here and losing
// the login are two separate results.
inline constexpr std::string_view kTextAskRemove =
    "Убрать пользователя «%1» из общей базы %2? Он больше не сможет в неё войти. Его учётная "
    "запись будет удалена с сервера, если она больше ни для чего не нужна.";
inline constexpr std::string_view kCaptionPasswordShown = "Пароль пользователя %1";
// The text promises that the password is not kept, which binds the code that shows it: it must not
// reach a log, the settings or the database's own records. If the user closes the window without
// noting it, setting a new password is the way on.
inline constexpr std::string_view kTextPasswordShown =
    "Пароль показан только сейчас: утилита его нигде не хранит. Передайте его пользователю %1 "
    "надёжным способом; утилита спросит его при входе в общую базу.";
inline constexpr std::string_view kButtonCopy = "&Копировать";
inline constexpr std::string_view kTextPasswordCopied = "Пароль скопирован в буфер обмена.";

// --- working without the server: this computer's copy, the changes waiting to be sent, and
// the records whose changes met a colleague's (%1 a record, %2, %3 as each text says) ---
inline constexpr std::string_view kTextOffline = "Нет связи с общей базой: работа с копией от %1";
inline constexpr std::string_view kButtonDetails = "Подробнее";
// Differs from kTextOffline: the server answers but refuses the login, so waiting for the
// connection does not help. The queued changes stay until someone restores the login.
inline constexpr std::string_view kTextLoginRefused =
    "Общая база не пускает этого пользователя: изменения не будут отправлены, пока вход не "
    "восстановят";
inline constexpr std::string_view kTextConnecting = "Подключение к общей базе...";
inline constexpr std::string_view kCaptionLink = "Связь с общей базой";
// The cause goes into brackets in the middle of the sentence, so it should be a short phrase
// without a full stop of its own. The two \n make an empty line between what happened and what it
// means for the user's changes.
inline constexpr std::string_view kTextLinkLost =
    "Связь с общей базой потеряна (%1).\n\nУтилита работает с копией записей на этом "
    "компьютере: изменения сохраняются в ней и будут отправлены в общую базу, когда связь "
    "восстановится.";
inline constexpr std::string_view kTextServerSwitched =
    "Прежний сервер общей базы недоступен, работу продолжил другой: %1.";
inline constexpr std::string_view kTextQueued =
    "Изменение записи № %1 сохранено на этом компьютере и будет отправлено в общую базу.";
inline constexpr std::string_view kTextOutboxCount = "Ждут отправки в общую базу: %1";
// Appended to kTextOutboxCount when there are conflicts; the leading comma belongs to it. Fill
// each part before joining them, because both use %1 and arg() replaces every %1 it finds. With 7
// waiting and 2 in conflict the result is "Ждут отправки в общую базу: 7, расхождений: 2"; joined
// first, both places would show 7.
inline constexpr std::string_view kTextOutboxConflicts = ", расхождений: %1";
inline constexpr std::string_view kTextMarkWaiting = "Изменение ждёт отправки в общую базу";
inline constexpr std::string_view kTextMarkConflict =
    "Расхождение с общей базой: выберите, какую версию записи оставить";
inline constexpr std::string_view kActionConflicts = "Расхождения с общей базой...";
// A record saved after its last programming, or never programmed: its row's mark.
inline constexpr std::string_view kTextMarkNeedsProgramming =
    "Нужно программировать: запись сохранена после программирования устройства или ещё не "
    "программировалась";
inline constexpr std::string_view kCaptionConflicts = "Расхождения с общей базой";
inline constexpr std::string_view kTextNoConflicts = "Расхождений с общей базой нет.";
inline constexpr std::string_view kTextConflictChanged =
    "Запись № %1: после вашего изменения её изменил другой пользователь (%2, %3)";
inline constexpr std::string_view kTextConflictCodeTaken =
    "Запись № %1: код УО %2 уже занят записью № %3";
// Used when the record that holds the code cannot be named. kTextConflictCodeTaken has a third
// marker for that record's number, and leaving it unfilled would show "%3" to the user.
inline constexpr std::string_view kTextConflictCodeTakenUnknown =
    "Запись № %1: код УО %2 уже занят другой записью";
// %2 is a complete reason written elsewhere. Put the record's number in first or both values in
// one call: if the reason went in first and held a %1 of its own, the number would land there too.
inline constexpr std::string_view kTextConflictRefused = "Запись № %1: %2";
inline constexpr std::string_view kTextConflictOtherDatabase =
    "Запись № %1: изменение сделано в общей базе, которую с тех пор создали заново";
// The conflict with the most at stake: the device already carries the ID in %2, and taking the
// server's side would lose it from the records. That is why this text, unlike the others, says
// which choice keeps it. It also has a fourth marker, the user who deleted the record or changed
// its code.
inline constexpr std::string_view kTextConflictProgramming =
    "Запись № %1: после программирования устройства (ID %2, %3) пользователь %4 удалил запись "
    "в общей базе или изменил её код УО. Чтобы ID устройства не пропал, оставьте свою версию "
    "записи или измените её";
// The captions from here on speak of the team database where kCompareTheirs and kButtonTakeTheirs
// speak of a colleague. They also suit conflicts such as a refusal or a code already taken, whose
// texts name no other person.
inline constexpr std::string_view kCompareServer = "В общей базе";
inline constexpr std::string_view kCompareBoth = "Ваша версия записи и версия в общей базе";
inline constexpr std::string_view kButtonKeepOwn = "Оставить мою";
inline constexpr std::string_view kButtonTakeServers = "Взять из общей базы";
inline constexpr std::string_view kButtonEditAndSave = "Изменить и сохранить";
inline constexpr std::string_view kCaptionNewCode = "Новый код УО";
// The order is the reverse of the conflict texts: %1 is the device code and %2 the record. For
// record 12 and code 105 the arguments are 105, then 12; copied from kTextConflictCodeTaken in the
// other order, they would ask for a new code for the wrong record.
inline constexpr std::string_view kTextNewCode =
    "Код УО %1 уже занят в общей базе. Введите новый код УО для записи № %2:";
inline constexpr std::string_view kTextConflictFirst =
    "Изменения записи № %1 расходятся с общей базой. Выберите, какую версию оставить, в окне "
    "расхождений.";

// --- copies of the database (%1 a file, %2 a number or a file); the core says what went wrong ---
inline constexpr std::string_view kCaptionBackup = "Резервная копия базы";
inline constexpr std::string_view kActionRestore = "Восстановить из резервной копии...";
inline constexpr std::string_view kCaptionRestore = "Восстановление из резервной копии";
inline constexpr std::string_view kRestoreDialogTitle = "Выбор резервной копии базы";
// Written without a dot, like kListExportSuffix, kExportSuffix and kCardsSuffix, which is the form
// a default suffix of a Qt file dialog is usually given in. A name filter has to add "*." itself.
// The capital R counts where file names are case-sensitive.
inline constexpr std::string_view kRestoreSuffix = "Rxd";
// %1 the file, %2 the records, %3 and %4 the newest save and programming dates: the copy, and
// beside it the database as it is now.
inline constexpr std::string_view kTextRestoreSummary =
    "Резервная копия %1\nЗаписей: %2\nПоследнее сохранение: %3\nПоследнее программирование: %4";
// Has the same four values in the same order as kTextRestoreSummary, so the copy and the present
// database can be compared line by line before one replaces the other.
inline constexpr std::string_view kTextRestoreCurrent =
    "База утилиты сейчас %1\nЗаписей: %2\nПоследнее сохранение: %3\n"
    "Последнее программирование: %4";
// Stands in for a date that does not exist, for example "Последнее программирование: нет" when no
// record was ever programmed. Without it the line would end at the colon.
inline constexpr std::string_view kTextNoDate = "нет";
// Asks without naming a file; kTextRestoreAskKept says which file the present records go to.
// kTextRestoreAskNew is for a database file that does not exist yet, so it promises to keep
// nothing.
inline constexpr std::string_view kTextRestoreAsk =
    "Заменить всю базу утилиты содержимым этой копии? Текущая база будет сохранена в папке "
    "резервных копий.";
// %1 the copy, %2 the file the database as it is now is kept as.
inline constexpr std::string_view kTextRestoreAskKept =
    "Заменить всю базу утилиты содержимым копии %1?\n\nЗаписи, которые сейчас в базе, будут "
    "сохранены в файле %2.";
// %1 the database file, which does not exist yet.
inline constexpr std::string_view kTextRestoreAskNew =
    "Записать содержимое этой копии как базу утилиты %1?";
inline constexpr std::string_view kTextRestoreDone =
    "База утилиты восстановлена из копии %1. Прежняя база сохранена как %2.";
inline constexpr std::string_view kTextRestoreRecordDone = "Запись № %1 взята из копии %2.";
inline constexpr std::string_view kTextRestoreBusy =
    "Восстановление доступно, когда редактирование выключено и устройство не программируется.";
// A team database is not replaced in place: the text sends the user to an import into an empty
// one, which matches the description of --import in kTextUsage. The inner quotes are escaped
// because they are part of the text.
inline constexpr std::string_view kTextRestoreTeam =
    "Общая база восстанавливается командой \"ProgramQ7Twin --database ... --import ФАЙЛ\" "
    "в пустую базу.";
inline constexpr std::string_view kButtonRestoreAll = "Заменить всю базу";
// Ends in "№" but has no %1, unlike the other texts with a record's number. arg() cannot fill it,
// so the number has to be shown separately, next to these words.
inline constexpr std::string_view kButtonRestoreRecord = "Взять запись №";

// --- the record grid ---
inline constexpr std::string_view kGridHeaders[] = {"№ зап.",
                                                    "Код УО",
                                                    "№ карточки в базе ПЦН",
                                                    "Наименование объекта",
                                                    "Дата редактирования",
                                                    "Дата программирования"};
// kTextUnsavedExport quotes this menu item word for word, dots included, to tell the user where to
// find it. Change the two together, or the message will send the user to an item that is not
// there.
inline constexpr std::string_view kActionExport = "Записать запись в текстовый файл...";

// --- the list of records (%1, %2 as each text says) ---
inline constexpr std::string_view kCaptionList = "Список УОО";
// The marked letters of the list's texts are Ф, Т, Н, Ж, Р, У, О, С, Э, В, and И in kListBulk
// further down. They are all different, which lets them share a window; "В &обратном порядке"
// marks its second word, leaving В to kListSecrets.
inline constexpr std::string_view kListFilterLabel = "&Фильтр:";
inline constexpr std::string_view kListFilterHint = "слова через пробел: код, название, телефон...";
inline constexpr std::string_view kTextListShown = "Показано %1 из %2";
inline constexpr std::string_view kListFilledOnly = "&Только заполненные";
inline constexpr std::string_view kListNeedsProgramming = "&Нужно программировать";
inline constexpr std::string_view kListWaiting = "&Ждут отправки";
inline constexpr std::string_view kListConflicts = "&Расхождения";
inline constexpr std::string_view kListQuickFilters = "Показывать";
inline constexpr std::string_view kListSortLabel = "&Упорядочить по:";
inline constexpr std::string_view kListSortDescending = "В &обратном порядке";
inline constexpr std::string_view kListColumns = "&Столбцы";
inline constexpr std::string_view kListExport = "&Экспорт списка...";
inline constexpr std::string_view kListSecrets =
    "&Включить в файл PIN-коды, PUK-коды и пароли GPRS (секретные данные)";
inline constexpr std::string_view kListExportDialogTitle = "Экспорт списка УОО";
inline constexpr std::string_view kListExportSuffix = "csv";
// A third state beside "needs programming" and "does not": with an unreadable date the two dates
// cannot be compared, and the text says so instead of guessing either answer.
inline constexpr std::string_view kTextListDateUnreadable =
    "Дата редактирования или программирования записи не читается: неизвестно, нужно ли "
    "программировать устройство";
inline constexpr std::string_view kTextListWhileProgramming =
    "Идёт программирование устройства. Дождитесь его окончания или нажмите \"Стоп\".";
// The main window's status line: the records that need programming (%1), and those whose dates
// cannot be read (%2, only when there are some).
inline constexpr std::string_view kTextProgrammingCount = "Нужно программировать: %1";
inline constexpr std::string_view kTextProgrammingUnreadable = ", дата не читается: %1";

// --- record display: loop captions (%1 the loop's number, the delay's seconds) ---
inline constexpr std::string_view kLoopCaption = "%1-й шлейф";
// A piece to append to kLoopCaption, hence the leading space. Both use %1 for different numbers,
// so fill them before joining: loop 1 with 30 seconds gives "1-й шлейф (ЗАДЕРЖКА: 30 сек.)".
// Joined first, arg(1) would fill both places and show a delay of 1 second.
inline constexpr std::string_view kLoopDelayMark = " (ЗАДЕРЖКА: %1 сек.)";
inline constexpr std::string_view kLoopPassMark = " (ПРОХОДНОЙ)";

// --- edit mode ---
inline constexpr std::string_view kEditOnButton = "Включить редактирование";
// Says "cancel", not "finish": leaving edit mode by this button does not save. kTextRollback warns
// that the fields return to what they were before editing began.
inline constexpr std::string_view kEditOffButton = "Отменить редактирование";
inline constexpr std::string_view kEditOffStatus = "Редактирование выключено";
inline constexpr std::string_view kEditOnStatus = "Редактирование включено";
inline constexpr std::string_view kCaptionRollback = "Откат на начало редактирования";
// "Да" throws the changes away and "Нет" goes on editing, so that the user can still press
// "Сохранить". In kTextCloseQuery the meaning is the other way round, so the code that handles the
// two answers cannot be shared without care.
inline constexpr std::string_view kTextRollback =
    "Вы действительно хотите прекратить редактирование и вернуть прежние значения полей записи "
    "как было до включения редактирования?\nЕсли вы хотели сохранить информацию, нажмите "
    "\"Нет\", а затем кнопку \"Сохранить\".";
inline constexpr std::string_view kCaptionEditUnavailable = "Редактирование недоступно";
inline constexpr std::string_view kTextEditWhileProgramming =
    "Идёт программирование устройства. Дождитесь его окончания или нажмите \"Стоп\", затем "
    "включите редактирование.";
inline constexpr std::string_view kCaptionCloseQuery = "Запрос на сохранение информации";
// "Да" means stay and save, so it keeps the window open, and "Нет" closes it and drops the
// changes. Code that treats "Да" as consent to close would lose exactly what the user asked to
// keep. kTextOutboxAtClose and kTextUnsavedExport follow the same meaning.
inline constexpr std::string_view kTextCloseQuery =
    "Вы начали редактирование и не сохранили информацию. Если перед закрытием вы хотите "
    "сохранить информацию, нажмите \"Да\", а затем кнопку \"Сохранить\".";
// Changes held in memory only: "Изменения " + what + kTextUnsavedTail, where `what` names the
// records ("записи № 9", "записей № 3, 9") and/or kTextUnsavedDefaults.
inline constexpr std::string_view kTextUnsavedHead = "Изменения ";
// The space at the end is part of the text, as the number follows directly. For record 9 the parts
// give "Изменения записи № 9 не записаны в файл базы утилиты и будут потеряны при закрытии."
inline constexpr std::string_view kTextUnsavedRecord = "записи № ";
// The plural form, for two or more numbers: "Изменения записей № 3, 9". This word and the ones in
// kTextUnsavedDefaults are in the genitive because they depend on "Изменения"; a new kind of
// change has to be worded in the same case.
inline constexpr std::string_view kTextUnsavedRecords = "записей № ";
// Closes a list of numbers that was cut short, as in "записей № 3, 9 и других". It needs the
// plural before it and brings its own leading space.
inline constexpr std::string_view kTextUnsavedMore = " и других";
inline constexpr std::string_view kTextUnsavedDefaults = "значений по умолчанию";
inline constexpr std::string_view kTextUnsavedTail =
    " не записаны в файл базы утилиты и будут потеряны при закрытии.";
// Changes kept on this computer that the team database has not taken yet (%1 how many; the
// conflicts part with %2 only when there are some).
inline constexpr std::string_view kTextOutboxAtClose =
    "Изменений, которые ждут отправки в общую базу: %1%2. Они сохранены на этом компьютере и "
    "будут отправлены при следующем запуске утилиты, когда появится связь с сервером. Если вы "
    "хотите остаться в утилите, нажмите \"Да\".";
// Fill its own %1 first, then put the result in place of %2 in kTextOutboxAtClose. With 5 changes
// and 2 conflicts that sentence reads "...в общую базу: 5 (из них ждут вашего решения в окне
// расхождений: 2)." Without conflicts %2 still has to be replaced, by an empty string, or the user
// would see "%2".
inline constexpr std::string_view kTextOutboxAtCloseConflicts =
    " (из них ждут вашего решения в окне расхождений: %1)";
// Added when editing is off: what Yes (stay open) is good for.
inline constexpr std::string_view kTextUnsavedExport =
    " Если вы хотите сохранить их в текстовый файл (пункт \"Записать запись в текстовый "
    "файл...\" в меню таблицы записей), нажмите \"Да\".";

// --- the keys of the main window's buttons, named in their hints (%1, %2 the keys) ---
inline constexpr std::string_view kKeySave = "Ctrl+S";
inline constexpr std::string_view kKeyRollback = "Esc";
inline constexpr std::string_view kKeyFind = "Ctrl+F";
// A name for the user to read. Qt itself tells the main key, Return, from the keypad's Enter, so a
// shortcut made from this word alone would answer to the keypad key only.
inline constexpr std::string_view kKeySearch = "Enter";
// This and kHintRollbackKey begin with a space because they are added to the end of a hint that
// already exists. With kKeySave it gives " (Ctrl+S)".
inline constexpr std::string_view kHintSaveKey = " (%1)";
inline constexpr std::string_view kHintRollbackKey = " (%1 — отменить редактирование)";
// Reads correctly with kKeySearch as %1 and kKeyFind as %2: "Enter в поисковой строке; Ctrl+F —
// перейти в поисковую строку". This is the reverse of the order in which the two keys are defined
// above.
inline constexpr std::string_view kHintFind =
    "Находит следующую запись с текстом поисковой строки (%1 в поисковой строке; %2 — перейти в "
    "поисковую строку)";

// --- deletion ---
inline constexpr std::string_view kCaptionClearRecord = "Очистка всех полей записи";
// Deleting is described as clearing the fields, so the record's number remains as an empty record.
// Such empty records are what a new record is made in later; see kTextNoEmptyRecord.
inline constexpr std::string_view kTextClearRecord =
    "Вы действительно хотите удалить безвозвратно все поля записи?";

// --- search ---
inline constexpr std::string_view kTextSearchEmpty = "Введите текст в поисковую строку!";
inline constexpr std::string_view kCaptionSearchDone = "Завершение операции";
inline constexpr std::string_view kTextSearchDone = "Поиск окончен.";

// --- text export ---
inline constexpr std::string_view kCaptionExportRefused = "Отказ от сохранения информации в файл";
inline constexpr std::string_view kTextExportWhileEditing =
    "Эта операция доступна после сохранения информации кнопкой \"Сохранить\" или до включения "
    "режима редактирования.";
inline constexpr std::string_view kExportDialogTitle = "Сохранение информации о КО";
inline constexpr std::string_view kExportSuffix = "txt";
inline constexpr std::string_view kCaptionExportCreateFailed = "Ошибка создания файла:";
inline constexpr std::string_view kTextExportWriteFailed = "Не удалось записать информацию в файл!";

// --- a record's card in PDF (%1 the record's number, %2 its device code, %3 a date, %4 and %5
// the page and the pages) ---
inline constexpr std::string_view kActionCards = "Карточка УОО в PDF...";
inline constexpr std::string_view kCaptionCards = "Карточка УОО в PDF";
inline constexpr std::string_view kTextCardsSecrets =
    "В карточку можно включить PIN и PUK коды SIM карт и пароли для входа в сеть GPRS. Это "
    "секретные данные: любой, кто увидит карточку, сможет ими воспользоваться. Включите их, "
    "только если карточка не попадёт в чужие руки.";
// The two buttons name what goes into the file instead of answering "Да" or "Нет", so a hurried
// reader of the long warning above still sees which choice puts the secrets in the card.
inline constexpr std::string_view kButtonCardsWithoutSecrets = "Без PIN, PUK и паролей";
inline constexpr std::string_view kButtonCardsWithSecrets = "С PIN, PUK и паролями";
inline constexpr std::string_view kCardsDialogTitle = "Сохранение карточки УОО в PDF";
inline constexpr std::string_view kCardsSuffix = "pdf";
inline constexpr std::string_view kTextCardsEmpty =
    "Запись № %1 не заполнена: в карточку нечего записать.";
inline constexpr std::string_view kTextCardsWriteFailed = "Не удалось записать карточку в файл!";
inline constexpr std::string_view kCardTitle = "Карточка УОО Q7: запись № %1, код УО %2";
// A separate title because an empty record has no device code to show; kCardTitle would end in
// "код УО" with nothing after it.
inline constexpr std::string_view kCardTitleEmpty = "Карточка УОО Q7: запись № %1 не заполнена";
inline constexpr std::string_view kCardWithSecrets =
    "Карточка содержит PIN и PUK коды SIM карт и пароли GPRS: это секретные данные, храните её "
    "так же бережно, как их.";
// The opposite of kCardWithSecrets, and it has to follow the same choice that decided the card's
// contents. With the two mixed up, a card holding PIN codes and passwords would tell its reader
// that it holds none.
inline constexpr std::string_view kCardWithoutSecrets =
    "PIN и PUK коды SIM карт и пароли GPRS в карточку не включены: это секретные данные.";
inline constexpr std::string_view kCardMade = "Карточка составлена %1";
// Page 2 of 3 gives "Стр. 2 из 3". The total appears on the first page too, so the card has to be
// laid out and its pages counted before the first of these lines is drawn.
inline constexpr std::string_view kCardPage = "Стр. %1 из %2";

// --- programming run ---
inline constexpr std::string_view kCaptionProgrammingEnded = "Программирование прекращено";
inline constexpr std::string_view kTextCableOpenFailed =
    "Не обнаружен FTDI кабель в USB разъеме компьютера. Переподключите кабель в USB со стороны "
    "компьютера, затем подождите 15 секунд для инициализации кабеля и заново начните "
    "программирование прибора.";
inline constexpr std::string_view kCaptionProgrammingFailed = "Программирование завершено неудачно";
inline constexpr std::string_view kTextProgrammingStopped =
    "Программирование остановлено пользователем. Устройство УОО Q7 Twin осталось "
    "незапрограммированым!\n\nПроверьте, что перемычка \"Прогр.\" установлена, а 1-й вывод "
    "кабеля FTDI соответствует 1-му контакту на плате УОО Q7, затем передерните питание УОО Q7 и "
    "через 15 секунд повторите попытку программирования.";
inline constexpr std::string_view kCaptionProgrammingDone = "Программирование завершено успешно";
// The counterpart of kTextProgrammingStopped: there the "Прогр." jumper has to be in place for
// another attempt, while here the device is switched off and the jumpers go back to their working
// position.
inline constexpr std::string_view kTextProgrammingDone =
    "Устройство УОО Q7 было запрограммировано успешно!\n\nВыключите УОО Q7 Twin и установите "
    "перемычки в рабочее положение.";

// --- cable dialog ---
inline constexpr std::string_view kTextNoCablesFound = "Не обнаружено ни одного FTDI устр.-ва";
// By the number of cables listed, 1..4.
inline constexpr std::string_view kTextCablesFound[] = {
    "Обнаружено одно FTDI устройство:", "Обнаружено два FTDI устройства:",
    "Обнаружено три FTDI устройства:", "Обнаружено четыре FTDI устройства:"};

// --- duplication dialog ---
inline constexpr std::string_view kTextDupIncomplete =
    "Заполните IP адрес, порт для каждой SIM карты УОО Q7 и отметьте хотя бы один тип сработок";
inline constexpr std::string_view kTextDupNotANumber =
    "Вы ввели недопустимый символ в одно из полей. Проверьте значения IP адресов и портов!";
inline constexpr std::string_view kTextDupFirstOctet3 =
    "Неверно указаны значения 1-го IP адреса программы-монитора для дублирования тревог от SIM1. "
    "Значение не может начинаться с нуля или быть более 255.";
inline constexpr std::string_view kTextDupOctet3 =
    "Неверно указаны значения 1-го IP адреса программы-монитора для дублирования тревог от SIM1. "
    "Значение не может быть более 255.";
// A negative octet: the range it must lie in (%1 is its lowest value).
inline constexpr std::string_view kTextDupOctetRange3 =
    "Неверно указаны значения 1-го IP адреса программы-монитора для дублирования тревог от SIM1. "
    "Значение должно быть в диапазоне %1 .. 255.";
// The limits are written into the text, so they have to change together with the check. They are
// narrower than the 0 to 65535 of kTextBulkPortNotANumber: 5999 is refused here but is a possible
// server port there.
inline constexpr std::string_view kTextDupPort3 =
    "Неверно указаны значения 1-го UDP порта программы-монитора для дублирования тревог от SIM1. "
    "Допустимый диапазон от 6000 до 65000.";
// The names and the words count differently: the constants ending in 4 speak of the 2nd address
// and SIM2, those ending in 3 of the 1st address and SIM1. Choosing a text by the number in its
// wording would point the user to the wrong fields.
inline constexpr std::string_view kTextDupFirstOctet4 =
    "Неверно указаны значения 2-го IP адреса программы-монитора для дублирования тревог от SIM2. "
    "Значение не может начинаться с нуля или быть более 255.";
inline constexpr std::string_view kTextDupOctet4 =
    "Неверно указаны значения 2-го IP адреса программы-монитора для дублирования тревог от SIM2. "
    "Значение не может быть более 255.";
// %1 is the lowest allowed value, which depends on the place: "1 .. 255" for the first number of
// the address and "0 .. 255" for the others. The texts about zero and 255 would not explain what
// is wrong with -5.
inline constexpr std::string_view kTextDupOctetRange4 =
    "Неверно указаны значения 2-го IP адреса программы-монитора для дублирования тревог от SIM2. "
    "Значение должно быть в диапазоне %1 .. 255.";
inline constexpr std::string_view kTextDupPort4 =
    "Неверно указаны значения 2-го UDP порта программы-монитора для дублирования тревог от SIM2. "
    "Допустимый диапазон от 6000 до 65000.";

// --- many records changed at once, a record made from a sample or a template (%1 a count or a
// record's number, %2 another) ---
inline constexpr std::string_view kListBulk = "&Изменить выбранные...";
inline constexpr std::string_view kCaptionBulk = "Изменение нескольких записей";
// The fields said to stay unchanged are those that belong to one device, its SIM cards or its
// site, and copying them over many records would make the records wrong. The field captions below
// name none of them. A field added there has to be checked against this sentence.
inline constexpr std::string_view kTextBulkChosen =
    "Выбрано записей: %1. Отметьте поля, которые нужно изменить, и укажите новые значения; "
    "остальные поля записей останутся прежними. Код УО, номер карточки, номера и PIN-коды SIM "
    "карт, PUK-коды, название объекта и примечание не меняются.";
inline constexpr std::string_view kBulkChange = "изменить";
inline constexpr std::string_view kBulkField = "Поле";
inline constexpr std::string_view kBulkNewValue = "Новое значение";
inline constexpr std::string_view kBulkApn1 = "SIM1: точка доступа GPRS (APN)";
inline constexpr std::string_view kBulkLogin1 = "SIM1: логин GPRS";
inline constexpr std::string_view kBulkPassword1 = "SIM1: пароль GPRS";
inline constexpr std::string_view kBulkApn2 = "SIM2: точка доступа GPRS (APN)";
inline constexpr std::string_view kBulkLogin2 = "SIM2: логин GPRS";
inline constexpr std::string_view kBulkPassword2 = "SIM2: пароль GPRS";
inline constexpr std::string_view kBulkServer1 = "Сервер 1: адрес";
inline constexpr std::string_view kBulkPort1 = "Сервер 1: порт";
inline constexpr std::string_view kBulkServer2 = "Сервер 2: адрес";
inline constexpr std::string_view kBulkPort2 = "Сервер 2: порт";
inline constexpr std::string_view kBulkDuplication = "Дублирование тревог";
inline constexpr std::string_view kBulkDelay = "Задержка на вход/выход";
inline constexpr std::string_view kBulkSetValues = "Задать...";
// "<address 3>:<port 3>, <address 4>:<port 4>, тревоги <mask>"
inline constexpr std::string_view kBulkDupValue = "%1:%2, %3:%4, тревоги %5";
// "<seconds> с, проходные шлейфы <mask>"
inline constexpr std::string_view kBulkDelayValue = "%1 с, проходные шлейфы %2";
inline constexpr std::string_view kBulkFromTemplate = "Значения из шаблона:";
inline constexpr std::string_view kBulkNoTemplate = "(нет)";
// The captions lead through two steps: "Далее >" from the fields to the preview, "< Назад" back to
// them, and "Изменить" to start the writing. Their letters Д, Н and И differ, so they can stand
// side by side.
inline constexpr std::string_view kButtonBulkPreview = "&Далее >";
inline constexpr std::string_view kButtonBulkBack = "< &Назад";
inline constexpr std::string_view kButtonBulkWrite = "&Изменить";
inline constexpr std::string_view kTextBulkNothingTicked =
    "Отметьте хотя бы одно поле, которое нужно изменить.";
inline constexpr std::string_view kTextBulkPortNotANumber =
    "Порт сервера должен быть числом от 0 до 65535.";
inline constexpr std::string_view kTextBulkWhileEditing =
    "Изменение нескольких записей доступно после сохранения информации кнопкой \"Сохранить\" "
    "или до включения режима редактирования.";
inline constexpr std::string_view kTextBulkWhileProgramming =
    "Во время программирования записи не изменяются. Дождитесь окончания программирования.";
// The first number can be smaller than the second because empty records are not changed and
// records that already hold the new values need no change. The two lines after this one give those
// counts, so the user can see where the rest went.
inline constexpr std::string_view kTextBulkPreviewHead = "Будет изменено записей: %1 из %2.";
inline constexpr std::string_view kTextBulkPreviewEmpty = "Пустых записей (не изменяются): %1.";
inline constexpr std::string_view kTextBulkPreviewSame =
    "Записей, в которых эти значения уже есть: %1.";
inline constexpr std::string_view kTextBulkPreviewFirst = "Первые изменяемые записи:";
inline constexpr std::string_view kTextBulkPreviewLeftOut =
    "Записи, которые не пройдут проверку при сохранении (%1):";
inline constexpr std::string_view kBulkPreviewRecord = "Запись";
inline constexpr std::string_view kBulkPreviewOld = "Было";
inline constexpr std::string_view kBulkPreviewNew = "Станет";
inline constexpr std::string_view kBulkRecordNumber = "№ %1";
// Offers two ways out, kButtonBulkSkipFailing and kButtonBulkRefuseAll. Writing the failing
// records anyway is not among them, since they would not pass the check made when saving.
inline constexpr std::string_view kTextBulkLeftOutQuestion =
    "Новые значения не проходят проверку при сохранении для записей: %1. Изменить остальные "
    "записи без них или не изменять ничего?";
inline constexpr std::string_view kButtonBulkSkipFailing = "Изменить остальные";
inline constexpr std::string_view kButtonBulkRefuseAll = "Ничего не изменять";
inline constexpr std::string_view kTextBulkNothingToChange = "Ни одна запись не будет изменена.";
inline constexpr std::string_view kTextBulkProgress = "Изменение записей: %1 из %2";
inline constexpr std::string_view kTextBulkDone = "Изменено записей: %1. Не изменено: %2.";
inline constexpr std::string_view kTextBulkDoneQueued =
    "Изменения сохранены на этом компьютере и будут отправлены в общую базу.";
inline constexpr std::string_view kTextBulkLeftOutList = "Не изменены:";
inline constexpr std::string_view kTextBulkLeftOutLine = "запись № %1: %2";
// Goes into %2 of kTextBulkLeftOutLine as a reason like the others, which is why it starts with a
// small letter and has no full stop: "запись № 7: отменено пользователем".
inline constexpr std::string_view kTextBulkCancelled = "отменено пользователем";
// Ends a shortened list with the number of entries not shown, not the total: with 30 records left
// out and 10 of them listed it reads "и ещё 20".
inline constexpr std::string_view kTextBulkListMore = "и ещё %1";

inline constexpr std::string_view kActionFromSample = "Создать по образцу";
inline constexpr std::string_view kCaptionFromSample = "Создание записи по образцу";
// Names the same settings as kTextTemplatesAbout: a record made from a sample and one made from a
// template take over the same kinds of values. When a setting is added to what is copied, both
// lists need it.
inline constexpr std::string_view kTextSampleEmpty =
    "Выберите заполненную запись: новая запись получит её настройки (серверы, точки доступа, "
    "логины и пароли GPRS, шлейфы, режимы, дублирование и задержку).";
// A new record is made in an empty one that already exists, so a database whose records are all
// filled has no place for it. Clearing a record that is no longer needed makes room.
inline constexpr std::string_view kTextNoEmptyRecord =
    "В базе нет пустых записей: новую запись создать некуда.";

inline constexpr std::string_view kActionTemplates = "Шаблоны...";
inline constexpr std::string_view kCaptionTemplates = "Шаблоны настроек";
inline constexpr std::string_view kTextTemplatesAbout =
    "Шаблон хранит настройки записи: серверы, точки доступа, логины и пароли GPRS, шлейфы, "
    "режимы, дублирование и задержку. Код УО, номер карточки, данные SIM карт, название объекта "
    "и примечание в шаблон не входят.";
inline constexpr std::string_view kTemplatesName = "&Название:";
// "Сохранить" and "Создать" both begin with С, so kButtonTemplateApply marks З in its second word
// instead. With Н for the name and У for deletion the four letters stay different.
inline constexpr std::string_view kButtonTemplateSave = "&Сохранить настройки записи № %1";
inline constexpr std::string_view kButtonTemplateApply = "Создать &запись по шаблону";
inline constexpr std::string_view kButtonTemplateDelete = "&Удалить шаблон";
// Templates are told apart by name, so saving under a name already taken replaces the older one,
// and this asks first. The name is typed by the user and may itself contain "%2": two arg() calls
// in a row would then put the record's number inside the name as well. Passing both strings to one
// arg() call avoids that.
inline constexpr std::string_view kTextTemplateReplace =
    "Шаблон \"%1\" уже есть. Заменить его настройками записи № %2?";
inline constexpr std::string_view kTextTemplateDelete = "Удалить шаблон \"%1\"?";
inline constexpr std::string_view kTextTemplateChoose = "Выберите шаблон в списке.";
inline constexpr std::string_view kTextTemplatesUnavailable =
    "Эта база записей не хранит шаблонов настроек.";
// The brackets and the comma are fixed parts of the text, so %2 and %3 both need a value: with two
// empty strings the line would end in " (, )".
inline constexpr std::string_view kTemplateSavedBy = "%1 (%2, %3)";

// --- delay dialog ---
inline constexpr std::string_view kTextDelayNotANumber =
    "Вы ввели недопустимый символ в поле временной задержки. Необходимо указать кол-во секунд в "
    "диапазоне: 0 .. 120.";
// Both ends belong to the range: 0 and 120 are accepted, 121 is not. Since 0 is a real value, an
// empty field cannot stand for it. The same limits are written out in the texts before and after
// this one, so a change of the range touches all three.
inline constexpr std::string_view kTextDelayRange =
    "Неверно указаны значение задержки на вход/выход для 1-го шлейфа. Диапазон значений: 0 .. 120 "
    "секунд.";
// An empty field holds no delay to store; the user is asked for one instead.
inline constexpr std::string_view kTextDelayEmpty =
    "Укажите задержку на вход/выход для 1-го шлейфа: кол-во секунд в диапазоне: 0 .. 120.";

}  // namespace q7::app
