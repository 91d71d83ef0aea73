// What the core tells of a bulk change (new values of a few settings for many records at once)
// and of the named templates of settings, in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace q7::core {

// A record left out of a bulk change, and why, as the list of those left out names it.
inline constexpr std::string_view kTextBulkWaitsForChoice =
    "изменения записи ждут выбора между версиями (\"Расхождения с общей базой...\"), запись не "
    "изменена";
inline constexpr std::string_view kTextBulkNotWritten = "запись не изменена";
// "запись изменил другой пользователь (<by>, <at>), она не изменена"
std::string BulkChangedByOtherText(const std::string& by, const std::string& at);

// --- templates ---
inline constexpr std::size_t kTemplateNameMax = 40;
inline constexpr std::string_view kTextTemplateNameEmpty = "Введите название шаблона.";
inline constexpr std::string_view kTextTemplateNameLong =
    "Название шаблона не может быть длиннее 40 символов.";
inline constexpr std::string_view kTextTemplateEmptyRecord =
    "Запись пуста: шаблон сохраняется из заполненной записи. Выберите запись с нужными "
    "настройками.";

}  // namespace q7::core
