#include "text/texts.h"

namespace q7::core {

std::string DamagedRecordText(int record) {
  std::string text(kTextDamagedRecord);
  const std::size_t at = text.find("%1");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(record));
  return text;
}

std::string CodeOutOfRangeText(int record, std::int32_t code) {
  return "Запись № " + std::to_string(record) + " повреждена: её код УО " + std::to_string(code) +
         " вне допустимого диапазона от 0 до 6399, поэтому по ней прибор не программируется.";
}

std::string CodeHeldTwiceText(int record, std::int32_t code, int other) {
  return "Код УО " + std::to_string(code) + " записи № " + std::to_string(record) +
         " записан также в записи № " + std::to_string(other) +
         ": ПЦН не отличит два прибора с одним кодом, поэтому по этой записи прибор не "
         "программируется.";
}

}  // namespace q7::core
