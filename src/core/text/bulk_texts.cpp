#include "text/bulk_texts.h"

namespace q7::core {

std::string BulkChangedByOtherText(const std::string& by, const std::string& at) {
  return "запись изменил другой пользователь (" + by + ", " + at + "), она не изменена";
}

}  // namespace q7::core
