/*
 * Builds the Russian messages the user reads when a database, journal, backup, template or
 * shared-copy file cannot be used, is damaged or was left half written. The Text functions take
 * paths, error codes and findings, return a whole message or a fragment of one, and keep no state
 * of their own. Most paths pass through PathForUser, error codes become words in OpenReason, and
 * Compose joins the common shape of what failed, where, why and what follows. Pieces meant for
 * embedding carry no closing full stop, because the text around them adds it.
 */
#include "database/store_texts.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "records/record_layout.h"

namespace q7::core {

namespace {

// The user looks for the file in a file manager, so messages name it by its absolute path. Paths
// are UTF-8 here; the conversions say so, or Windows would read them in its ANSI code page.
std::string PathForUser(const std::string& path) {
  // With an error code the call reports failure instead of throwing; the path is then shown as it
  // came, so the message still names the file.
  std::error_code ec;
  const std::filesystem::path abs =
      std::filesystem::absolute(std::filesystem::path(std::u8string(path.begin(), path.end())), ec);
  if (ec) return path;
  // Normalising works on the text alone: "/a/b/../c" becomes "/a/c" without asking the disk, so
  // the file need not exist and links are not resolved.
  const std::u8string text = abs.lexically_normal().u8string();
  return std::string(text.begin(), text.end());
}

// The reasons spelled out here start in lower case and have no full stop, ready for the middle of
// a sentence. `creating` changes one answer alone, the one for kAccessDenied.
std::string_view OpenReason(OpenError error, bool creating) {
  switch (error) {
    case OpenError::kLocked:
      return kTextReasonLocked;
    case OpenError::kAccessDenied:
      return creating ? kTextReasonCreateAccessDenied : kTextReasonAccessDenied;
    case OpenError::kSymlink:
      return "это символическая ссылка";
    case OpenError::kForeignLink:
      return "это символическая ссылка другого пользователя";
    case OpenError::kNotRegular:
      return "это не обычный файл";
    case OpenError::kForeignOwner:
      return "файл принадлежит другому пользователю";
    case OpenError::kWrongMode:
      return "файл доступен другим пользователям";
    case OpenError::kExtraLinks:
      return "у файла есть другие имена (жёсткие ссылки)";
    case OpenError::kUnsafeFolder:
      return "файлы в этой папке могут заменять другие пользователи";
    case OpenError::kSwapped:
      return "файл был подменён другим файлом";
    case OpenError::kNotFolder:
      return "это файл, а не папка";
    // Codes with no words of their own share the general reason. They are listed rather than
    // covered by a default, so a compiler that checks switches over enums can point out a newly
    // added code.
    case OpenError::kNone:
    case OpenError::kOther:
    case OpenError::kNotFound:
    case OpenError::kExists:
      break;
  }
  return kTextReasonOther;
}

// The result reads "head path: reason. tail". The spaces, the colon and the full stop after the
// reason are added here, so `reason` must come without a full stop and `tail` with its own.
std::string Compose(std::string_view head, const std::string& path, std::string_view reason,
                    std::string_view tail) {
  std::string text(head);
  text += ' ';
  text += PathForUser(path);
  text += ": ";
  text += reason;
  text += ". ";
  text += tail;
  return text;
}

}  // namespace

// Gives the reason alone, for a caller with a sentence of its own, in the wording for opening
// rather than creating.
std::string_view TextOpenReason(OpenError error) {
  return OpenReason(error, false);
}

// The path is put in as the caller gave it, not made absolute as in most messages here;
// TextFileExists does the same.
std::string TextNotADatabase(const std::string& path) {
  return path + ": Файл не является файлом базы утилиты: его размер не 4905000 и не 545000 байт.";
}

std::string TextFileExists(const std::string& path) {
  return path + ": файл уже существует.";
}

// `reason` lands in mid-sentence with a full stop added after it, so it must be a fragment of the
// form TextNotOwnCopy returns.
std::string TextBackupFailed(const std::string& folder, std::string_view reason) {
  return "Не удалось сделать резервную копию базы утилиты в папке " + PathForUser(folder) + ": " +
         std::string(reason) +
         ". Утилита работает дальше; проверьте место на диске и права на "
         "папку.";
}

std::string TextNotOwnCopy(const std::string& path) {
  return "имя копии этого дня " + PathForUser(path) +
         " занято файлом, который не является копией этой базы";
}

std::string TextCopyUnreadable(const std::string& path, OpenError error) {
  return "Файл " + PathForUser(path) +
         " не может быть прочитан: " + std::string(OpenReason(error, false)) + ".";
}

std::string TextCopyWrongSize(const std::string& path, std::uint64_t size) {
  return "Файл " + PathForUser(path) + " не является копией базы утилиты: его размер " +
         std::to_string(size) + " байт вместо 4905000.";
}

// `why` is embedded without its own full stop. The closing words promise that the database stayed
// as it was, so this text fits only a failure that left it unchanged.
std::string TextRestoreFailed(std::string_view why) {
  return "Не удалось восстановить базу утилиты: " + std::string(why) + ". База осталась прежней.";
}

namespace {

// At most ten numbers, then an ellipsis: "1, 2, 5".
std::string NumberList(const std::vector<int>& numbers) {
  // Numbers are printed as given, unlike in RecordsOf, which takes slots counted from 0 and adds
  // 1. Exactly ten numbers get no ellipsis.
  std::string out;
  for (std::size_t i = 0; i < numbers.size() && i < 10; ++i)
    out += (i ? ", " : "") + std::to_string(numbers[i]);
  if (numbers.size() > 10) out += " …";
  return out;
}

// Needs at least one number: an empty list would give the plural heading with nothing after it, so
// both callers test for that first.
std::string RecordsText(const std::vector<int>& numbers) {
  return (numbers.size() == 1 ? "Запись № " : "Записи № ") + NumberList(numbers);
}

// "Код УО 7 записан дважды (записи № 1 и 9).", one line each, the first ten.
std::string DuplicatesText(const std::vector<std::array<int, 3>>& duplicates) {
  std::string text;
  // An entry holds the code, then the two record numbers: {7, 1, 9} gives the line quoted above.
  // Entries after the tenth are dropped with no ellipsis, unlike in NumberList.
  for (std::size_t i = 0; i < duplicates.size() && i < 10; ++i) {
    text += "Код УО " + std::to_string(duplicates[i][0]) + " записан дважды (записи № " +
            std::to_string(duplicates[i][1]) + " и " + std::to_string(duplicates[i][2]) + ").\n";
  }
  return text;
}

}  // namespace

// No findings give an empty string, so a caller can tell from the result whether there is
// something to report.
std::string TextCopyFindings(const std::vector<int>& unreadable,
                             const std::vector<std::array<int, 3>>& duplicates,
                             bool defaultsDamaged) {
  std::string text;
  if (!unreadable.empty()) {
    text += RecordsText(unreadable) +
            " с кодом УО вне допустимых значений будут восстановлены как есть; сохранить их "
            "можно только с исправленным кодом.\n";
  }
  text += DuplicatesText(duplicates);
  if (defaultsDamaged) {
    text +=
        "Значения по умолчанию (адреса серверов, порты, точки доступа и пароли GPRS) в копии "
        "повреждены: после восстановления они будут очищены.\n";
  }
  // pop_back on an empty string is undefined, hence the test. Every part added above ends in a
  // newline, so that is the byte removed and no UTF-8 letter is cut.
  if (!text.empty()) text.pop_back();
  return text;
}

std::string TextDatabaseFindings(const std::string& path, const std::vector<int>& unreadable,
                                 const std::vector<std::array<int, 3>>& duplicates,
                                 bool defaultsDamaged) {
  // Without this return the heading below would announce records and then list none.
  if (unreadable.empty() && duplicates.empty() && !defaultsDamaged) return {};
  std::string text = "В файле базы утилиты " + PathForUser(path) +
                     " есть записи, которые утилита так не сохранила бы:\n";
  if (!unreadable.empty()) text += RecordsText(unreadable) + ": код УО вне допустимых значений.\n";
  text += DuplicatesText(duplicates);
  if (defaultsDamaged) {
    text +=
        "Значения по умолчанию (адреса серверов, порты, точки доступа и пароли GPRS) повреждены: "
        "проверьте их в полях пустой записи перед сохранением.\n";
  }
  // The warning that the device is not programmed from these records fits only bad or doubled
  // codes. With damaged defaults alone, the message just says that the file is unchanged.
  if (!unreadable.empty() || !duplicates.empty()) {
    text +=
        "Записи показаны как есть, файл не изменён. По этим записям прибор не программируется, "
        "пока в них не указан верный код УО и они не сохранены.";
  } else {
    text += "Файл не изменён.";
  }
  return text;
}

std::string TextRestoreHeld(const std::string& path) {
  return "Файл базы утилиты " + PathForUser(path) +
         " занят другой копией утилиты: закройте её и повторите восстановление.";
}

namespace {

// `replaced`: what the chosen file would have become, said as the rest of the sentence needs it.
std::string OverOwnFile(const std::string& target, const std::string& own,
                        std::string_view replaced) {
  // The paths are compared as text after PathForUser, so a relative path and its absolute form
  // count as one name and are shown once. If the texts differ, as when one file is reached through
  // a link, both are shown.
  const std::string shown = PathForUser(target);
  const std::string ownShown = PathForUser(own);
  return "Файл " + shown + " — это файл самой утилиты" +
         (ownShown == shown ? std::string() : " " + ownShown) +
         " (база записей, её журнал или резервная копия): " + std::string(replaced) +
         " бы его. Выберите для записи другой файл.";
}

}  // namespace

// Subject and verb are handed over together because the Russian verb takes the subject's gender:
// "заменил" here, "заменила" for the card below. OverOwnFile adds " бы его" after them.
std::string TextExportOverOwnFile(const std::string& target, const std::string& own) {
  return OverOwnFile(target, own, "текст записи заменил");
}

std::string TextCardsOverOwnFile(const std::string& target, const std::string& own) {
  return OverOwnFile(target, own, "карточка записи заменила");
}

// A fragment without a full stop, for use inside a longer sentence.
std::string TextFileLocation(const std::string& path) {
  return "файл " + PathForUser(path);
}

std::string TextOpenFailed(const std::string& path, OpenError error) {
  return Compose("Не удалось открыть файл базы утилиты", path, OpenReason(error, false),
                 kTextChangesNotStored);
}

// Passes true, so a refused access is explained in the wording for creating, which TextOpenFailed
// does not use.
std::string TextCreateFailed(const std::string& path, OpenError error) {
  return Compose("Не удалось создать файл базы утилиты", path, OpenReason(error, true),
                 kTextChangesNotStored);
}

std::string TextTeamCopyOpenFailed(const std::string& path, OpenError error) {
  return Compose("Не удалось открыть копию общей базы", path, OpenReason(error, false),
                 kTextCopyNotKept);
}

std::string TextTeamCopyWriteFailed(const std::string& path, OpenError error) {
  return Compose("Не удалось записать копию общей базы", path, OpenReason(error, true),
                 kTextCopyNotKept);
}

// Says that the changes waiting in the damaged copy were not sent, so it fits a copy whose changes
// are given up; TextTeamCopyDamaged is the one that tells what could still be read.
std::string TextTeamCopySetAside(const std::string& path, const std::string& keptAs) {
  return "Копия общей базы " + PathForUser(path) + " повреждена и отложена под именем " +
         PathForUser(keptAs) +
         ". Новая копия будет сделана при следующей загрузке из общей базы; изменения, которые "
         "ждали отправки в повреждённой копии, не отправлены.";
}

namespace {

// 1 изменение, 2 изменения, 5 изменений.
std::string_view Plural(std::size_t n, std::string_view one, std::string_view few,
                        std::string_view many) {
  // The last two digits are tested as well, since 11 to 14 take the third form: 21 gives `one`,
  // but 11 and 111 give `many`.
  if (n % 10 == 1 && n % 100 != 11) return one;
  // 22 gives `few`, while 12 and 112 fall through to `many`, as 0 does.
  if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14)) return few;
  return many;
}

// "запись № 3", "записи № 3, 8 и значения по умолчанию": the records of `slots`, each once.
std::string RecordsOf(std::vector<int> slots) {
  // The list is taken by value, so sorting leaves the caller's order alone. std::unique drops only
  // neighbouring repeats, so the sort must come first.
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  // Looking only at the back works as long as kDefaultsSlot is greater than any record's slot in
  // the list. It is removed before the count chooses singular or plural, so {2, kDefaultsSlot}
  // gives "запись № 3 и значения по умолчанию".
  const bool defaults = !slots.empty() && slots.back() == kDefaultsSlot;
  if (defaults) slots.pop_back();
  std::string text;
  if (!slots.empty()) text = slots.size() == 1 ? "запись № " : "записи № ";
  for (std::size_t i = 0; i < slots.size(); ++i)
    text += (i ? ", " : "") + std::to_string(slots[i] + 1);
  if (defaults) text += slots.empty() ? "значения по умолчанию" : " и значения по умолчанию";
  return text;
}

}  // namespace

// The parts follow a fixed order: where the damaged file was kept, what was lost, what may be
// lost, what still waits to be sent, and what happens next. Each added part brings its own leading
// space, so any of them can be left out without spoiling the join.
std::string TextTeamCopyDamaged(const std::string& path, const std::string& keptAs,
                                const std::vector<int>& lost, std::size_t unknown,
                                std::size_t waiting, bool serverRead, bool kept) {
  std::string text = "Копия общей базы " + PathForUser(path) +
                     " повреждена; повреждённый файл сохранён под именем " + PathForUser(keptAs) +
                     ".";
  if (!lost.empty()) {
    // This counts changes, while RecordsOf names each record once: `lost` of {2, 2} reads as 2
    // changes in "запись № 3".
    const std::size_t n = lost.size();
    text += " Не удалось прочитать " + std::to_string(n) + " " +
            std::string(Plural(n, "изменение", "изменения", "изменений")) + ", " +
            std::string(Plural(n, "ждавшее", "ждавших", "ждавших")) + " отправки (" +
            RecordsOf(lost) + "): " + (n == 1 ? "его" : "их") + " нужно сделать заново.";
  }
  // Only whether `unknown` is above zero matters; its number is not shown.
  if (unknown > 0) {
    text +=
        " Часть копии не удалось прочитать совсем: изменения, сделанные на этом компьютере без "
        "связи с общей базой, могли пропасть, проверьте их.";
  }
  if (waiting > 0) {
    // "Все" is right only when nothing was lost or left unknown; otherwise the readable changes
    // are called the rest. The count stands in brackets, so the noun needs no Plural.
    text += std::string(lost.empty() && unknown == 0 ? " Все" : " Остальные") +
            " изменения, ждущие отправки (" + std::to_string(waiting) + "), прочитаны и будут " +
            (serverRead ? "отправлены." : "отправлены после загрузки из общей базы.");
  } else if (lost.empty() && unknown == 0 && serverRead) {
    // Reached only with nothing waiting. If `serverRead` is false, this sentence is left out and
    // the one about a new copy follows instead.
    text += " Всё, что в ней было, прочитано.";
  }
  if (!serverRead) text += " Новая копия будет сделана при следующей загрузке из общей базы.";
  if (!kept) {
    text += " Прочитанное не удалось записать в новый файл копии. " + std::string(kTextCopyNotKept);
  }
  return text;
}

std::string TextJournalRefused(const std::string& path, OpenError error) {
  return Compose("Файл журнала базы утилиты", path, OpenReason(error, false),
                 kTextChangesNotStored);
}

std::string TextTemplatesRefused(const std::string& path, OpenError error) {
  return Compose("Файл шаблонов", path, OpenReason(error, false),
                 "Шаблоны недоступны, файл оставлен как есть.");
}

std::string TextTemplatesDamaged(const std::string& path) {
  return "Файл шаблонов " + PathForUser(path) +
         " повреждён или не является файлом шаблонов утилиты. Шаблоны недоступны, файл оставлен "
         "как есть: удалите его или замените исправным, и шаблоны можно будет сохранять снова.";
}

// Ends by saying that the templates stayed as they were, so it fits only a write that left the
// earlier file in place.
std::string TextTemplatesWriteFailed(const std::string& path, OpenError error) {
  return Compose("Не удалось записать файл шаблонов", path, OpenReason(error, true),
                 "Шаблоны остались прежними.");
}

// Opens with the same words as TextJournalRefused, but takes the creating wording for a refused
// access and names another consequence.
std::string TextJournalUnusable(const std::string& path, OpenError error) {
  return Compose("Файл журнала базы утилиты", path, OpenReason(error, true),
                 "Без него изменения записей не сохраняются.");
}

std::string TextRestartNeeded(const std::string& path) {
  return "Запись в файл базы утилиты " + PathForUser(path) +
         " прервана ошибкой, и вернуть прежнее содержимое записи не удалось. Запись будет "
         "завершена при следующем запуске утилиты, а до тех пор изменения записей не "
         "сохраняются: закройте утилиту и запустите её снова.";
}

std::string TextNoteForeign(const std::string& journalPath) {
  return "Запись журнала " + PathForUser(journalPath) +
         " относится к другому файлу базы утилиты (например, восстановленному из копии) и не "
         "применена.";
}

std::string TextNoteInvalid(const std::string& journalPath) {
  return "Запись журнала " + PathForUser(journalPath) +
         " указывает за пределы записей базы утилиты и не применена.";
}

std::string TextNoteDamaged(const std::string& journalPath, int slot) {
  // The opening stops in mid-sentence, after "когда сохраняла ", and each return below supplies
  // what was being saved and what to check.
  const std::string text = "Запись журнала " + PathForUser(journalPath) +
                           " повреждена и не применена. Если утилита "
                           "была прервана, когда сохраняла ";
  // A negative slot, which DamagedNote gives when the note's frame is damaged, leaves no record to
  // name. Without this test -1 would be shown as record 0.
  if (slot < 0) {
    return text +
           "запись, эта запись могла остаться сохранённой не полностью: проверьте последнюю "
           "сохранённую запись.";
  }
  // The defaults slot is not a record, so it is named in words. A record's slot goes on to the
  // last return, where slot 6 becomes record 7.
  if (slot == kDefaultsSlot)
    return text +
           "значения по умолчанию, они могли остаться сохранёнными не полностью: проверьте их.";
  return text + "запись № " + std::to_string(slot + 1) +
         ", она могла остаться сохранённой не полностью: проверьте её.";
}

std::string TextReplayFailed(const std::string& path) {
  return "Не удалось завершить прерванную запись в файл базы утилиты " + PathForUser(path) + ". " +
         std::string(kTextChangesNotStored);
}

std::string TextShortFile(const std::string& path, std::uint64_t size) {
  const std::string counts = std::to_string(size) + " байт вместо " + std::to_string(kImageSize);
  // An empty file gets its own wording because then all records are shown empty, not just those
  // past the file's end.
  if (size == 0) {
    return "Файл базы утилиты " + PathForUser(path) + " пуст (" + counts +
           "): все записи показаны пустыми.";
  }
  return "Файл базы утилиты " + PathForUser(path) + " короче, чем должен быть (" + counts +
         "): записи, которых в нём нет, показаны пустыми.";
}

// Tells the user that the move is being done again and under which name the partial file is kept,
// so `keptAs` must be the name really used.
std::string TextMigrationUnfinished(const std::string& path, const std::string& oldPath,
                                    const std::string& keptAs) {
  return "Перенос записей из предыдущего файла базы утилиты " + PathForUser(oldPath) +
         " не был завершён: файл базы утилиты " + PathForUser(path) +
         " неполный. Перенос выполняется заново, неполный файл сохраняется как " +
         PathForUser(keptAs) + ".";
}

// For errors other than kLocked the path appears twice, from Compose and again in the advice.
// Compose gets the tail as a view of a temporary string, which lives until the return expression
// ends, and copies it into the result.
std::string TextOldOpenFailed(const std::string& path, OpenError error) {
  // A file another program holds can be read at a later start; one that cannot be read at all
  // needs the user to act first.
  return Compose("Не удалось открыть предыдущий файл базы утилиты", path, OpenReason(error, false),
                 error == OpenError::kLocked ? std::string(kTextMigrationPostponed)
                                             : TextMigrationBlocked(path));
}

// Ends with kTextChangesNotStored itself, so it can stand alone or serve as the whole tail in
// TextOldOpenFailed.
std::string TextMigrationBlocked(const std::string& oldPath) {
  return "Записи предыдущей базы утилиты не перенесены, поэтому файл базы утилиты не создан. "
         "Чтобы продолжить, закройте утилиту и замените предыдущий файл " +
         PathForUser(oldPath) +
         " исправной копией (например, из резервной копии) или, чтобы начать с пустой базы, "
         "перенесите его в другую папку. " +
         std::string(kTextChangesNotStored);
}

}  // namespace q7::core
