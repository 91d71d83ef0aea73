#include "team_texts.h"

#include <algorithm>

#include "sql_states.h"

namespace q7::team {

namespace {

constexpr std::string_view kConnectFailed = "Не удалось подключиться к общей базе";
constexpr std::string_view kNoLink = "Нет связи с общей базой";
constexpr std::string_view kServerRefused = "Сервер общей базы отказал в записи";
constexpr std::string_view kRecordNumber = "Запись № ";
constexpr std::string_view kRecordNumbers = "Записи № ";
constexpr std::string_view kDamagedRow =
    "повреждена (неверная длина записи, код УО не совпадает с записью или записи нет): она "
    "показана пустой и не будет перезаписана. Обратитесь к администратору базы.";
constexpr std::string_view kDamagedRows =
    "повреждены (неверная длина записи, код УО не совпадает с записью или записи нет): они "
    "показаны пустыми и не будут перезаписаны. Обратитесь к администратору базы.";
constexpr std::size_t kListed = 10;

std::string S(std::string_view text) {
  return std::string(text);
}

// "5, 9, 12" (the first ten, then " …").
std::string NumberList(const std::vector<int>& numbers) {
  std::string list;
  for (std::size_t i = 0; i < numbers.size() && i < kListed; ++i) {
    if (i) list += ", ";
    list += std::to_string(numbers[i]);
  }
  if (numbers.size() > kListed) list += " …";
  return list;
}

}  // namespace

std::string DatabaseText(const std::string& name, const std::string& server) {
  return S(kTextDatabaseWord) + " " + name + " " +
         (server.empty() ? S(kTextOnThisComputer) : S(kTextOnServer) + " " + server);
}

std::string LocationText(const std::string& database, const std::string& user, bool unencrypted) {
  std::string text = database + ", " + S(kTextUserWord) + " " + user;
  if (unencrypted) text += " (" + S(kTextNotEncrypted) + ")";
  return text;
}

std::string PlaceText(const std::string& withoutSecrets) {
  return withoutSecrets.empty() ? S(kTextUnreadableConnectionString) : withoutSecrets;
}

std::string ConnectFailedText(const std::string& where, const std::string& why) {
  return S(kConnectFailed) + " " + PlaceText(where) + ": " + why + ". " + S(kTextRecordsNotLoaded);
}

std::string SchemaRefusedText(const std::string& where, const std::string& why) {
  return S(kConnectFailed) + " " + where + ": " + why + " " + S(kTextRecordsNotLoaded);
}

std::string NoLinkText(const std::string& where, const std::string& why) {
  return S(kNoLink) + " (" + where + "): " + why + ". " + S(kTextTryAgain);
}

std::string ServerErrorText(const std::string& raw, const std::string& sqlstate) {
  // The utility's own texts are Russian already (their letters are not ASCII).
  if (std::any_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) != 0; })) return raw;
  struct ByState {
    std::string_view prefix;
    const char* text;
  };
  static const ByState kStates[] = {
      {sqlstate::kInvalidPassword, "пароль не подходит"},
      {sqlstate::kInvalidAuthorization, "пользователя нет или вход ему закрыт"},
      {sqlstate::kInsufficientPrivilege, "нет права на это действие"},
      {sqlstate::kInvalidCatalogName, "на сервере нет такой базы"},
      {sqlstate::kAdminShutdown, "сервер остановил администратор"},
      {sqlstate::kCrashShutdown, "сервер аварийно перезапускается"},
      {sqlstate::kCannotConnectNow, "сервер запускается и пока не принимает подключения"},
      {sqlstate::kTooManyConnections, "на сервере заняты все подключения"},
      {sqlstate::kQueryCanceled, "сервер не выполнил запрос за отведённое время"},
      {sqlstate::kLockNotAvailable, "строку записи держал другой сеанс, и запись не дождалась её"},
      {sqlstate::kSerializationFailure, "одновременные изменения помешали друг другу"},
      {sqlstate::kDeadlockDetected, "одновременные изменения помешали друг другу"},
      {sqlstate::kReadOnlyTransaction, "этот сервер сейчас резервный и только читает"},
      {"08", "связь с сервером прервалась"},
      {"53", "серверу не хватило ресурсов"},
  };
  for (const ByState& s : kStates) {
    if (!sqlstate.empty() && sqlstate.rfind(s.prefix, 0) == 0) return s.text;
  }
  struct ByWords {
    const char* words;
    const char* text;
  };
  static const ByWords kWords[] = {
      {"Connection refused", "сервер не принимает подключения (не запущен, или порт закрыт)"},
      {"could not translate host name", "имя сервера не найдено"},
      {"Name or service not known", "имя сервера не найдено"},
      {"Temporary failure in name resolution", "имя сервера не найдено"},
      {"Network is unreachable", "сеть недоступна"},
      {"No route to host", "сеть до сервера недоступна"},
      {"timeout expired", "сервер не ответил вовремя"},
      {"Connection timed out", "сервер не ответил вовремя"},
      {"canceling wait for synchronous replication",
       "сервер не дождался подтверждения записи от резервного сервера"},
      {"certificate", "сертификат сервера не прошёл проверку"},
      {"SSL", "защищённое соединение с сервером не установилось"},
      {"no password supplied", "сервер требует пароль"},
      {"password authentication failed", "пароль не подходит"},
      {"terminating connection", "сервер закрыл соединение"},
      {"server closed the connection", "связь с сервером прервалась"},
      {"no connection to the server", "связь с сервером прервалась"},
      {"connection to server was lost", "связь с сервером прервалась"},
      {"Connection reset", "связь с сервером прервалась"},
      {"Broken pipe", "связь с сервером прервалась"},
      {"EOF", "связь с сервером прервалась"},
  };
  for (const ByWords& w : kWords) {
    if (raw.find(w.words) != std::string::npos) return w.text;
  }
  return raw.empty() ? std::string() : "сервер сообщил об ошибке";
}

std::string LoginRefusedText(const std::string& where, const std::string& sqlstate) {
  const char* reason = sqlstate == sqlstate::kInvalidPassword ? "пароль не подходит"
                       : sqlstate == sqlstate::kInsufficientPrivilege
                           ? "у пользователя нет права подключаться к этой базе"
                       : sqlstate == sqlstate::kInvalidCatalogName
                           ? "на сервере нет такой базы"
                           : "пользователя нет или вход ему закрыт";
  const char* remedy = sqlstate == sqlstate::kInvalidPassword
                           ? "Введите пароль заново, когда утилита его спросит, или узнайте новый "
                             "у администратора общей базы."
                           : "Обратитесь к администратору общей базы.";
  return "Общая база (" + where + ") не пускает пользователя: " + reason +
         ". Изменения, сделанные на этом компьютере, хранятся в его копии и будут отправлены, "
         "когда вход восстановится. " +
         remedy;
}

std::string ServerRefusedText(const std::string& error) {
  return S(kServerRefused) + ": " + error + ".";
}

std::string NotSavedText(const std::string& where) {
  return "Связь с общей базой (" + where +
         ") прервалась, пока сервер записывал изменение; проверка после восстановления связи "
         "показала, что изменение не сохранено. Повторите действие.";
}

std::string OutcomeUnknownText(const std::string& where, const std::string& why) {
  return "Связь с общей базой (" + where + ") прервалась, пока сервер записывал изменение (" + why +
         "), и узнать, сохранено ли оно, не удалось. Когда связь восстановится, таблица покажет "
         "запись такой, какой она хранится в общей базе; проверьте её перед повтором.";
}

std::string OtherDatabaseText(const std::string& where) {
  return "Общая база (" + where +
         ") создана заново после того, как на этом компьютере были сделаны изменения, которые "
         "ещё не отправлены. Они не отправлены и ждут вашего решения в окне расхождений.";
}

std::string CopyLostText(const std::string& path) {
  return "Не удалось записать копию общей базы на этом компьютере (" + path +
         "). Пока утилита открыта, изменения принимаются только при связи с сервером; "
         "проверьте место на диске и права на папку.";
}

std::string DamagedRowsText(const std::vector<int>& records, const std::string& where) {
  const bool one = records.size() == 1;
  return S(one ? kRecordNumber : kRecordNumbers) + NumberList(records) + " (" + where + ") " +
         S(one ? kDamagedRow : kDamagedRows);
}

std::string FirstCertificateText(const std::string& server, const std::string& fingerprint) {
  return "Первое подключение к серверу общей базы " + server +
         ". Сертификат сервера не заверен известным утилите центром сертификации, поэтому утилита "
         "запомнит его и при следующих подключениях будет проверять, что сервер тот же.\n\n"
         "Отпечаток сертификата (SHA-256):\n" +
         fingerprint +
         "\n\nСверьте отпечаток с тем, что сообщил администратор базы. Доверять этому серверу?";
}

std::string ChangedCertificateText(const std::string& server, const std::string& pinned,
                                   const std::string& fingerprint) {
  return "Сертификат сервера общей базы " + server +
         " изменился, подключение отменено: возможно, соединение перехвачено.\n\nЗапомненный "
         "отпечаток (SHA-256):\n" +
         pinned + "\nОтпечаток сервера сейчас:\n" + fingerprint +
         "\n\nЕсли администратор базы подтвердил, что сертификат заменён, удалите запомненный "
         "отпечаток (раздел ServerCertificates в настройках утилиты) и подключитесь снова.";
}

std::string SchemaReadyText(const std::string& where, const std::string& installerRole,
                            const std::string& viewerRole) {
  std::string text = "Таблицы утилиты в общей базе готовы (" + where + ").";
  if (!installerRole.empty()) {
    text += " Роли этой базы: " + installerRole + " (чтение и запись), " + viewerRole +
            " (только чтение); выдайте их пользователям командой GRANT.";
  }
  return text;
}

std::string SchemaFailedText(const std::string& where, const std::string& error) {
  return S(kTextSchemaFailed) + " (" + where + "): " + error + ".";
}

std::string ImportDoneText(int records, const std::string& file, const std::string& where) {
  return "Загружено записей: " + std::to_string(records) + " (" + file + " -> " + where + ").";
}

std::string ImportRefusedText(const std::string& file, const std::string& why) {
  return file + ": " + why;
}

std::string ImportNotEmptyText(const std::string& where) {
  return where + ": " + S(kTextImportNotEmpty);
}

std::string ImportDamagedText(int record) {
  return "запись № " + std::to_string(record) +
         " повреждена (признак заполнения или код УО вне допустимых значений): файл не является "
         "исправной базой утилиты, ничего не загружено.";
}

std::string ImportDuplicateText(std::int32_t code, int record, int other) {
  return "код УО " + std::to_string(code) + " записан дважды (записи № " + std::to_string(record) +
         " и № " + std::to_string(other) + "): ничего не загружено.";
}

std::string ExportDoneText(int records, const std::string& where, const std::string& file) {
  return "Выгружено записей: " + std::to_string(records) + " (" + where + " -> " + file + ").";
}

std::string ExportDamagedText(const std::vector<int>& records) {
  return S(records.size() == 1 ? kRecordNumber : kRecordNumbers) + NumberList(records) +
         (records.size() == 1 ? " повреждена в общей базе и выгружена пустой."
                              : " повреждены в общей базе и выгружены пустыми.");
}

std::string ExportExistsText(const std::string& file) {
  return file + ": " + S(kTextExportExists) + ".";
}

std::string TransferFailedText(const std::string& where, const std::string& why) {
  return where + ": " + why + ".";
}

std::string NoUsersRightText(const std::string& login, const std::string& why) {
  std::string text =
      (login.empty() ? std::string("Этой учётной записи") : "Учётной записи " + login) +
      " сервер не разрешает управлять пользователями общей базы: для этого нужна "
      "учётная запись с правом создавать роли (CREATEROLE) или суперпользователь.";
  if (!why.empty()) text += " (Сервер: " + why + ".)";
  return text + " Обратитесь к администратору базы.";
}

std::string UsersReadFailedText(const std::string& where, const std::string& why) {
  return "Не удалось прочитать список пользователей (" + where + "): " + why + ".";
}

std::string UsersFailedText(const std::string& where, const std::string& why) {
  return "Изменение не выполнено (" + where + "): " + why +
         ". Проверьте список пользователей и повторите действие.";
}

std::string UserIsGroupRoleText(const std::string& name) {
  return "«" + name +
         "» — роль самой общей базы, через которую пользователи получают права; "
         "пользователем её сделать нельзя.";
}

std::string UserNotPlainLoginText(const std::string& name) {
  return "На сервере уже есть роль «" + name +
         "», но это не обычная учётная запись для входа (группа, суперпользователь или роль "
         "с особыми правами). Утилита такую роль пользователем базы не делает.";
}

std::string UserAlreadyHereText(const std::string& name, const std::string& database) {
  return "«" + name + "» уже есть среди пользователей общей базы " + database + ".";
}

std::string UserNotHereText(const std::string& name, const std::string& database) {
  return "«" + name + "» не входит в пользователи общей базы " + database +
         " (возможно, его уже убрали). Список пользователей обновлён.";
}

std::string UserIsSelfText(const std::string& name) {
  return "«" + name +
         "» — учётная запись, под которой вы работаете: её права и пароль в этом окне не "
         "меняются.";
}

std::string UserExistsText(const std::string& name) {
  return "Роль «" + name + "» уже есть на сервере.";
}

std::string UserAddedText(const std::string& name, bool installer, const std::string& database,
                          bool created) {
  std::string text = "Пользователь «" + name + "» добавлен в общую базу " + database + " как " +
                     S(installer ? kTextInstaller : kTextViewer) +
                     (installer ? " (чтение и запись)." : " (только чтение).");
  if (!created) {
    text +=
        " Эта учётная запись уже была на сервере: её пароль не изменён, пользователь входит "
        "с прежним.";
  }
  return text;
}

std::string UserKindText(const std::string& name, bool installer, const std::string& database) {
  return "Пользователь «" + name + "» теперь " + S(installer ? kTextInstaller : kTextViewer) +
         " в общей базе " + database + (installer ? " (чтение и запись)." : " (только чтение).");
}

std::string UserPasswordText(const std::string& name) {
  return "Пароль пользователя «" + name + "» изменён: прежний больше не действует.";
}

std::string UserRemovedText(const std::string& name, const std::string& database, bool dropped) {
  std::string text = "Пользователь «" + name + "» убран из общей базы " + database + ".";
  if (dropped) return text + " Его учётная запись удалена с сервера.";
  return text +
         " Его учётная запись оставлена на сервере, так как нужна для другого: она входит в "
         "другие роли, владеет объектами или имеет на них права, или у неё особые права сервера "
         "(например, она работает с другой общей базой). Роли этой базы у неё отняты.";
}

std::string TemplatesFailedText(const std::string& why) {
  return "Не удалось обратиться к шаблонам общей базы: " + why;
}

}  // namespace q7::team
